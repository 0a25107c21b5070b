// Conversions between both keypad families' page-side records and device records. The
// cases both families share are one typed suite over a traits struct per family; the cases
// of one family's records stay tests of that family.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "kestrin3k/cbor.hpp"
#include "kestrin3k/config.hpp"
#include "kestrin4k/cbor.hpp"
#include "kestrin4k/config.hpp"

namespace {

using kestrin::keycode::KeyCode;
using keypad::KeyConfig;
using keypad::Rgb;

using Bytes6 = std::array<std::uint8_t, 6>;
using Codes6 = std::array<KeyCode, 6>;

// A colour word as the device sends it, the colour it reads as and the word written back.
struct ColourCase {
  // The low three bytes are red, green and blue, from high to low: 0xAB123456 reads as {0x12,
  // 0x34, 0x56}.
  std::uint32_t word;
  Rgb colour;
  // Differs from `word` wherever the incoming top byte is not the one the family writes, so a
  // device word need not survive a round trip unchanged.
  std::uint32_t written;
};

// The typed tests reach a family only through these names, so Convert3k has to offer the same ones
// with the same meaning. Edits and expectations that differ between the families live here and not
// in the tests.
struct Convert4k {
  using Config = kestrin4k::config::Key;
  using ConfigLight = kestrin4k::config::Light;
  using Keyboard = kestrin4k::cbor::Keyboard;
  using Light = kestrin4k::cbor::Light;
  // Also stands for other differences between the records: the typed tests look at `enable_hs` and
  // `high_speed_color` only where this is false.
  static constexpr bool kHasSideButton = false;
  static Rgb color_of(std::uint32_t word) { return kestrin4k::cbor::color_of(word); }
  static std::uint32_t color_word(const Rgb& c) { return kestrin4k::cbor::color_word(c); }

  // The page-side defaults.
  static constexpr std::array<KeyCode, 4> kFirstCodes{KeyCode::Z, KeyCode::X, KeyCode::C, KeyCode::V};
  // The codes stay empty here; the defaults test puts in one from kFirstCodes for each key before
  // it compares.
  static constexpr KeyConfig kDefaultKey{8, 8, 15, {}};
  static constexpr std::uint16_t kJitters = 120;
  static constexpr auto kLightingMode = kestrin4k::config::LightingMode::BreatheGlowMode;

  // The fields copied both ways: the edits made on the page side and the device record's fields.
  static void edit(Config& key) {
    // 200 and 255 have to arrive as they stand: the conversion neither clamps nor refuses them.
    key.keys[0] = KeyConfig{200, 1, 255, {KeyCode::Kb1}};
    // The modifier already comes first. The typed test wants the record back unchanged, and a
    // modifier placed after C would return in front of it.
    key.keys[3] = KeyConfig{50, 40, 3, {KeyCode::LCtrl, KeyCode::C}};
    // 400 does not fit in one byte, so a narrowed field would show.
    key.jitters_elimination_time = 400;
    key.continuous_report = true;
    key.kalman_filter = false;
    key.enable_hs = true;
  }
  // `ContinuousReport` and `KalmanFilter` are left out because the typed test checks them for both
  // families.
  static void expect_edited(const Keyboard& k) {
    EXPECT_EQ(k.KeyConfigs[0], (keypad::KeyRTConfig{200, 1, 255, {0x1E, 0, 0, 0, 0, 0}}));
    // LCtrl is 0xE0 and C is 0x06; places without a code are zero.
    EXPECT_EQ(k.KeyConfigs[3], (keypad::KeyRTConfig{50, 40, 3, {0xE0, 0x06, 0, 0, 0, 0}}));
    EXPECT_EQ(k.JittersEliminationTime, 400);
    EXPECT_TRUE(k.EnableHS);
  }

