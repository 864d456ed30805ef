#include "driver/json_text.h"

#include <charconv>
#include <cstdio>

namespace {

// A string of the value that Text() gave: this byte, then the index.
constexpr char kTextMark = '\x01';
// How the library writes that byte inside a string.
constexpr std::string_view kTextMarkEscaped = "\"\\u0001";

// The length of the well-formed UTF-8 sequence that `s` begins with
// (Unicode's table of well-formed byte sequences); 0 when it begins with
// none.
size_t WellFormedLength(std::string_view s) {
  auto at = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (s.size() < length || at(1) < low || at(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  }
  return length;
}

// The library's JSON string of valid UTF-8, without its quotes.
std::string EscapedValid(std::string_view valid) {
  const std::string quoted = nlohmann::json(std::string(valid)).dump();
  return quoted.substr(1, quoted.size() - 2);
}

}  // namespace

std::string JsonStringOf(std::string_view bytes) {
  std::string out = "\"";
  size_t run = 0;  // where the valid UTF-8 not yet written begins
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t length = WellFormedLength(bytes.substr(at));
    if (length > 0) {
      at += length;
      continue;
    }
    out += EscapedValid(bytes.substr(run, at - run));
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\udc%02x", static_cast<unsigned char>(bytes[at]));
    out += escape;
    run = ++at;
  }
  out += EscapedValid(bytes.substr(run));
  out += '"';
  return out;
}

nlohmann::ordered_json JsonWithBytes::Text(std::string_view bytes) {
  texts_.emplace_back(bytes);
  return std::string(1, kTextMark) + std::to_string(texts_.size() - 1);
}

std::string JsonWithBytes::Dump(const nlohmann::ordered_json& value) const {
  // Every string of the value is a mark of Text(), and the keys are plain
  // words: each mark is replaced by the JSON string of its bytes.
  const std::string skeleton = value.dump();
  std::string out;
  size_t done = 0;
  for (size_t mark = skeleton.find(kTextMarkEscaped); mark != std::string::npos;
       mark = skeleton.find(kTextMarkEscaped, done)) {
    const size_t digits = mark + kTextMarkEscaped.size();
    const size_t close = skeleton.find('"', digits);
    out.append(skeleton, done, mark - done);
    size_t index = 0;
    std::from_chars(skeleton.data() + digits, skeleton.data() + close, index);
    out += JsonStringOf(texts_[index]);
    done = close + 1;
  }
  out.append(skeleton, done);
  return out;
}
