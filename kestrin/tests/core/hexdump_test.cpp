/*
 * Checks the hex dump text character by character, both from `to_string` and from the `HexDump`
 * view formatted through fmt. Literal dumps cover the layout of short, full and partial rows. A
 * large buffer then shows that nothing is cut off and that offsets grow wider. The last test
 * changes bytes between building the view and formatting it.
 */
#include "kestrin/hexdump.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

using kestrin::hexdump::HexDump;
using Bytes = std::vector<std::uint8_t>;

// Takes the characters of the view only, so no closing zero byte enters the dump.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(HexDump, Layout) {
  // 70 bytes make four full rows and one of six. Counting from 0x20 they end at 0x65, an `e`.
  Bytes counting(70);
  std::iota(counting.begin(), counting.end(), std::uint8_t{0x20});
  Bytes report(64, 0);
  report[0] = 0x01;
  report[2] = 0x05;
  struct Case {
    const char* name;
    Bytes bytes;
    const char* dump;
  };
  // A row holds 16 bytes in groups of four, and a short row is padded so that its text column
  // stays in line. Bytes outside printable ASCII, here 0x00, 0x7F, 0x80 and 0xFF among others,
  // show as dots. The length line ends in a line break even when no row follows; the last row has
  // none.
  const std::vector<Case> cases = {
      {"empty", {}, "Length: 0 (0x0) bytes\n"},
      {"one byte",
       {0x03},
       "Length: 1 (0x1) bytes\n"
       "0000:   03                                                   ."},
      {"partial groups",
       {0x01, 0x00, 0x46, 0x41, 0x42},
       "Length: 5 (0x5) bytes\n"
       "0000:   01 00 46 41  42                                      ..FAB"},
      {"one full row", text("0123456789abcdef"),
       "Length: 16 (0x10) bytes\n"
       "0000:   30 31 32 33  34 35 36 37  38 39 61 62  63 64 65 66   0123456789abcdef"},
      {"printable, control and high bytes",
       {'H', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd', '!', 0x00, 0x01, 0x02, 0x7F, 0x80, 0xFF, 0x41},
       "Length: 20 (0x14) bytes\n"
       "0000:   48 65 6c 6c  6f 2c 20 77  6f 72 6c 64  21 00 01 02   Hello, world!...\n"
       "0010:   7f 80 ff 41                                          ...A"},
      {"several rows", counting,
       "Length: 70 (0x46) bytes\n"
       "0000:   20 21 22 23  24 25 26 27  28 29 2a 2b  2c 2d 2e 2f    !\"#$%&'()*+,-./\n"
       "0010:   30 31 32 33  34 35 36 37  38 39 3a 3b  3c 3d 3e 3f   0123456789:;<=>?\n"
       "0020:   40 41 42 43  44 45 46 47  48 49 4a 4b  4c 4d 4e 4f   @ABCDEFGHIJKLMNO\n"
       "0030:   50 51 52 53  54 55 56 57  58 59 5a 5b  5c 5d 5e 5f   PQRSTUVWXYZ[\\]^_\n"
       "0040:   60 61 62 63  64 65                                   `abcde"},
      {"a 64-byte input report", report,
       "Length: 64 (0x40) bytes\n"
       "0000:   01 00 05 00  00 00 00 00  00 00 00 00  00 00 00 00   ................\n"
       "0010:   00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00   ................\n"
       "0020:   00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00   ................\n"
       "0030:   00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00   ................"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kestrin::hexdump::to_string(c.bytes), c.dump);
    EXPECT_EQ(fmt::format("{}", HexDump{c.bytes}), c.dump);
  }
}

TEST(HexDump, NoByteLimitAndOffsetsWiden) {
  // 0x10010 is 65552 bytes, or 4097 rows, so the last row starts at 0x10000, the first offset that
  // needs five digits.
  const Bytes big(0x10010, 0xAB);
  const std::string dump = kestrin::hexdump::to_string(big);
  // `rfind` from position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(dump.rfind("Length: 65552 (0x10010) bytes\n", 0), 0u);
  // The leading line break ties the match to the start of a row, so the offset is seen to have
  // exactly four digits.
  EXPECT_NE(dump.find("\nfff0:   ab"), std::string::npos);
  EXPECT_NE(dump.find("\n10000:   ab"), std::string::npos);
  EXPECT_EQ(dump.substr(dump.size() - 3), "...");
}

TEST(HexDump, IsFormattedOnlyWhenAsked) {
  // The view holds the bytes by reference: it can be built for a log call that is then
  // filtered out without formatting anything.
  Bytes b{1, 2};
  const HexDump d{b};
  // Changed after the view is built; the 41 in the dump shows that the bytes are read at
  // formatting time. The vector must therefore outlive the view.
  b[0] = 0x41;
  EXPECT_EQ(fmt::format("{}", d),
            "Length: 2 (0x2) bytes\n"
            "0000:   41 02                                                A.");
}

}  // namespace
