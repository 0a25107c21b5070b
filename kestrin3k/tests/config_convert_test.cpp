// Conversions between the 3-key page-side records and device records.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "kestrin3k/cbor.hpp"
#include "kestrin3k/config.hpp"

namespace {

using kestrin::keycode::KeyCode;
using kestrin3k::config::LightingMode;
using kestrin3k::config::Rgb;
namespace cbor = kestrin3k::cbor;
namespace config = kestrin3k::config;

using Bytes6 = std::array<std::uint8_t, 6>;
using Codes6 = std::array<KeyCode, 6>;

// Checks the conversions in both directions, including the inputs that do not come back as they
// went in. Key codes are reordered and thinned out, and colour words gain a full top byte, so
// those tests state the returned value separately from the input. The remaining tests cover plain
// copies, the one range check and the defaults. Most start from a default record and change only
// the fields under test.
TEST(Kestrin3kConvert, KeyAndSideButtonCodesAreNormalisedBothWays) {
  struct Case {
    Codes6 page;
    Bytes6 device;
    Codes6 back;
  } cases[] = {
      {{KeyCode::LCtrl, KeyCode::A, KeyCode::LCtrl}, {0xE0, 0x04, 0, 0, 0, 0}, {KeyCode::LCtrl, KeyCode::A}},
      {{KeyCode::A, KeyCode::LAlt}, {0xE2, 0x04, 0, 0, 0, 0}, {KeyCode::LAlt, KeyCode::A}},
      {{KeyCode::A, KeyCode::LShift, KeyCode::A, KeyCode::None, KeyCode::PostFail, KeyCode::B},
       {0xE1, 0x04, 0x05, 0, 0, 0},
       {KeyCode::LShift, KeyCode::A, KeyCode::B}},
  };
  // The third case shows the rules together: A, LShift, A, None, PostFail, B becomes E1 04 05. The
  // modifier moves to the front, the second A and the two non-keys go, and zeros fill the rest.
  for (const Case& c : cases) {
    config::Key key = config::Key::defaults();
    key.side_btn = c.page;
    // The side button and the keys are converted by separate statements, so the same codes are
    // tried in both places.
    key.keys[1].key_data = c.page;
    const cbor::Keyboard k = cbor::Keyboard::from(key);
    EXPECT_EQ(k.SideBtnKeyData, c.device);
    EXPECT_EQ(k.KeyConfigs[1].KeyData, c.device);
    const config::Key back = config::Key::try_from(k).value();
    EXPECT_EQ(back.side_btn, c.back);
    EXPECT_EQ(back.keys[1].key_data, c.back);
  }
  // A byte that is no key code is lost on the way back.
  cbor::Keyboard k = cbor::Keyboard::defaults();
  // 0xFC is dropped and Escape (0x29) moves up into the first slot, leaving no gap.
  k.SideBtnKeyData = {0xFC, 0x29, 0, 0, 0, 0};
  EXPECT_EQ(config::Key::try_from(k).value().side_btn, (Codes6{KeyCode::Escape}));
}

// The percentages and the dead zone are 100, 99 and 1, all different, so swapped fields would be
// noticed.
TEST(Kestrin3kConvert, KeyFieldsAreCopiedBothWays) {
  config::Key key;
  key.keys[2] = config::KeyConfig{100, 99, 1, {KeyCode::Enter}};
  key.side_btn = {KeyCode::F13};
  key.jitters_elimination_time = 50;
  key.continuous_report = true;
  key.kalman_filter = false;
  const cbor::Keyboard k = cbor::Keyboard::from(key);
  EXPECT_EQ(k.KeyConfigs[2], (cbor::KeyRTConfig{100, 99, 1, {0x28, 0, 0, 0, 0, 0}}));
  EXPECT_EQ(k.SideBtnKeyData, (Bytes6{0x68, 0, 0, 0, 0, 0}));
  EXPECT_EQ(k.JittersEliminationTime, 50);
  EXPECT_TRUE(k.ContinuousReport);
  EXPECT_FALSE(k.KalmanFilter);
  // Full equality holds here because each key list is already in normal form, with at most one
  // code in the first slot.
  EXPECT_EQ(config::Key::try_from(k).value(), key);
}

TEST(Kestrin3kConvert, LightingModeAboveThreeFailsTheCheck) {
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int mode = 0; mode <= 255; ++mode) {
    cbor::Light d = cbor::Light::defaults();
    d.led_mode = static_cast<std::uint8_t>(mode);
    const auto l = config::Light::try_from(d);
    if (mode <= 3) {
      ASSERT_TRUE(l.has_value()) << mode;
      EXPECT_EQ(static_cast<int>(l->lighting_mode), mode);
    } else {
      ASSERT_FALSE(l.has_value()) << mode;
      EXPECT_EQ(l.error(), kestrin::error::Error::config_data_check_failed("lighting_mode", mode));
    }
  }
  cbor::Light d = cbor::Light::defaults();
  d.led_mode = 4;
  EXPECT_EQ(config::Light::try_from(d).error().to_string(), "config_data_check_failed, key: lighting_mode, data: 4");
}

// A word returns unchanged only if its top byte was already 0xFF: 0x00FFFFFF is read as white and
// written back as 0xFFFFFFFF.
TEST(Kestrin3kConvert, ColourWordsHaveAFullTopByteWhichReadersIgnore) {
  struct Case {
    std::uint32_t word;
    Rgb colour;
    std::uint32_t written;
  } cases[] = {
      {0xFFFFFFFF, {255, 255, 255}, 0xFFFFFFFF},
      {0x00FFFFFF, {255, 255, 255}, 0xFFFFFFFF},
      {0x00000000, {0, 0, 0}, 0xFF000000},
      {0x12345678, {0x34, 0x56, 0x78}, 0xFF345678},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cbor::color_of(c.word), c.colour);
    EXPECT_EQ(cbor::color_word(c.colour), c.written);
    cbor::Light d = cbor::Light::defaults();
    // Uses the last LED, so a conversion loop that stopped early would fail here.
    d.led_colors[2] = c.word;
    const config::Light l = config::Light::try_from(d).value();
    EXPECT_EQ(l.led_colors[2], c.colour);
    EXPECT_EQ(cbor::Light::from(l).led_colors[2], c.written);
  }
}

TEST(Kestrin3kConvert, PageSideDefaultsAreTheConvertedDeviceDefaults) {
  const config::Key key = config::Key::defaults();
  const KeyCode first[] = {KeyCode::Z, KeyCode::X, KeyCode::C};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(key.keys[i], (config::KeyConfig{10, 10, 20, {first[i]}}));
  }
  EXPECT_EQ(key.side_btn, (Codes6{KeyCode::Escape}));
  EXPECT_EQ(key.jitters_elimination_time, 15);
  EXPECT_FALSE(key.continuous_report);
  EXPECT_TRUE(key.kalman_filter);
  // The way back must also reproduce the device defaults, so saving untouched page settings sends
  // the same record.
  EXPECT_EQ(cbor::Keyboard::from(key), cbor::Keyboard::defaults());

  const config::Light light = config::Light::defaults();
  for (const Rgb& c : light.led_colors) EXPECT_EQ(c, (Rgb{255, 255, 255}));
  EXPECT_EQ(light.lighting_mode, LightingMode::Solid);
  EXPECT_EQ(light.max_brightness, 50);
  EXPECT_EQ(light.sleep_time, 120);
  EXPECT_EQ(cbor::Light::from(light), cbor::Light::defaults());
}

}  // namespace
