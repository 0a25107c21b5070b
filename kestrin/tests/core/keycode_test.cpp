/*
 * Checks how key code bytes map to codes, names and reports. Known codes fill two ranges, 0x00 to
 * 0xA4 and 0xE0 to 0xFB, and other bytes become None. Hand-picked pairs are backed by sweeps over
 * all 256 bytes and over the code table, so a shifted entry shows up as a wrong value, order or
 * name. The last test shows where a code ends up in a report: in a slot, in a modifier bit or
 * nowhere.
 */
#include "kestrin/keycode.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

using kestrin::keycode::KeyCode;
namespace keycode = kestrin::keycode;

TEST(KeyCodes, FromByte) {
  struct Case {
    std::uint8_t byte;
    KeyCode code;
  };
  const Case cases[] = {
      {0x00, KeyCode::None},
      {0x01, KeyCode::ErrorRollOver},
      {0x04, KeyCode::A},
      {0x1D, KeyCode::Z},
      {0x1E, KeyCode::Kb1},
      {0x27, KeyCode::Kb0},
      {0x58, KeyCode::KpEnter},
      {0x59, KeyCode::Kp1},
      {0x62, KeyCode::Kp0},
      {0x7F, KeyCode::Mute},
      {0x80, KeyCode::VolUp},
      {0x81, KeyCode::VolDown},
      {0xA4, KeyCode::ExSel},
      {0xA5, KeyCode::None},
      {0xB0, KeyCode::None},
      {0xDF, KeyCode::None},
      {0xE0, KeyCode::LCtrl},
      {0xE7, KeyCode::RGui},
      {0xE8, KeyCode::MediaPlayPause},
      {0xED, KeyCode::MediaVolUp},
      {0xEF, KeyCode::MediaMute},
      {0xFB, KeyCode::MediaCalc},
      {0xFC, KeyCode::None},
      {0xFF, KeyCode::None},
  };
  for (const auto& c : cases) {
    // Streamed as it is, a uint8_t would print as a character; the cast makes a failure show the
    // number.
    EXPECT_EQ(keycode::from(c.byte), c.code) << int(c.byte);
  }
  for (int b = 0; b < 256; ++b) {
    const bool valid = b <= 0xA4 || (b >= 0xE0 && b <= 0xFB);
    EXPECT_EQ(keycode::is_key_code(static_cast<std::uint8_t>(b)), valid) << b;
    // Unknown bytes such as 0xA5 collapse to 0, the byte of None, so only is_key_code can tell a
    // real 0x00 from an unknown byte.
    EXPECT_EQ(keycode::to_u8(keycode::from(static_cast<std::uint8_t>(b))), valid ? b : 0) << b;
  }
}

TEST(KeyCodes, TableHoldsEvery193CodeAscendingWithUniqueNames) {
  const auto all = keycode::all_key_codes();
  // 165 codes up to 0xA4 plus 28 from 0xE0 to 0xFB make 193. A wrong size ends the test before the
  // fixed indexes below are used.
  ASSERT_EQ(all.size(), 193u);
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(keycode::to_u8(all[i - 1]), keycode::to_u8(all[i]));
    }
    EXPECT_TRUE(keycode::is_key_code(keycode::to_u8(all[i])));
    EXPECT_FALSE(keycode::name(all[i]).empty());
    names.insert(keycode::name(all[i]));
  }
  EXPECT_EQ(names.size(), 193u);
  // Index and byte agree up to 164; the gap between the ranges then puts 224 (0xE0) at index 165.
  EXPECT_EQ(keycode::to_u8(all[164]), 164);
  EXPECT_EQ(keycode::to_u8(all[165]), 224);
  EXPECT_EQ(keycode::to_u8(all.back()), 251);
}

TEST(KeyCodes, Names) {
  struct Case {
    std::uint8_t byte;
    const char* name;
  };
  const Case cases[] = {
      {0x00, "None"},        {0x03, "ErrorUndefined"},
      {0x29, "Escape"},      {0x2A, "BSpace"},
      {0x31, "Bslash"},      {0x32, "NonUsHash"},
      {0x33, "SColon"},      {0x46, "PScreen"},
      {0x4B, "PgUp"},        {0x4E, "PgDown"},
      {0x58, "KpEnter"},     {0x64, "NonUsBslash"},
      {0x86, "KpEqualSign"}, {0x87, "Intl1"},
      {0x90, "Lang1"},       {0x9E, "Return"},
      {0xA0, "Out"},         {0xA3, "CrSel"},
      {0xE3, "LGui"},        {0xE6, "RAlt"},
      {0xE9, "MediaStopCD"}, {0xEA, "MediaPreviousSong"},
      {0xF0, "MediaWWW"},    {0xF9, "MediaCoffee"},
      {0xFB, "MediaCalc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keycode::name(keycode::from(c.byte)), c.name);
    EXPECT_EQ(fmt::format("{}", keycode::from(c.byte)), c.name);
  }
}

TEST(KeyCodes, ToReport) {
  struct Case {
    KeyCode code;
    std::array<std::uint8_t, 6> slots;
    std::uint8_t modifier;
    std::array<std::uint8_t, 6> bytes;
  };
  // A modifier sets bit (code - 0xE0) and takes no slot: RAlt is 0xE6, so bit 6, 0x40. to_bytes
  // still gives its code in the first byte.
  const Case cases[] = {
      {KeyCode::None, {}, 0x00, {}},
      {KeyCode::ErrorUndefined, {}, 0x00, {}},
      {KeyCode::A, {4, 0, 0, 0, 0, 0}, 0x00, {4, 0, 0, 0, 0, 0}},
      {KeyCode::LCtrl, {}, 0x01, {0xE0, 0, 0, 0, 0, 0}},
      {KeyCode::RAlt, {}, 0x40, {0xE6, 0, 0, 0, 0, 0}},
      {KeyCode::RGui, {}, 0x80, {0xE7, 0, 0, 0, 0, 0}},
      {KeyCode::ExSel, {0xA4, 0, 0, 0, 0, 0}, 0x00, {0xA4, 0, 0, 0, 0, 0}},
      {KeyCode::MediaCalc, {0xFB, 0, 0, 0, 0, 0}, 0x00, {0xFB, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(keycode::name(c.code));
    const auto r = keycode::to_report(c.code);
    EXPECT_EQ(r.slots(), c.slots);
    EXPECT_EQ(r.modifier(), c.modifier);
    EXPECT_EQ(r.to_bytes(), c.bytes);
  }
}

}  // namespace
