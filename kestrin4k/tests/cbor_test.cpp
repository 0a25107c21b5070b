// The 4-key device records' CBOR bytes, their decoding and their debug text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kestrin4k/cbor.hpp"
#include "keypad_test_helpers.hpp"

namespace {

using kestrin4k::cbor::Keyboard;
using kestrin4k::cbor::Light;
using keypad_test::hex;
using keypad_test::patched;
using Bytes = std::vector<std::uint8_t>;

// The default key record: five entries; "ks" with four key maps (Z, X, C, V).
const std::string kDefaultKeyboard =
    "A5 62 6B 73 84"
    " A4 62 70 70 08 62 72 70 08 62 64 7A 0F 62 6B 64 86 18 1D 00 00 00 00 00"
    " A4 62 70 70 08 62 72 70 08 62 64 7A 0F 62 6B 64 86 18 1B 00 00 00 00 00"
    " A4 62 70 70 08 62 72 70 08 62 64 7A 0F 62 6B 64 86 06 00 00 00 00 00"
    " A4 62 70 70 08 62 72 70 08 62 64 7A 0F 62 6B 64 86 18 19 00 00 00 00 00"
    " 63 6A 65 74 18 78 62 63 72 F4 62 6B 66 F5 63 65 68 73 F5";

// The default light record: 24 entries, so a two-byte map header.
const std::string kDefaultLight =
    "B8 18 61 63 84 1A 00 FF FF FF 1A 00 FF FF FF 1A 00 FF FF FF 1A 00 FF FF FF"
    " 62 6B 6D 07 63 6B 6D 73 00 62 6D 62 18 32 62 73 74 18 78 63 72 66 73 18 64"
    " 63 63 63 72 01 62 66 64 F5 62 72 73 02 62 62 73 08 63 61 6B 74 19 01 F4"
    " 63 69 6B 74 00 63 62 63 73 03 63 72 64 73 02 63 72 72 63 19 01 90"
    " 63 74 67 73 0A 63 6C 66 74 18 32 63 63 77 70 F5 63 72 63 6D F4"
    " 64 73 6C 6D 73 02 62 61 73 18 50 62 69 64 18 18"
    " 63 6C 73 63 1A 00 FF FF FF 63 68 73 63 1A 00 FF 00 00";

// Pins the wire format in both directions: field names, their order and the integer forms must
// match the stored bytes exactly, and decoding those bytes must give back the defaults.
TEST(Kestrin4kCbor, DefaultRecordsEncodeByteForByteAndDecodeBack) {
  const Bytes key = hex(kDefaultKeyboard);
  const Bytes light = hex(kDefaultLight);
  // Guards the hex text itself: 5 bytes of opening, 24 + 24 + 23 + 24 for the keys and 19 for the
  // rest make 119. The third key is a byte shorter because code 6 fits in the CBOR head byte,
  // while 29, 27 and 25 need a prefix.
  ASSERT_EQ(key.size(), 119u);
  ASSERT_EQ(light.size(), 151u);
  EXPECT_EQ(Keyboard::defaults().to_cbor(), key);
  EXPECT_EQ(Light::defaults().to_cbor(), light);

  const auto k = Keyboard::from_cbor(key);
  ASSERT_TRUE(k.has_value()) << k.error();
  EXPECT_EQ(*k, Keyboard::defaults());
  const auto l = Light::from_cbor(light);
  ASSERT_TRUE(l.has_value()) << l.error();
  EXPECT_EQ(*l, Light::defaults());
}

// Uses values at the edges of the integer forms and field widths, which the defaults don't reach.
TEST(Kestrin4kCbor, NonDefaultRecordsRoundTrip) {
  Keyboard k = Keyboard::defaults();
  // 24 is the smallest number that no longer fits in the CBOR head byte, and 255 the largest a
  // one-byte field holds.
  k.KeyConfigs[3] = {255, 0, 24, {0xE0, 0xE7, 0xFB, 0x04, 0, 0}};
  k.JittersEliminationTime = 65535;
  k.ContinuousReport = true;
  k.EnableHS = false;
  EXPECT_EQ(Keyboard::from_cbor(k.to_cbor()).value(), k);

  Light l = Light::defaults();
  // The last word has its top byte set and must come back unchanged: the CBOR layer keeps all 32
  // bits, and only color_of drops the top ones.
  l.led_colors = {0, 0x10, 0xFF, 0xFFFFFFFF};
  // Round-trips although it is an extreme mode byte, because decoding doesn't check the range.
  l.led_mode = 255;
  // The first value that needs the two-byte form, 19 01 00.
  l.sleep_time = 256;
  l.attenuation_speed = 65535;
  EXPECT_EQ(Light::from_cbor(l.to_cbor()).value(), l);
}

TEST(Kestrin4kCbor, ColourWordsUseTheShortestIntegerForm) {
  Light l = Light::defaults();
  // One colour for each integer length: 16 is the single byte 10, 255 is 18 FF, 65280 is 19 FF 00,
  // and white needs the four-byte form 1A 00 FF FF FF.
  l.led_colors = {0x000010, 0x0000FF, 0x00FF00, 0x00FFFFFF};
  const Bytes bytes = l.to_cbor();
  // Runs on into the name of the next field, so a colour encoded too long or too short would shift
  // it and fail the comparison.
  const Bytes start = hex("B8 18 61 63 84 10 18 FF 19 FF 00 1A 00 FF FF FF 62 6B 6D");
  // An assertion, not an expectation: the range built below would run past the end of a shorter
  // vector.
  ASSERT_GE(bytes.size(), start.size());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(start.size())), start);
}

