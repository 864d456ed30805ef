// JSON text for values whose strings are bytes: log paths and the report's
// texts, which are UTF-8 except where a name or a line of a log is not.
// Every byte is kept: valid UTF-8 is written as the characters it encodes
// (escaped as JSON demands), and a byte that is not part of valid UTF-8
// (Unicode's well-formed sequences: no overlong forms, no surrogates,
// nothing past U+10FFFF) is written as the escape \udcXX, the character
// U+DC80 + (byte - 0x80), the way Python's "surrogateescape" reads such a
// byte; json.loads(...).encode("utf-8", "surrogateescape") gives the bytes
// back. The JSON library writes everything else.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

// The JSON string (with its quotes) for `bytes`.
std::string JsonStringOf(std::string_view bytes);

// Builds one JSON value whose strings are bytes: Text() stands for a byte
// string in the value, Dump() writes the value on one line. Other strings
// of the value must be valid UTF-8 without the byte 0x01 (which marks
// Text()'s), and keys too.
class JsonWithBytes {
 public:
  nlohmann::ordered_json Text(std::string_view bytes);
  // The value as one line of JSON (no line end).
  std::string Dump(const nlohmann::ordered_json& value) const;

 private:
  std::vector<std::string> texts_;
};
