// The marker line that the program puts into a log with each append of its
// own during a cut: "#stoppel-cut <nonce> <start> <length> <tail hash>\n",
// numbers in hexadecimal, MarkerSize() bytes. The nonce is the record's
// (cut_record.h), random, so no writer's line is ever taken for a marker.
//
// An append of the program's own is [filler][marker][tail]: line feeds
// that bring the marker's end to a block boundary, then the bytes that the
// cut must find there (nothing when the log is cut to length). `start` is
// where the append was meant to land, `length` its length, `tail hash`
// HashBytes of its tail; from a marker found at some offset a later run
// tells where the append landed, whether it landed where it was meant to,
// and whether its tail is whole.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rewrite {

inline constexpr size_t kMarkerSize = 97;

// What every marker begins with, whatever its nonce.
inline constexpr std::string_view kMarkerPrefix = "#stoppel-cut ";

// The filler that puts the end of a marker appended at `start` on a
// multiple of `block` (block 0: no filler).
int64_t FillerBefore(int64_t start, int64_t block);

// The whole append: filler, marker and tail.
std::string OwnAppend(const std::array<uint8_t, 16>& nonce, int64_t start, int64_t block,
                      std::string_view tail);

// What the text the markers of `nonce` begin with: the thing to search for.
std::string MarkerKey(const std::array<uint8_t, 16>& nonce);

struct Marker {
  int64_t start = 0;   // where the append was meant to land
  int64_t length = 0;  // the whole append
  uint64_t tail_hash = 0;
};

// Reads the marker that begins at `text` (kMarkerSize bytes, key included).
std::optional<Marker> ParseMarker(std::string_view text, const std::array<uint8_t, 16>& nonce);

// The nonce of the marker that begins at `text` (kMarkerSize bytes from its
// prefix on), whatever it is; none when `text` is no whole marker.
std::optional<std::array<uint8_t, 16>> MarkerNonce(std::string_view text);

}  // namespace rewrite
