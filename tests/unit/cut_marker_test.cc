// The marker of the program's own appends (rewrite/cut_marker.h): the
// append it heads ends on a block boundary, and what is read back from it
// is what was written, for its own nonce only.
#include "rewrite/cut_marker.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rewrite/cut_record.h"

namespace {

using rewrite::FillerBefore;
using rewrite::HashBytes;
using rewrite::kMarkerSize;
using rewrite::Marker;
using rewrite::MarkerNonce;
using rewrite::OwnAppend;
using rewrite::ParseMarker;

// Builds appends with OwnAppend under one fixed nonce and checks that they can be recognized
// again: filler line feeds, a marker, then the tail. FillerBefore tells where the marker starts,
// because ParseMarker and MarkerNonce are handed text that begins with it. The nonce's sixteen
// bytes all differ (3, 20, 37 and so on, the last wrapping from 258 to 2), so a swapped or dropped
// byte would show.
std::array<uint8_t, 16> Nonce() {
  std::array<uint8_t, 16> nonce{};
  for (size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<uint8_t>(i * 17 + 3);
  return nonce;
}

TEST(CutMarker, PutsItsEndOnABlockBoundaryAndReadsBack) {
  const std::array<uint8_t, 16> nonce = Nonce();
  // Starts around a block's edge: with a marker of 96 bytes, 4000 needs no filler, 3999 needs one
  // byte, and 4097 needs 3999 to end at 8192.
  for (int64_t start : {0, 1, 4000, 4095 - 96, 4096 - 96, 4097, 100000}) {
    SCOPED_TRACE(start);
    const std::string tail = "the new content's last block\n";
    const std::string append = OwnAppend(nonce, start, 4096, tail);
    const int64_t filler = FillerBefore(start, 4096);
    EXPECT_EQ((start + filler + static_cast<int64_t>(kMarkerSize)) % 4096, 0);
    EXPECT_EQ(append.substr(0, static_cast<size_t>(filler)),
              std::string(static_cast<size_t>(filler), '\n'));
    EXPECT_TRUE(append.ends_with(tail));
    std::optional<Marker> marker =
        ParseMarker(std::string_view(append).substr(static_cast<size_t>(filler)), nonce);
    ASSERT_TRUE(marker.has_value());
    // The start is where the filler begins, not the marker, and the length counts filler, marker
    // and tail together.
    EXPECT_EQ(marker->start, start);
    EXPECT_EQ(marker->length, static_cast<int64_t>(append.size()));
    EXPECT_EQ(marker->tail_hash, HashBytes(tail));
  }
  // Without a block, a marker alone; of another nonce, none.
  const std::string bare = OwnAppend(nonce, 77, 0, "");
  EXPECT_EQ(bare.size(), kMarkerSize);
  std::array<uint8_t, 16> other = nonce;
  other[0] ^= 1;
  EXPECT_FALSE(ParseMarker(bare, other).has_value());
  EXPECT_FALSE(ParseMarker(bare.substr(0, kMarkerSize - 1), nonce).has_value());
}

TEST(CutMarker, TellsTheNonceOfAWholeMarkerOnly) {
  const std::array<uint8_t, 16> nonce = Nonce();
  const std::string append = OwnAppend(nonce, 10, 0, "tail\n");
  EXPECT_EQ(MarkerNonce(append), nonce);
  EXPECT_EQ(MarkerNonce(append.substr(0, kMarkerSize - 1)), std::nullopt);
  std::string bad_digit = append;
  bad_digit[rewrite::kMarkerPrefix.size()] = 'g';
  EXPECT_EQ(MarkerNonce(bad_digit), std::nullopt);
  // Longer than a marker, so its length cannot be the reason for refusing it.
  EXPECT_EQ(MarkerNonce("not a marker, but a line of a writer of the same length as one " +
                        std::string(kMarkerSize, 'x')),
            std::nullopt);
}

}  // namespace