// Each case edits the hex text of the default record. Adding or removing an entry also changes the
// map header, A5 to A6 or A4, so that the case fails or passes for the rule it names and not for a
// wrong count.
TEST(Kestrin4kCbor, KeyRecordDecodingRules) {
  struct Case {
    const char* what;
    std::string bytes;
    // What the cases show: longer integer forms, indefinite maps, byte-string names and surplus
    // key data are accepted, while missing or repeated fields, wrong types and values outside the
    // field's range are not. For instance, 19 01 00 is 256, too large for pp, and 20 is CBOR for
    // -1.
    bool decodes;
  } cases[] = {
      {"extra key skipped whole",
       patched(patched(kDefaultKeyboard, "62 63 72 F4", "62 63 72 F4 62 7A 7A 82 01 02"), "A5", "A6"), true},
      {"missing ehs", patched(patched(kDefaultKeyboard, "63 65 68 73 F5", ""), "A5", "A4"), false},
      {"jet twice",
       patched(patched(kDefaultKeyboard, "63 6A 65 74 18 78", "63 6A 65 74 18 78 63 6A 65 74 18 78"), "A5", "A6"),
       false},
      {"upper-case key is unknown, pp missing", patched(kDefaultKeyboard, "62 70 70", "62 50 50"), false},
      {"bool as integer", patched(kDefaultKeyboard, "62 6B 66 F5", "62 6B 66 01"), false},
      {"two-byte form of 120", patched(kDefaultKeyboard, "63 6A 65 74 18 78", "63 6A 65 74 19 00 78"), true},
      {"pp 256", patched(kDefaultKeyboard, "62 70 70 08", "62 70 70 19 01 00"), false},
      {"jet 65536", patched(kDefaultKeyboard, "63 6A 65 74 18 78", "63 6A 65 74 1A 00 01 00 00"), false},
      {"negative dead zone", patched(kDefaultKeyboard, "62 64 7A 0F", "62 64 7A 20"), false},
      {"indefinite map", patched(kDefaultKeyboard, "A5", "BF") + " FF", true},
      {"byte string keys", patched(patched(kDefaultKeyboard, "62 6B 73", "42 6B 73"), "63 6A 65 74", "43 6A 65 74"),
       true},
      {"trailing zero bytes", kDefaultKeyboard + " 00 00 00 00", true},
      {"empty payload", "", false},
      {"cut short", kDefaultKeyboard.substr(0, kDefaultKeyboard.size() - 3), false},
      {"not a map", "84 01 02 03 04", false},
      {"key data as byte string", patched(kDefaultKeyboard, "86 18 1D 00 00 00 00 00", "46 1D 00 00 00 00 00"), true},
      {"key data with a seventh element",
       patched(kDefaultKeyboard, "86 18 1D 00 00 00 00 00", "87 18 1D 00 00 00 00 00 00"), true},
      {"key data as a longer byte string",
       patched(kDefaultKeyboard, "86 18 1D 00 00 00 00 00", "47 1D 00 00 00 00 00 00"), true},
      {"key data too short", patched(kDefaultKeyboard, "86 18 1D 00 00 00 00 00", "85 18 1D 00 00 00 00"), false},
  };
  for (const Case& c : cases) {
    const auto k = Keyboard::from_cbor(hex(c.bytes));
    EXPECT_EQ(k.has_value(), c.decodes) << c.what;
    if (k.has_value()) {
      // Every accepted variant must equal the defaults, which proves that unknown entries, a
      // seventh key byte and trailing zeros are dropped without touching other fields.
      EXPECT_EQ(*k, Keyboard::defaults()) << c.what;
    }
  }
}

// Fixes the text that set_key_config and set_light_config log at level debug. Numbers are decimal,
// so the key byte 1D reads 29 and the colour 0x00FF0000 reads 16711680; the modes appear as
// numbers, not as enumerator names.
TEST(Kestrin4kCbor, DebugText) {
  EXPECT_EQ(Keyboard::defaults().debug_text(),
            "Keyboard { KeyConfigs: ["
            "KeyRTConfig { PressPercentage: 8, ReleasePercentage: 8, DeadZone: 15, KeyData: [29, 0, 0, 0, 0, 0] }, "
            "KeyRTConfig { PressPercentage: 8, ReleasePercentage: 8, DeadZone: 15, KeyData: [27, 0, 0, 0, 0, 0] }, "
            "KeyRTConfig { PressPercentage: 8, ReleasePercentage: 8, DeadZone: 15, KeyData: [6, 0, 0, 0, 0, 0] }, "
            "KeyRTConfig { PressPercentage: 8, ReleasePercentage: 8, DeadZone: 15, KeyData: [25, 0, 0, 0, 0, 0] }], "
            "JittersEliminationTime: 120, ContinuousReport: false, KalmanFilter: true, EnableHS: true }");
  EXPECT_EQ(Light::defaults().debug_text(),
            "Light { led_colors: [16777215, 16777215, 16777215, 16777215], led_mode: 7, "
            "led_mode_sleep: 0, max_brightness: 50, sleep_time: 120, rainbow_flow_speed: 100, "
            "color_change_rate: 1, is_flow_delay: true, rainbow_speed: 2, breathing_speed: 8, "
            "max_keep_time: 500, min_keep_time: 0, breaths_before_color_switch: 3, "
            "rain_drop_speed: 2, random_rain_chance: 400, tap_to_glow_speed: 10, "
            "max_lum_freeze_time: 50, change_color_when_pressed: true, random_color_mode: false, "
            "speed_light_mode_speed: 2, attenuation_speed: 80, increase_difficulty: 24, "
            "low_speed_color: 16777215, high_speed_color: 16711680 }");
}

}  // namespace
