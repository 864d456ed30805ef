/*
 * Writes and reads marker lines, whose fields stand in fixed columns. OwnAppend works out the
 * filler and the whole length first, because the marker has to state the length. ParseMarker reads
 * a marker whose nonce is known; MarkerNonce takes the nonce from the text itself and then lets
 * ParseMarker judge the rest.
 */
#include "rewrite/cut_marker.h"

#include <cinttypes>
#include <cstdio>

#include "rewrite/cut_record.h"

namespace rewrite {

namespace {

std::string Hex(const std::array<uint8_t, 16>& nonce) {
  std::string text;
  char digits[3];
  for (uint8_t byte : nonce) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    text += digits;
  }
  return text;
}

int HexDigit(char c) {
  // Capital letters are refused, since the program writes small ones.
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::optional<uint64_t> HexNumber(std::string_view text) {
  // Sixteen digits fill the 64 bits exactly, so the shifts below lose nothing.
  if (text.size() != 16) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<uint64_t>(digit);
  }
  return value;
}
}  // namespace

int64_t FillerBefore(int64_t start, int64_t block) {
  if (block <= 0) return 0;
  const int64_t end = start + static_cast<int64_t>(kMarkerSize);
  // With start 1000 and block 4096 the marker would end at 1097, so 2999 line feeds move its end
  // to 4096. The outer remainder makes the filler 0, not a whole block, when the end already fits.
  return (block - end % block) % block;
}

std::string MarkerKey(const std::array<uint8_t, 16>& nonce) {
  return std::string(kMarkerPrefix) + Hex(nonce);
}

std::string OwnAppend(const std::array<uint8_t, 16>& nonce, int64_t start, int64_t block,
                      std::string_view tail) {
  const int64_t filler = FillerBefore(start, block);
  const int64_t length = filler + static_cast<int64_t>(kMarkerSize + tail.size());
  std::string out(static_cast<size_t>(filler), '\n');
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, " %016" PRIx64 " %016" PRIx64 " %016" PRIx64 "\n",
                static_cast<uint64_t>(start), static_cast<uint64_t>(length), HashBytes(tail));
  out += MarkerKey(nonce);
  out += numbers;
  out += tail;
  return out;
}

std::optional<Marker> ParseMarker(std::string_view text, const std::array<uint8_t, 16>& nonce) {
  const std::string key = MarkerKey(nonce);
  if (text.size() < kMarkerSize || text.substr(0, key.size()) != key) return std::nullopt;
  // The key takes 13 + 32 = 45 of the 97 bytes. The other 52 are three groups of a space and 16
  // digits, then the line feed at index 51.
  std::string_view rest = text.substr(key.size(), kMarkerSize - key.size());
  if (rest[0] != ' ' || rest[17] != ' ' || rest[34] != ' ' || rest[51] != '\n') {
    return std::nullopt;
  }
  std::optional<uint64_t> start = HexNumber(rest.substr(1, 16));
  std::optional<uint64_t> length = HexNumber(rest.substr(18, 16));
  std::optional<uint64_t> hash = HexNumber(rest.substr(35, 16));
  if (!start || !length || !hash) return std::nullopt;
  // The numbers are only read here; comparing them with the place and the tail is left to the
  // caller.
  return Marker{static_cast<int64_t>(*start), static_cast<int64_t>(*length), *hash};
}

std::optional<std::array<uint8_t, 16>> MarkerNonce(std::string_view text) {
  std::array<uint8_t, 16> nonce{};
  if (text.size() < kMarkerSize || !text.starts_with(kMarkerPrefix)) return std::nullopt;
  for (size_t i = 0; i < nonce.size(); ++i) {
    const int high = HexDigit(text[kMarkerPrefix.size() + 2 * i]);
    const int low = HexDigit(text[kMarkerPrefix.size() + 2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    nonce[i] = static_cast<uint8_t>(high << 4 | low);
  }
  if (!ParseMarker(text, nonce)) return std::nullopt;
  return nonce;
}

}  // namespace rewrite
