// CBOR forms: exact bytes written and the decoding rules.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kestrin/record/cbor.hpp"
#include "kestrin/record/debug_text.hpp"

namespace {

// The field widths set the limits that the decoding cases probe: 256 is too large for
// PressPercentage, and five elements are too few for KeyData. Memberwise equality lets DevBoard,
// which holds four of these, be compared whole after decoding.
struct DevKey {
  std::uint8_t PressPercentage = 0;
  std::uint8_t ReleasePercentage = 0;
  std::uint8_t DeadZone = 0;
  std::array<std::uint8_t, 6> KeyData{};
  bool operator==(const DevKey&) const = default;
};
struct DevBoard {
  std::array<DevKey, 4> KeyConfigs{};
  std::uint16_t JittersEliminationTime = 0;
  bool ContinuousReport = false;
  bool KalmanFilter = false;
  bool EnableHS = false;
  bool operator==(const DevBoard&) const = default;
};
// Adds what the board lacks: 32-bit words and an optional. There is no operator== here, so tests
// compare the members they need one by one.
struct DevLight {
  std::array<std::uint32_t, 2> led_colors{};
  std::uint8_t led_mode = 0;
  std::uint32_t low_speed_color = 0;
  std::optional<std::uint16_t> note;
};

}  // namespace

// The unnamed namespace is closed before this point because a specialization must be declared in a
// scope that encloses kestrin::record. Tuple order is the order in which entries are written. The
// long names show up in debug text, while the short cbor keys are used on the wire and in
// complaints such as "missing field `ehs`".
template <>
struct kestrin::record::Describe<DevKey> {
  static constexpr std::string_view name = "KeyRTConfig";
  static constexpr auto fields =
      std::make_tuple(field("PressPercentage", &DevKey::PressPercentage).cbor("pp"),
                      field("ReleasePercentage", &DevKey::ReleasePercentage).cbor("rp"),
                      field("DeadZone", &DevKey::DeadZone).cbor("dz"), field("KeyData", &DevKey::KeyData).cbor("kd"));
};
template <>
struct kestrin::record::Describe<DevBoard> {
  static constexpr std::string_view name = "Keyboard";
  static constexpr auto fields = std::make_tuple(
      field("KeyConfigs", &DevBoard::KeyConfigs).cbor("ks"),
      field("JittersEliminationTime", &DevBoard::JittersEliminationTime).cbor("jet"),
      field("ContinuousReport", &DevBoard::ContinuousReport).cbor("cr"),
      field("KalmanFilter", &DevBoard::KalmanFilter).cbor("kf"), field("EnableHS", &DevBoard::EnableHS).cbor("ehs"));
};
// The note field sets no cbor key, so it is written under its full name, as 64 6E 6F 74 65.
template <>
struct kestrin::record::Describe<DevLight> {
  static constexpr std::string_view name = "Light";
  static constexpr auto fields = std::make_tuple(
      field("led_colors", &DevLight::led_colors).cbor("c"), field("led_mode", &DevLight::led_mode).cbor("km"),
      field("low_speed_color", &DevLight::low_speed_color).cbor("lsc"), field("note", &DevLight::note));
};

