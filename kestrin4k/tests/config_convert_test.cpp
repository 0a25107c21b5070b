// Conversions between the 4-key page-side records and device records.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "kestrin4k/cbor.hpp"
#include "kestrin4k/config.hpp"

namespace {

using kestrin::keycode::KeyCode;
using kestrin4k::config::LightingMode;
using kestrin4k::config::Rgb;
namespace cbor = kestrin4k::cbor;
namespace config = kestrin4k::config;

using Bytes6 = std::array<std::uint8_t, 6>;
using Codes6 = std::array<KeyCode, 6>;

// Each row's codes go into key 2 of a default record, which is then converted whole. Modifiers
// come first and in ascending order, so RGui, LCtrl, Z become 0xE0, 0xE7, 0x1D. MediaCalc does not
// count as a modifier although its code 0xFB lies above theirs, so it follows LAlt. A list with
// nothing left becomes six zero bytes.
TEST(Kestrin4kConvert, KeyDataIsNormalisedOnTheWayToTheDevice) {
  struct Case {
    Codes6 page;
    Bytes6 device;
  } cases[] = {
      // A, LShift, A, None, PostFail, B: duplicates and codes below 4 drop, modifiers first.
      {{KeyCode::A, KeyCode::LShift, KeyCode::A, KeyCode::None, KeyCode::PostFail, KeyCode::B},
       {0xE1, 0x04, 0x05, 0, 0, 0}},
      {{KeyCode::RGui, KeyCode::LCtrl, KeyCode::Z}, {0xE0, 0xE7, 0x1D, 0, 0, 0}},
      {{KeyCode::MediaCalc, KeyCode::LAlt}, {0xE2, 0xFB, 0, 0, 0, 0}},
      {{KeyCode::ErrorRollOver, KeyCode::ErrorUndefined}, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    config::Key key = config::Key::defaults();
    key.keys[2].key_data = c.page;
    const cbor::Keyboard k = cbor::Keyboard::from(key);
    EXPECT_EQ(k.KeyConfigs[2].KeyData, c.device);
    // Key 0 was left at its default, Z, so this fails if the codes of key 2 reach another key's
    // place.
    EXPECT_EQ(k.KeyConfigs[0].KeyData, (Bytes6{0x1D, 0, 0, 0, 0, 0}));
  }
}

// The second row shows the rules together: 0xB0 and the zero in the middle drop out, the repeated
// 0x04 goes too, and 0xE2 moves to the front, which leaves LAlt, A, B. A zero byte therefore does
// not end the list.
TEST(Kestrin4kConvert, KeyDataFromTheDeviceComesBackInNormalOrder) {
  struct Case {
    Bytes6 device;
    Codes6 page;
  } cases[] = {
      // 0xB0 is no key code: it is lost and the codes after it move up.
      {{0x04, 0xB0, 0x05, 0, 0, 0}, {KeyCode::A, KeyCode::B}},
      {{0xB0, 0x04, 0x00, 0x05, 0x04, 0xE2}, {KeyCode::LAlt, KeyCode::A, KeyCode::B}},
      {{0x1D, 0xE1, 0, 0, 0, 0}, {KeyCode::LShift, KeyCode::Z}},
  };
  for (const Case& c : cases) {
    cbor::Keyboard k = cbor::Keyboard::defaults();
    k.KeyConfigs[1].KeyData = c.device;
    const auto key = config::Key::try_from(k);
    // An unknown code must not fail the conversion. The assertion also guards the dereference
    // below, and a failure ends the test without the later rows.
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->keys[1].key_data, c.page);
  }
}

TEST(Kestrin4kConvert, KeyFieldsAreCopiedBothWays) {
  config::Key key;
  key.keys[0] = config::KeyConfig{200, 1, 255, {KeyCode::Kb1}};
  key.keys[3] = config::KeyConfig{50, 40, 3, {KeyCode::LCtrl, KeyCode::C}};
  // 400 does not fit in a byte: a copy through 8 bits would arrive as 144.
  key.jitters_elimination_time = 400;
  key.continuous_report = true;
  key.kalman_filter = false;
  key.enable_hs = true;
  const cbor::Keyboard k = cbor::Keyboard::from(key);
  EXPECT_EQ(k.KeyConfigs[0], (cbor::KeyRTConfig{200, 1, 255, {0x1E, 0, 0, 0, 0, 0}}));
  EXPECT_EQ(k.KeyConfigs[3], (cbor::KeyRTConfig{50, 40, 3, {0xE0, 0x06, 0, 0, 0, 0}}));
  EXPECT_EQ(k.JittersEliminationTime, 400);
  EXPECT_TRUE(k.ContinuousReport);
  EXPECT_FALSE(k.KalmanFilter);
  EXPECT_TRUE(k.EnableHS);
  // Full equality holds because both key lists set above are already in normal order, LCtrl before
  // C; a list that the conversion reorders would not come back equal.
  EXPECT_EQ(config::Key::try_from(k).value(), key);
}

// Mode 11 is the highest that converts and 12 the lowest that is refused; the error text gives the
// name of the field and the offending number.
TEST(Kestrin4kConvert, LightingModesAreCheckedOnTheWayFromTheDevice) {
  struct Case {
    std::uint8_t mode, sleep;
    const char* error;  // nullptr: converts
  } cases[] = {
      {11, 11, nullptr},
      {0, 0, nullptr},
      {12, 0, "config_data_check_failed, key: lighting_mode, data: 12"},
      {3, 200, "config_data_check_failed, key: lighting_mode_sleep, data: 200"},
      // Both out of range: the active mode is reported first.
      {255, 12, "config_data_check_failed, key: lighting_mode, data: 255"},
  };
  for (const Case& c : cases) {
    cbor::Light d = cbor::Light::defaults();
    d.led_mode = c.mode;
    d.led_mode_sleep = c.sleep;
    // The copy lets the test see that a conversion leaves its input unchanged, in the failing rows
    // as well.
    const cbor::Light before = d;
    const auto l = config::Light::try_from(d);
    EXPECT_EQ(d, before);
    if (c.error == nullptr) {
      ASSERT_TRUE(l.has_value()) << int(c.mode);
      EXPECT_EQ(static_cast<int>(l->lighting_mode), c.mode);
      EXPECT_EQ(static_cast<int>(l->lighting_mode_sleep), c.sleep);
    } else {
      ASSERT_FALSE(l.has_value()) << int(c.mode);
      EXPECT_EQ(l.error().kind(), kestrin::error::ErrorKind::ConfigDataCheckFailed);
      EXPECT_EQ(l.error().to_string(), c.error);
    }
  }
}

// 0xAB123456 reads as red 0x12, green 0x34, blue 0x56, from the high end down. The top byte 0xAB
// is ignored and written back as 0, so a word with a non-zero top byte does not survive a round
// trip.
TEST(Kestrin4kConvert, ColourWordsHaveAZeroTopByteWhichReadersIgnore) {
  struct Case {
    std::uint32_t word;
    Rgb colour;
    std::uint32_t written;
  } cases[] = {
      {0xFFFFFFFF, {255, 255, 255}, 0x00FFFFFF},
      {0x00FF0000, {255, 0, 0}, 0x00FF0000},
      {0xAB123456, {0x12, 0x34, 0x56}, 0x00123456},
      {0x00000010, {0, 0, 16}, 0x00000010},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cbor::color_of(c.word), c.colour);
    EXPECT_EQ(cbor::color_word(c.colour), c.written);
    cbor::Light d = cbor::Light::defaults();
    d.led_colors[1] = c.word;
    d.high_speed_color = c.word;
    const config::Light l = config::Light::try_from(d).value();
    EXPECT_EQ(l.led_colors[1], c.colour);
    EXPECT_EQ(l.high_speed_color, c.colour);
    const cbor::Light back = cbor::Light::from(l);
    EXPECT_EQ(back.led_colors[1], c.written);
    EXPECT_EQ(back.high_speed_color, c.written);
  }
}

