// The device form of the keyboard configuration in CBOR.

#include <gtest/gtest.h>

#include <string>

#include "kestrin/record/cbor.hpp"
#include "tallowmir/cbor.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using tallowmir::cbor::Device;

// One default key as a five-entry map holding 16, 16, 30, 0 and true. It takes 18 bytes because 30
// is above 23 and so needs a prefix byte before its value.
const Bytes kDefaultKey{0xA5, 0x61, 0x70, 0x10, 0x61, 0x72, 0x10, 0x61, 0x64,
                        0x18, 0x1E, 0x62, 0x72, 0x64, 0x00, 0x61, 0x65, 0xF5};

// The size adds up as 6 bytes before the first key, 64 keys of 18 (1152), 6 for the key map's name
// and array head, 323 for its values and 34 for the seven remaining fields.
TEST(CborTest, DefaultConfigurationIsTheKnown1521Bytes) {
  const Bytes b = tallowmir::cbor::to_cbor(Device{});
  ASSERT_EQ(b.size(), 1521u);
  // A map of nine, the text "ks" and an array head for 64 take six bytes; the seventh already
  // belongs to key 0. That is where the offset 6 used below comes from.
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 7), (Bytes{0xA9, 0x62, 0x6B, 0x73, 0x98, 0x40, 0xA5}));
  EXPECT_EQ(Bytes(b.end() - 7, b.end()), (Bytes{0x61, 0x63, 0x1A, 0xFF, 0xFF, 0xFF, 0xFF}));
  for (std::size_t k = 0; k < 64; ++k) {
    const auto at = b.begin() + 6 + static_cast<long>(18 * k);
    EXPECT_EQ(Bytes(at, at + 18), kDefaultKey) << k;
  }
  // "km", then an array of 256 integers: the default layers.
  const auto km = b.begin() + 6 + 18 * 64;
  EXPECT_EQ(Bytes(km, km + 6), (Bytes{0x62, 0x6B, 0x6D, 0x99, 0x01, 0x00}));
  EXPECT_EQ(Bytes(km + 6, km + 9), (Bytes{0x01, 0x01, 0x01}));  // key 0 to 2 are Keyboard
  // Skipping 64 bytes skips the 64 normal-layer types only because each is below 24 and takes one
  // byte. The value 0x29 is above 23, hence its 0x18 prefix.
  const auto km_values = km + 6 + 64;                           // key 0's value: Escape 0x29
  EXPECT_EQ(Bytes(km_values, km_values + 2), (Bytes{0x18, 0x29}));

  auto back = tallowmir::cbor::from_cbor(b);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, Device{});
}

TEST(CborTest, DefaultKeyMapHoldsTheDefaultLayers) {
  // Binding a reference to a member of the temporary keeps the whole Device alive until the test
  // ends.
  const auto& km = Device{}.km;
  struct Entry {
    std::size_t key;
    std::uint8_t normal_type, normal_value, fn_type, fn_value;
  };
  const std::vector<Entry> cases{
      {0, 1, 0x29, 1, 0x35},  {12, 1, 0x2E, 1, 0x45}, {13, 1, 0x2A, 0, 0},    {24, 1, 0x13, 1, 0x46},
      {35, 1, 0x0D, 4, 0xB6}, {36, 1, 0x0E, 4, 0xCD}, {48, 1, 0x10, 4, 0xE2}, {49, 1, 0x36, 4, 0xEA},
      {50, 1, 0x37, 4, 0xE9}, {53, 1, 0x52, 1, 0x4B}, {56, 1, 0xE3, 2, 2},    {60, 2, 1, 0, 0},
      {62, 1, 0x51, 1, 0x4E}, {63, 1, 0x4F, 0, 0},
  };
  for (const auto& e : cases) {
    // The map is four blocks of 64: normal types, normal values, Fn types, Fn values. Key 35 is
    // therefore spread over indexes 35, 99, 163 and 227.
    EXPECT_EQ(km[e.key], e.normal_type) << e.key;
    EXPECT_EQ(km[64 + e.key], e.normal_value) << e.key;
    EXPECT_EQ(km[128 + e.key], e.fn_type) << e.key;
    EXPECT_EQ(km[192 + e.key], e.fn_value) << e.key;
  }
}