  // The colour words: a zero top byte, which readers ignore.
  static constexpr std::size_t kColourIndex = 1;
  static std::vector<ColourCase> colour_cases() {
    // Each word goes through the bare colour functions and through a whole light record.
    // 0xAB123456 loses its top byte on reading and is written back as 0x00123456.
    return {
        {0xFFFFFFFF, {255, 255, 255}, 0x00FFFFFF},
        {0x00FF0000, {255, 0, 0}, 0x00FF0000},
        {0xAB123456, {0x12, 0x34, 0x56}, 0x00123456},
        {0x00000010, {0, 0, 16}, 0x00000010},
    };
  }
};

struct Convert3k {
  using Config = kestrin3k::config::Key;
  using ConfigLight = kestrin3k::config::Light;
  using Keyboard = kestrin3k::cbor::Keyboard;
  using Light = kestrin3k::cbor::Light;
  static constexpr bool kHasSideButton = true;
  static Rgb color_of(std::uint32_t word) { return kestrin3k::cbor::color_of(word); }
  static std::uint32_t color_word(const Rgb& c) { return kestrin3k::cbor::color_word(c); }

  static constexpr std::array<KeyCode, 3> kFirstCodes{KeyCode::Z, KeyCode::X, KeyCode::C};
  static constexpr KeyConfig kDefaultKey{10, 10, 20, {}};
  static constexpr std::uint16_t kJitters = 15;
  static constexpr auto kLightingMode = kestrin3k::config::LightingMode::Solid;