namespace {

using namespace kestrin::record;
using Bytes = std::vector<std::uint8_t>;

// Spaces may stand between byte pairs but not inside one, since two characters are taken at a
// time: "18 1D" gives 0x18, 0x1D. Text that does not start with a hex digit makes stoul throw.
Bytes hex(const std::string& s) {
  Bytes out;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// The left operand is taken by value, so appending never changes the caller's bytes and calls can
// be chained, as in head + key + value.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

DevBoard default_board() {
  DevBoard b;
  // The codes lie on both sides of CBOR's one-byte limit of 23: 0x06 fits in its initial byte,
  // while 0x1D, 0x1B and 0x19 need an 0x18 prefix. The third key is therefore one byte shorter
  // than the others.
  const std::uint8_t codes[] = {0x1D, 0x1B, 0x06, 0x19};
  for (int i = 0; i < 4; ++i) b.KeyConfigs[i] = DevKey{8, 8, 15, {codes[i], 0, 0, 0, 0, 0}};
  b.JittersEliminationTime = 120;
  b.KalmanFilter = true;
  b.EnableHS = true;
  return b;
}

// One key's 24 bytes: A4 opens a map of four pairs, 62 70 70 is the text "pp" with value 8, and 86
// opens the six-element list whose first item, 18 1D, is 29.
const std::string kFirstKey = "A4 62 70 70 08 62 72 70 08 62 64 7A 0F 62 6B 64 86 18 1D 00 00 00 00 00";

TEST(RecordCbor, WritesShortKeysAndShortestIntegers) {
  const Bytes bytes = to_cbor(default_board());
  // The sum is 5 bytes up to and including the list header, 24 + 24 + 23 + 24 for the keys, and 19
  // for the four scalar entries.
  EXPECT_EQ(bytes.size(), 119u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 29), hex("A5 62 6B 73 84 " + kFirstKey));
  EXPECT_EQ(Bytes(bytes.end() - 19, bytes.end()), hex("63 6A 65 74 18 78 62 63 72 F4 62 6B 66 F5 63 65 68 73 F5"));

  DevLight l;
  // These values step through the integer widths: 0x10 takes one byte, 0xFF takes 18 FF, and the
  // 24-bit colour takes 1A with four bytes. The unset note is still written, as null (F6), so the
  // map header stays A4.
  l.led_colors = {0x10, 0xFF};
  l.led_mode = 7;
  l.low_speed_color = 0x00FFFFFF;
  EXPECT_EQ(to_cbor(l), hex("A4 61 63 82 10 18 FF 62 6B 6D 07 63 6C 73 63 1A 00 FF FF FF 64 6E 6F 74 65 F6"));
  l.led_colors = {0xFFFFFFFF, 0x100};
  l.note = 65535;
  EXPECT_EQ(to_cbor(l), hex("A4 61 63 82 1A FF FF FF FF 19 01 00 62 6B 6D 07 63 6C 73 63 1A 00 FF FF FF 64 6E 6F 74 "
                            "65 19 FF FF"));
}

// Debug text uses the long names and decimal numbers, so code 0x1D appears as 29, and an empty
// optional prints as None.
TEST(RecordCbor, DebugText) {
  EXPECT_EQ(debug_text(default_board()),
            "Keyboard { KeyConfigs: [KeyRTConfig { PressPercentage: 8, ReleasePercentage: 8, DeadZone: 15, KeyData: "
            "[29, 0, 0, 0, 0, 0] }, "
            "KeyRTConfig { PressPercentage: 8, ReleasePercentage: 8, DeadZone: 15, KeyData: [27, 0, 0, 0, 0, 0] }, "
            "KeyRTConfig { PressPercentage: 8, ReleasePercentage: 8, DeadZone: 15, KeyData: [6, 0, 0, 0, 0, 0] }, "
            "KeyRTConfig { PressPercentage: 8, ReleasePercentage: 8, DeadZone: 15, KeyData: [25, 0, 0, 0, 0, 0] }], "
            "JittersEliminationTime: 120, ContinuousReport: false, KalmanFilter: true, EnableHS: true }");
  DevLight l;
  l.led_colors = {4294967295u, 0};
  EXPECT_EQ(debug_text(l), "Light { led_colors: [4294967295, 0], led_mode: 0, low_speed_color: 0, note: None }");
}

// The default board's entries as (key, value) byte pairs, so that cases can change them.
using Entries = std::vector<std::pair<Bytes, Bytes>>;

Entries board_entries() {
  const Bytes ks = to_cbor(default_board());
  // Skips the map header and the "ks" key (4 bytes) and drops the 19-byte tail, leaving the list
  // from its 0x84 header onwards. Both offsets depend on the exact layout of default_board().
  Bytes keys(ks.begin() + 4, ks.end() - 19);
  return {{hex("62 6B 73"), keys},
          {hex("63 6A 65 74"), hex("18 78")},
          {hex("62 63 72"), hex("F4")},
          {hex("62 6B 66"), hex("F5")},
          {hex("63 65 68 73"), hex("F5")}};
}

Bytes definite(const Entries& e) {
  // The count is added into the header byte, which works only up to 23 entries, because 0xB8 would
  // announce a separate length byte. Five entries give A5.
  Bytes out{static_cast<std::uint8_t>(0xA0 + e.size())};
  for (const auto& [k, v] : e) out = out + k + v;
  return out;
}

Bytes key_map(const std::string& kd) { return hex("A4 62 70 70 08 62 72 70 08 62 64 7A 0F 62 6B 64 " + kd); }

// Only the first key's "kd" value varies. The other three repeat the default codes 0x1B, 0x06 and
// 0x19, so an accepted variant must still decode to the default board.
Entries with_keys(const std::string& first_kd) {
  Entries e = board_entries();
  e[0].second = hex("84") + key_map(first_kd) + key_map("86 18 1B 00 00 00 00 00") + key_map("86 06 00 00 00 00 00") +
                key_map("86 18 19 00 00 00 00 00");
  return e;
}

TEST(RecordCbor, DecodingRules) {
  // Each call edits a fresh copy of the entries, and the header count is computed after the edit,
  // so added or removed entries still give a well-formed map.
  const auto change = [](auto f) {
    Entries e = board_entries();
    f(e);
    return definite(e);
  };
  Bytes indefinite{0xBF};
  for (const auto& [k, v] : board_entries()) indefinite = indefinite + k + v;
  indefinite.push_back(0xFF);
  Bytes byte_keys{0xA5};
  for (const auto& [k, v] : board_entries()) {
    Bytes bk = k;
    // Subtracting 0x20 turns a text-string header into a byte-string header of the same length,
    // for example 62 into 42.
    bk[0] = static_cast<std::uint8_t>(bk[0] - 0x20);
    byte_keys = byte_keys + bk + v;
  }
  // 300 nested one-element arrays
  Bytes deep;
  // The arrays are complete and end in a single 0, so nesting depth is the only thing wrong with
  // this value.
  for (int i = 0; i < 300; ++i) deep.push_back(0x81);
  deep.push_back(0x00);

  struct Case {
    std::string what;
    Bytes bytes;
    std::string error;  // empty: decodes to the default board (or `check`)
  };
  // The accepted cases spell the same board differently: wider integers, a big number (C2 43 00 00
  // 78 is 120), tags, reordered or unknown keys, and surplus KeyData elements, which are dropped.
  // KeyData may also be a byte string, one byte per element, even behind tag 2. Too few elements,
  // a missing or repeated key, or a value outside the field's type is refused.
  const Case cases[] = {
      {"as written", to_cbor(default_board()), ""},
      {"followed by zero bytes", to_cbor(default_board()) + Bytes(29, 0), ""},
      {"extra key between cr and kf", change([](Entries& e) {
         e.insert(e.begin() + 3, {hex("62 7A 7A"), hex("82 01 02")});
       }),
       ""},
      {"extra key with nested map", change([](Entries& e) {
         e.insert(e.begin(), {hex("61 78"), hex("A1 61 61 9F 01 FF")});
       }),
       ""},
      {"keys in reverse order", change([](Entries& e) { std::reverse(e.begin(), e.end()); }), ""},
      {"indefinite map", indefinite, ""},
      {"byte-string keys", byte_keys, ""},
      {"tags in front of items", hex("C6 D9 01 00") + change([](Entries& e) { e[1].second = hex("C1 18 78"); }), ""},
      {"jet in two bytes", change([](Entries& e) { e[1].second = hex("19 00 78"); }), ""},
      {"jet in eight bytes", change([](Entries& e) { e[1].second = hex("1B 00 00 00 00 00 00 00 78"); }), ""},
      {"jet as a big number", change([](Entries& e) { e[1].second = hex("C2 43 00 00 78"); }), ""},
      {"key data as a byte string", definite(with_keys("46 1D 00 00 00 00 00")), ""},
      {"key data as a byte string behind tag 2", definite(with_keys("C2 46 1D 00 00 00 00 00")), ""},
      {"key data as a byte string behind tag 3", definite(with_keys("C3 46 1D 00 00 00 00 00")), ""},
      {"byte-string key behind tag 2", change([](Entries& e) { e[1].first = hex("C2 43 6A 65 74"); }), ""},
      {"text key behind a tag", change([](Entries& e) { e[2].first = hex("D8 20 62 63 72"); }), ""},
      {"key data with seven elements", definite(with_keys("87 18 1D 00 00 00 00 00 18 FF")), ""},
      {"key data with nested extra element", definite(with_keys("87 18 1D 00 00 00 00 00 82 01 02")), ""},
      {"indefinite key data", definite(with_keys("9F 18 1D 00 00 00 00 00 FF")), ""},
      {"indefinite key data, longer", definite(with_keys("9F 18 1D 00 00 00 00 00 07 FF")), ""},
      {"without ehs", change([](Entries& e) { e.pop_back(); }), "missing field `ehs`"},
      {"jet twice", change([](Entries& e) { e.push_back(e[1]); }), "duplicate field `jet`"},
      {"PP for pp",
       [] {
         Entries e = board_entries();
         Bytes k = e[0].second;
         // Offsets 3 and 4 are the letters of the first "pp", after 84, A4 and 62. Keys are
         // case-sensitive, so "PP" is skipped as unknown and the complaint is about the absent
         // "pp".
         k[3] = 'P';
         k[4] = 'P';
         e[0].second = k;
         return definite(e);
       }(),
       "missing field `pp`"},
      {"bool as integer 1", change([](Entries& e) { e[2].second = hex("01"); }),
       "invalid type: integer `1`, expected a boolean"},
      {"jet 65536", change([](Entries& e) { e[1].second = hex("1A 00 01 00 00"); }),
       "invalid value: integer `65536`, expected u16"},
      {"jet negative", change([](Entries& e) { e[1].second = hex("20"); }),
       "invalid value: integer `-1`, expected u16"},
      {"jet as 17-byte big number",
       change([](Entries& e) { e[1].second = hex("C2 51 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"); }),
       "expected u16"},
      {"pp 256",
       [] {
         Entries e = board_entries();
         // The list is rebuilt with a first map whose pp is 19 01 00, or 256. The old list is
         // copied from offset 25, past its header and the 24 bytes of the first key.
         e[0].second = hex("84") +
                       hex("A4 62 70 70 19 01 00 62 72 70 08 62 64 7A 0F 62 6B 64 86 18 1D 00 00 00 00 00") +
                       Bytes(e[0].second.begin() + 25, e[0].second.end());
         return definite(e);
       }(),
       "invalid value: integer `256`, expected u8"},
      {"key data with five elements", definite(with_keys("85 18 1D 00 00 00 00")),
       "invalid length 5, expected an array of length 6"},
      {"key data byte string of five", definite(with_keys("45 1D 00 00 00 00")),
       "invalid length 5, expected an array of length 6"},
      {"key entry not a map", change([](Entries& e) { e[0].second = hex("84 01 02 03 04"); }),
       "invalid type: integer `1`, expected struct KeyRTConfig"},
      {"not a map", hex("83 01 02 03"), "invalid type: sequence, expected struct Keyboard"},
      {"empty payload", Bytes{}, "EOF while parsing a value"},
      {"truncated",
       [] {
         Bytes b = to_cbor(default_board());
         // Sixty bytes end inside the third key, which starts at offset 53: the cut falls between
         // the two letters of its "rp".
         b.resize(60);
         return b;
       }(),
       "EOF while parsing a value"},
      {"integer key", change([](Entries& e) { e[0].first = hex("01"); }), "invalid type: integer `1`"},
      {"long key", change([](Entries& e) {
         // 79 10 01 announces a text of 4097 bytes, one more than the 4096 named in the complaint.
         // The key is unknown to the record, yet its length still counts.
         e.insert(e.begin(), {hex("79 10 01") + Bytes(4097, 'a'), hex("00")});
       }),
       "4096"},
      {"bad UTF-8 key", change([](Entries& e) {
         // C3 starts a two-byte UTF-8 sequence, but 28 is not a continuation byte.
         e.insert(e.begin(), {hex("62 C3 28"), hex("00")});
       }),
       "UTF-8"},
      {"deep nesting in a skipped value", change([&](Entries& e) {
         // Key "x" belongs to no field, so this shows that the depth limit also holds for values
         // that are only skipped.
         e.insert(e.begin(), {hex("61 78"), deep});
       }),
       "recursion limit exceeded"},
      {"unexpected break", change([](Entries& e) {
         // A break byte may only close an indefinite-length item, and here it stands as the second
         // element of a definite two-element list.
         e.insert(e.begin(), {hex("61 78"), hex("82 01 FF")});
       }),
       "break"},
  };
  const DevBoard want = default_board();
  for (const auto& c : cases) {
    auto r = from_cbor<DevBoard>(c.bytes);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.what << ": " << r.error();
      EXPECT_EQ(*r, want) << c.what;
    } else {
      ASSERT_FALSE(r) << c.what;
      // Complaints are matched as substrings, so a case may give just the telling part, such as
      // "4096" or "UTF-8".
      EXPECT_NE(r.error().find(c.error), std::string::npos) << c.what << ": " << r.error();
    }
  }
}

TEST(RecordCbor, ValuesOfWiderAndOptionalFields) {
  DevLight l;
  l.led_colors = {0xFFFFFFFF, 3};
  l.note = 9;
  auto back = from_cbor<DevLight>(to_cbor(l));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->led_colors, l.led_colors);
  EXPECT_EQ(back->note, std::optional<std::uint16_t>(9));
  // An optional may be absent or null; a colour word too wide for u32 fails.
  auto absent = from_cbor<DevLight>(hex("A3 61 63 82 00 00 62 6B 6D 00 63 6C 73 63 00"));
  ASSERT_TRUE(absent) << absent.error();
  EXPECT_FALSE(absent->note);
  // 1B 00 00 00 01 00 00 00 00 is 4294967296, one above the largest u32. It must be refused, not
  // cut down to 0.
  auto wide = from_cbor<DevLight>(hex("A3 61 63 82 1B 00 00 00 01 00 00 00 00 00 62 6B 6D 00 63 6C 73 63 00"));
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error(), "invalid value: integer `4294967296`, expected u32");
}

}  // namespace