// 23 is the largest integer that fits in the head byte, and 24 is the first that needs a second
// one. Key 0 keeps its 18 bytes, so key 1 still starts at 6 + 18, and the whole output grows by
// exactly one byte.
TEST(CborTest, IntegersTakeTheirShortestHead) {
  Device d;
  d.ks[0].p = 23;
  d.ks[1].p = 24;
  d.c = 0xFF123456;
  const Bytes b = tallowmir::cbor::to_cbor(d);
  EXPECT_EQ(b[6 + 3], 0x17);
  EXPECT_EQ(Bytes(b.begin() + 6 + 18 + 3, b.begin() + 6 + 18 + 5), (Bytes{0x18, 0x18}));
  EXPECT_EQ(b.size(), 1522u);
  EXPECT_EQ(Bytes(b.end() - 5, b.end()), (Bytes{0x1A, 0xFF, 0x12, 0x34, 0x56}));
  auto back = tallowmir::cbor::from_cbor(b);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, d);
}

// Writes a device map with the pairs in `order` (indexes of the nine keys, 9 = an extra
// key "x"), `jet`/`hr` values replaceable.
Bytes device_map(const std::vector<int>& order, std::uint64_t jet = 120, bool hr_as_int = false) {
  const Device d;
  kestrin::record::CborWriter w;
  // The head counts the pairs really written, so a missing or repeated key still gives a map whose
  // length is right. The reader then has to refuse it for its keys, not for broken framing.
  w.map_start(order.size());
  for (int i : order) {
    switch (i) {
      case 0:
        w.text("ks");
        w.array_start(64);
        for (const auto& k : d.ks) {
          w.map_start(5);
          w.text("p");
          w.uint(k.p);
          w.text("r");
          w.uint(k.r);
          w.text("d");
          w.uint(k.d);
          w.text("rd");
          w.uint(k.rd);
          w.text("e");
          w.boolean(k.e);
        }
        break;
      case 1:
        w.text("km");
        w.array_start(256);
        for (auto v : d.km) w.uint(v);
        break;
      case 2:
        w.text("jet");
        w.uint(jet);
        break;
      case 3:
        w.text("hr");
        if (hr_as_int)
          w.uint(1);
        else
          w.boolean(true);
        break;
      case 4:
        w.text("kp");
        w.boolean(true);
        break;
      case 5:
        w.text("ac");
        w.boolean(true);
        break;
      case 6:
        w.text("hf");
        w.uint(1);
        break;
      case 7:
        w.text("mb");
        w.uint(50);
        break;
      case 8:
        w.text("c");
        w.uint(0xFFFFFFFF);
        break;
      case 9:
        w.text("x");
        w.array_start(2);
        w.text("anything");
        w.uint(7);
        break;
    }
  }
  return w.data();
}

TEST(CborTest, ReaderAcceptsAnyOrderAndUnknownKeysAndRefusesBadMaps) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool ok;
  };
  // Values other than the altered one are the defaults, so accepted maps must equal Device{}. The
  // extra key holds a nested array, which the reader has to skip whole to stay aligned, and 70000
  // does not fit in 16 bits.
  const std::vector<Case> cases{
      {"declaration order", device_map({0, 1, 2, 3, 4, 5, 6, 7, 8}), true},
      {"reverse order", device_map({8, 7, 6, 5, 4, 3, 2, 1, 0}), true},
      {"extra key", device_map({0, 9, 1, 2, 3, 4, 5, 6, 7, 8}), true},
      {"no c", device_map({0, 1, 2, 3, 4, 5, 6, 7}), false},
      {"repeated hf", device_map({0, 1, 2, 3, 4, 5, 6, 6, 7, 8}), false},
      {"jet 70000", device_map({0, 1, 2, 3, 4, 5, 6, 7, 8}, 70000), false},
      {"hr as integer", device_map({0, 1, 2, 3, 4, 5, 6, 7, 8}, 120, true), false},
      {"not a map", Bytes{0x83, 1, 2, 3}, false},
      {"empty", Bytes{}, false},
      {"truncated",
       [] {
         Bytes b = tallowmir::cbor::to_cbor(Device{});
         // The cut at 700 falls inside key 38, whose bytes run from 690 to 707, so the input ends
         // in the middle of a nested map.
         b.resize(700);
         return b;
       }(),
       false},
  };
  for (const auto& c : cases) {
    auto r = tallowmir::cbor::from_cbor(c.bytes);
    EXPECT_EQ(r.has_value(), c.ok) << c.what;
    if (r) {
      EXPECT_EQ(*r, Device{}) << c.what;
    }
  }
}

}  // namespace