  static void edit(Config& key) {
    key.keys[2] = KeyConfig{100, 99, 1, {KeyCode::Enter}};
    // The side button has codes but no percentages or dead zone, so expect_edited() compares it as
    // a bare array of six bytes.
    key.side_btn = {KeyCode::F13};
    key.jitters_elimination_time = 50;
    key.continuous_report = true;
    key.kalman_filter = false;
  }
  static void expect_edited(const Keyboard& k) {
    EXPECT_EQ(k.KeyConfigs[2], (keypad::KeyRTConfig{100, 99, 1, {0x28, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(k.SideBtnKeyData, (Bytes6{0x68, 0, 0, 0, 0, 0}));
    EXPECT_EQ(k.JittersEliminationTime, 50);
  }

  // The colour words: a full top byte, which readers ignore.
  static constexpr std::size_t kColourIndex = 2;
  static std::vector<ColourCase> colour_cases() {
    // Black shows the fixed byte most plainly: 0x00000000 reads as {0, 0, 0} and is written back
    // as 0xFF000000.
    return {
        {0xFFFFFFFF, {255, 255, 255}, 0xFFFFFFFF},
        {0x00FFFFFF, {255, 255, 255}, 0xFFFFFFFF},
        {0x00000000, {0, 0, 0}, 0xFF000000},
        {0x12345678, {0x34, 0x56, 0x78}, 0xFF345678},
    };
  }
};

struct FamilyName {
  template <typename T>
  static std::string GetName(int) {
    // Whatever is not Convert4k gets the second name, so a third family in the list would need a
    // branch of its own.
    return std::is_same_v<T, Convert4k> ? "Kestrin4k" : "Kestrin3k";
  }
};

template <typename T>
class KeypadConvert : public ::testing::Test {};
using Families = ::testing::Types<Convert4k, Convert3k>;
// The third argument makes GoogleTest use GetName() in the suite names in place of the type's
// index.
TYPED_TEST_SUITE(KeypadConvert, Families, FamilyName);

// The way to the device is checked against literals and the way back against the starting record,
// so a mistake made alike in both directions cannot cancel itself out.
TYPED_TEST(KeypadConvert, KeyFieldsAreCopiedBothWays) {
  using Config = typename TypeParam::Config;
  using Keyboard = typename TypeParam::Keyboard;
  // Not built by Config::defaults(), so this test does not rest on the default values.
  Config key;
  TypeParam::edit(key);
  const Keyboard k = Keyboard::from(key);
  TypeParam::expect_edited(k);
  EXPECT_TRUE(k.ContinuousReport);
  EXPECT_FALSE(k.KalmanFilter);
  EXPECT_EQ(Config::try_from(k).value(), key);
}

TYPED_TEST(KeypadConvert, ColourWordsHaveAFixedTopByteWhichReadersIgnore) {
  using Light = typename TypeParam::Light;
  using ConfigLight = typename TypeParam::ConfigLight;
  // Only this one light gets the word; the others keep their default.
  constexpr std::size_t i = TypeParam::kColourIndex;
  for (const ColourCase& c : TypeParam::colour_cases()) {
    EXPECT_EQ(TypeParam::color_of(c.word), c.colour);
    EXPECT_EQ(TypeParam::color_word(c.colour), c.written);
    Light d = Light::defaults();
    d.led_colors[i] = c.word;
    // In a template, `if constexpr` discards the branch not taken, so the 3-key record does not
    // need this field to compile.
    if constexpr (!TypeParam::kHasSideButton) d.high_speed_color = c.word;
    const ConfigLight l = ConfigLight::try_from(d).value();
    EXPECT_EQ(l.led_colors[i], c.colour);
    // Written from the converted record and not from `d`, so the top byte that came in cannot
    // simply be carried over.
    const Light back = Light::from(l);
    EXPECT_EQ(back.led_colors[i], c.written);
    if constexpr (!TypeParam::kHasSideButton) {
      EXPECT_EQ(l.high_speed_color, c.colour);
      EXPECT_EQ(back.high_speed_color, c.written);
    }
  }
}

// Pins the page-side defaults to literals, then converts them and compares the result with the
// device defaults. Changing a default on one side only therefore fails here.
TYPED_TEST(KeypadConvert, PageSideDefaultsAreTheConvertedDeviceDefaults) {
  using Config = typename TypeParam::Config;
  using ConfigLight = typename TypeParam::ConfigLight;
  const Config key = Config::defaults();
  for (std::size_t i = 0; i < TypeParam::kFirstCodes.size(); ++i) {
    // A fresh copy for each key. Assigning `key_data` replaces all six codes, and the five not
    // named become zero.
    KeyConfig want = TypeParam::kDefaultKey;
    want.key_data = {TypeParam::kFirstCodes[i]};
    EXPECT_EQ(key.keys[i], want);
  }
  EXPECT_EQ(key.jitters_elimination_time, TypeParam::kJitters);
  EXPECT_FALSE(key.continuous_report);
  EXPECT_TRUE(key.kalman_filter);
  if constexpr (TypeParam::kHasSideButton) {
    EXPECT_EQ(key.side_btn, (Codes6{KeyCode::Escape}));
  } else {
    EXPECT_TRUE(key.enable_hs);
  }
  EXPECT_EQ(TypeParam::Keyboard::from(key), TypeParam::Keyboard::defaults());

  const ConfigLight light = ConfigLight::defaults();
  for (const Rgb& c : light.led_colors) EXPECT_EQ(c, (Rgb{255, 255, 255}));
  EXPECT_EQ(light.lighting_mode, TypeParam::kLightingMode);
  EXPECT_EQ(light.max_brightness, 50);
  if constexpr (TypeParam::kHasSideButton) {
    EXPECT_EQ(light.sleep_time, 120);
  } else {
    EXPECT_EQ(light.lighting_mode_sleep, kestrin4k::config::LightingMode::Off);
    EXPECT_EQ(light.random_rain_chance, 400);
    EXPECT_EQ(light.increase_difficulty, 24);
    EXPECT_EQ(light.low_speed_color, (Rgb{255, 255, 255}));
    EXPECT_EQ(light.high_speed_color, (Rgb{255, 0, 0}));
  }
  EXPECT_EQ(TypeParam::Light::from(light), TypeParam::Light::defaults());
}

// The 4-key records only.

namespace cbor4k = kestrin4k::cbor;
namespace config4k = kestrin4k::config;

// Duplicates and codes below 4 are dropped, modifiers move to the front in ascending order, the
// other codes follow and zeros fill the six places. RGui, LCtrl, Z thus becomes 0xE0, 0xE7, 0x1D.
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
    config4k::Key key = config4k::Key::defaults();
    key.keys[2].key_data = c.page;
    const cbor4k::Keyboard k = cbor4k::Keyboard::from(key);
    EXPECT_EQ(k.KeyConfigs[2].KeyData, c.device);
    // Key 0 still has its default Z, which shows that the codes given to key 2 stay in their own
    // slot.
    EXPECT_EQ(k.KeyConfigs[0].KeyData, (Bytes6{0x1D, 0, 0, 0, 0, 0}));
  }
}

// The ordering is applied on the way in as well. 0xB0, 0x04, 0x00, 0x05, 0x04, 0xE2 loses the
// unknown byte, the zero in the middle and the second 0x04, and 0xE2 moves to the front, which
// gives LAlt, A, B.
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
    cbor4k::Keyboard k = cbor4k::Keyboard::defaults();
    k.KeyConfigs[1].KeyData = c.device;
    const auto key = config4k::Key::try_from(k);
    // An unknown byte costs only that one code; the record as a whole still converts.
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->keys[1].key_data, c.page);
  }
}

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
    cbor4k::Light d = cbor4k::Light::defaults();
    d.led_mode = c.mode;
    d.led_mode_sleep = c.sleep;
    // The copy serves to show that try_from() leaves the record it reads as it was, whether the
    // conversion works or fails.
    const cbor4k::Light before = d;
    const auto l = config4k::Light::try_from(d);
    EXPECT_EQ(d, before);
    if (c.error == nullptr) {
      ASSERT_TRUE(l.has_value()) << int(c.mode);
      EXPECT_EQ(static_cast<int>(l->lighting_mode), c.mode);
      EXPECT_EQ(static_cast<int>(l->lighting_mode_sleep), c.sleep);
    } else {
      // ASSERT, because the lines after it take the error out of the result, and that needs a
      // failed conversion.
      ASSERT_FALSE(l.has_value()) << int(c.mode);
      EXPECT_EQ(l.error().kind(), kestrin::error::ErrorKind::ConfigDataCheckFailed);
      EXPECT_EQ(l.error().to_string(), c.error);
    }
  }
}

