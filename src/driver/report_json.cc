/*
 * Builds the report's JSON objects, one for an entry and one for the run. Keys come out in the
 * order in which they are assigned, because the object is an ordered_json. Paths and message texts
 * enter as marks from JsonWithBytes::Text, so the same JsonWithBytes has to dump the object, or
 * the marks would point to the wrong texts. Values that are not known are written as null; only
 * the ByDate and archive keys are left out where they do not apply.
 */
#include "driver/report_json.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

#include "driver/json_text.h"

namespace driver {

namespace {

using Json = nlohmann::ordered_json;

Json DateJson(const std::optional<dates::Datum>& date) {
  if (!date) return nullptr;
  // Room for the widest result: a year of 20 characters, two numbers of 11, two dashes and the NUL
  // make 45. A usual date is padded with zeros, as in "0987-03-05".
  char text[48];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02d", static_cast<long long>(date->year),
                date->month, date->day);
  return text;
}

Json SizeJson(const std::optional<trim::LogSize>& size) {
  if (!size) return nullptr;
  Json lines = nullptr;
  if (size->lines) lines = *size->lines;
  // A list of pairs that each begin with a string becomes an object, not an array; an uncounted
  // log gives {"lines":null,"bytes":1200}.
  return Json{{"lines", lines}, {"bytes", size->bytes}};
}

const char* KindName(CutType kind) {
  switch (kind) {
    case ByDate:
      return "ByDate";
    case ByLines:
      return "ByLines";
    case ByBytes:
      return "ByBytes";
  }
  return "";
}

// The message and detail lines, as texts.
Json Messages(JsonWithBytes& json, const ReportLines& lines) {
  // Starts as an array so that an entry without messages gives [] and not null.
  Json messages = Json::array();
  for (const ReportLine& line : lines.lines()) {
    // Headings are left out; kEndsRun is let in for the text that ended the run.
    if (line.role == common::TextRole::kMessage || line.role == common::TextRole::kEndsRun) {
      messages.push_back(json.Text(line.text));
    }
  }
  return messages;
}

}  // namespace

std::string EntryJson(const EntryFacts& entry, const ReportLines& lines, bool dry_run) {
  JsonWithBytes json;
  Json object;
  object["log"] = entry.log.empty() ? Json(nullptr) : json.Text(entry.log);
  object["kind"] = entry.kind ? Json(KindName(*entry.kind)) : Json(nullptr);
  object["result"] = entry.result ? Json(*entry.result) : Json(nullptr);
  object["faulty"] = entry.faulty;
  object["dry_run"] = dry_run;
  object["before"] = SizeJson(entry.figures.before);
  object["after"] = SizeJson(entry.figures.after);
  // An empty kind compares unequal to ByDate, so a rejected entry line gets no date keys.
  if (entry.kind == ByDate) {
    object["first_date"] = DateJson(entry.figures.first_date);
    object["oldest_kept"] = DateJson(entry.figures.oldest_kept);
    object["last_date"] = DateJson(entry.figures.last_date);
  }
  if (entry.figures.archive) {
    object["archive"] = json.Text(*entry.figures.archive);
    object["archived_bytes"] =
        entry.figures.archived_bytes ? Json(*entry.figures.archived_bytes) : Json(nullptr);
  }
  object["messages"] = Messages(json, lines);
  return json.Dump(object);
}

std::string RunJson(const RunFacts& run, const ReportLines& ending) {
  JsonWithBytes json;
  Json object;
  object["entries"] = run.entries;
  object["faulty"] = run.faulty;
  object["status"] = run.status;
  object["dry_run"] = run.dry_run;
  object["ended_early"] = run.ended_early;
  object["messages"] = Messages(json, ending);
  return json.Dump(object);
}

}  // namespace driver