TEST(Kestrin4kConvert, PageSideDefaultsAreTheConvertedDeviceDefaults) {
  const config::Key key = config::Key::defaults();
  const KeyCode first[] = {KeyCode::Z, KeyCode::X, KeyCode::C, KeyCode::V};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(key.keys[i], (config::KeyConfig{8, 8, 15, {first[i]}}));
  }
  EXPECT_EQ(key.jitters_elimination_time, 120);
  EXPECT_FALSE(key.continuous_report);
  EXPECT_TRUE(key.kalman_filter);
  EXPECT_TRUE(key.enable_hs);
  EXPECT_EQ(cbor::Keyboard::from(key), cbor::Keyboard::defaults());

  const config::Light light = config::Light::defaults();
  for (const Rgb& c : light.led_colors) EXPECT_EQ(c, (Rgb{255, 255, 255}));
  EXPECT_EQ(light.lighting_mode, LightingMode::BreatheGlowMode);
  EXPECT_EQ(light.lighting_mode_sleep, LightingMode::Off);
  EXPECT_EQ(light.max_brightness, 50);
  EXPECT_EQ(light.random_rain_chance, 400);
  EXPECT_EQ(light.increase_difficulty, 24);
  EXPECT_EQ(light.low_speed_color, (Rgb{255, 255, 255}));
  EXPECT_EQ(light.high_speed_color, (Rgb{255, 0, 0}));
  // Whole-record equality also covers fields with no expectation of their own here, such as the
  // sleep time, so a default changed on one side alone fails.
  EXPECT_EQ(cbor::Light::from(light), cbor::Light::defaults());
}

}  // namespace