// The 3-key records only.

namespace cbor3k = kestrin3k::cbor;
namespace config3k = kestrin3k::config;

// `back` differs from `page` where normalising changed something: A, LAlt goes out as 0xE2, 0x04
// and returns as LAlt, A.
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
  for (const Case& c : cases) {
    config3k::Key key = config3k::Key::defaults();
    // The same codes go to the side button and to key 1, so both are held to one rule.
    key.side_btn = c.page;
    key.keys[1].key_data = c.page;
    const cbor3k::Keyboard k = cbor3k::Keyboard::from(key);
    EXPECT_EQ(k.SideBtnKeyData, c.device);
    EXPECT_EQ(k.KeyConfigs[1].KeyData, c.device);
    const config3k::Key back = config3k::Key::try_from(k).value();
    EXPECT_EQ(back.side_btn, c.back);
    EXPECT_EQ(back.keys[1].key_data, c.back);
  }
  // A byte that is no key code is lost on the way back.
  cbor3k::Keyboard k = cbor3k::Keyboard::defaults();
  // 0xFC is dropped and 0x29 moves up, which leaves Escape in the first place.
  k.SideBtnKeyData = {0xFC, 0x29, 0, 0, 0, 0};
  EXPECT_EQ(config3k::Key::try_from(k).value().side_btn, (Codes6{KeyCode::Escape}));
}

TEST(Kestrin3kConvert, LightingModeAboveThreeFailsTheCheck) {
  // Runs through every value the byte can hold. The counter is an int because with a std::uint8_t
  // the condition `<= 255` would hold for ever.
  for (int mode = 0; mode <= 255; ++mode) {
    cbor3k::Light d = cbor3k::Light::defaults();
    d.led_mode = static_cast<std::uint8_t>(mode);
    const auto l = config3k::Light::try_from(d);
    if (mode <= 3) {
      ASSERT_TRUE(l.has_value()) << mode;
      EXPECT_EQ(static_cast<int>(l->lighting_mode), mode);
    } else {
      ASSERT_FALSE(l.has_value()) << mode;
      // Compares whole error values; the message text is checked once, for mode 4, after the loop.
      EXPECT_EQ(l.error(), kestrin::error::Error::config_data_check_failed("lighting_mode", mode));
    }
  }
  cbor3k::Light d = cbor3k::Light::defaults();
  d.led_mode = 4;
  EXPECT_EQ(config3k::Light::try_from(d).error().to_string(), "config_data_check_failed, key: lighting_mode, data: 4");
}

}  // namespace
