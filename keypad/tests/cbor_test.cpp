// Both keypad families' device records: their CBOR bytes, their decoding and their debug
// text. The cases both families share are one typed suite over a traits struct per family;
// the cases of one family's records stay tests of that family.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kestrin3k/cbor.hpp"
#include "kestrin3k/config.hpp"
#include "kestrin4k/cbor.hpp"
#include "keypad_test_helpers.hpp"

namespace {

using keypad_test::hex;
using keypad_test::patched;
using Bytes = std::vector<std::uint8_t>;

// One key record decoding case: the record's hex text and whether it decodes (to the
// default record).
struct DecodeCase {
  // Printed when the case fails, as the cases run in one loop.
  const char* what;
  std::string bytes;
  // When true, the bytes must also yield exactly the default record, so such a case may change the
  // encoding but not a value.
  bool decodes;
};

struct Cbor4k {
  using Keyboard = kestrin4k::cbor::Keyboard;
  using Light = kestrin4k::cbor::Light;

  // The default key record: five entries; "ks" with four key maps (Z, X, C, V).
  static inline const std::string kDefaultKeyboard =
      "A5 62 6B 73 84"
      " A4 62 70 70 08 62 72 70 08 62 64 7A 0F 62 6B 64 86 18 1D 00 00 00 00 00"
      " A4 62 70 70 08 62 72 70 08 62 64 7A 0F 62 6B 64 86 18 1B 00 00 00 00 00"
      " A4 62 70 70 08 62 72 70 08 62 64 7A 0F 62 6B 64 86 06 00 00 00 00 00"
      " A4 62 70 70 08 62 72 70 08 62 64 7A 0F 62 6B 64 86 18 19 00 00 00 00 00"
      " 63 6A 65 74 18 78 62 63 72 F4 62 6B 66 F5 63 65 68 73 F5";

  // The default light record: 24 entries, so a two-byte map header.
  static inline const std::string kDefaultLight =
      "B8 18 61 63 84 1A 00 FF FF FF 1A 00 FF FF FF 1A 00 FF FF FF 1A 00 FF FF FF"
      " 62 6B 6D 07 63 6B 6D 73 00 62 6D 62 18 32 62 73 74 18 78 63 72 66 73 18 64"
      " 63 63 63 72 01 62 66 64 F5 62 72 73 02 62 62 73 08 63 61 6B 74 19 01 F4"
      " 63 69 6B 74 00 63 62 63 73 03 63 72 64 73 02 63 72 72 63 19 01 90"
      " 63 74 67 73 0A 63 6C 66 74 18 32 63 63 77 70 F5 63 72 63 6D F4"
      " 64 73 6C 6D 73 02 62 61 73 18 50 62 69 64 18 18"
      " 63 6C 73 63 1A 00 FF FF FF 63 68 73 63 1A 00 FF 00 00";

  // 5 bytes open the map and the array, the four keys take 24 + 24 + 23 + 24, and the four
  // remaining entries take 19. The third key is a byte shorter because its code 6 fits in the
  // initial byte, while numbers from 24 up need the prefix 18.
  static constexpr std::size_t kKeySize = 119;
  static constexpr std::size_t kLightSize = 151;
  // Whether the light record travels zero-padded in its packet.
  static constexpr bool kPaddedLight = false;

  // Each case edits the default record's hex text. Where an entry is added or removed, the map
  // header changes with it (A5 is five entries, A6 six, A4 four); otherwise the case would test a
  // wrong entry count instead of the rule it names.
  static std::vector<DecodeCase> decode_cases() {
    const std::string& k = kDefaultKeyboard;
    // The number cases sit just outside a field's range: 19 01 00 is 256 for an 8-bit field, 1A 00
    // 01 00 00 is 65536 for a 16-bit one, and 20 is -1. By contrast 19 00 78 is merely a longer
    // form of 120 and is accepted. BF opens a map of open length that FF closes. Key data needs at
    // least six elements, and a seventh is dropped.
    return {
        {"extra key skipped whole", patched(patched(k, "62 63 72 F4", "62 63 72 F4 62 7A 7A 82 01 02"), "A5", "A6"),
         true},
        {"missing ehs", patched(patched(k, "63 65 68 73 F5", ""), "A5", "A4"), false},
        {"jet twice", patched(patched(k, "63 6A 65 74 18 78", "63 6A 65 74 18 78 63 6A 65 74 18 78"), "A5", "A6"),
         false},
        {"upper-case key is unknown, pp missing", patched(k, "62 70 70", "62 50 50"), false},
        {"bool as integer", patched(k, "62 6B 66 F5", "62 6B 66 01"), false},
        {"two-byte form of 120", patched(k, "63 6A 65 74 18 78", "63 6A 65 74 19 00 78"), true},
        {"pp 256", patched(k, "62 70 70 08", "62 70 70 19 01 00"), false},
        {"jet 65536", patched(k, "63 6A 65 74 18 78", "63 6A 65 74 1A 00 01 00 00"), false},
        {"negative dead zone", patched(k, "62 64 7A 0F", "62 64 7A 20"), false},
        {"indefinite map", patched(k, "A5", "BF") + " FF", true},
        {"byte string keys", patched(patched(k, "62 6B 73", "42 6B 73"), "63 6A 65 74", "43 6A 65 74"), true},
        {"trailing zero bytes", k + " 00 00 00 00", true},
        {"empty payload", "", false},
        {"cut short", k.substr(0, k.size() - 3), false},
        {"not a map", "84 01 02 03 04", false},
        {"key data as byte string", patched(k, "86 18 1D 00 00 00 00 00", "46 1D 00 00 00 00 00"), true},
        {"key data with a seventh element", patched(k, "86 18 1D 00 00 00 00 00", "87 18 1D 00 00 00 00 00 00"), true},
        {"key data as a longer byte string", patched(k, "86 18 1D 00 00 00 00 00", "47 1D 00 00 00 00 00 00"), true},
        {"key data too short", patched(k, "86 18 1D 00 00 00 00 00", "85 18 1D 00 00 00 00"), false},
    };
  }

  // Numbers appear in decimal, so key code 0x1D from the bytes above reads 29 here. The names are
  // the record's member names, not the short CBOR keys.
  static constexpr const char* kKeyboardText =
      "Keyboard { KeyConfigs: ["
      "KeyRTConfig { PressPercentage: 8, ReleasePercentage: 8, DeadZone: 15, KeyData: [29, 0, 0, 0, 0, 0] }, "
      "KeyRTConfig { PressPercentage: 8, ReleasePercentage: 8, DeadZone: 15, KeyData: [27, 0, 0, 0, 0, 0] }, "
      "KeyRTConfig { PressPercentage: 8, ReleasePercentage: 8, DeadZone: 15, KeyData: [6, 0, 0, 0, 0, 0] }, "
      "KeyRTConfig { PressPercentage: 8, ReleasePercentage: 8, DeadZone: 15, KeyData: [25, 0, 0, 0, 0, 0] }], "
      "JittersEliminationTime: 120, ContinuousReport: false, KalmanFilter: true, EnableHS: true }";
  // Colour words are printed as plain decimal numbers: 16777215 is 0x00FFFFFF and 16711680 is
  // 0x00FF0000.
  static constexpr const char* kLightText =
      "Light { led_colors: [16777215, 16777215, 16777215, 16777215], led_mode: 7, "
      "led_mode_sleep: 0, max_brightness: 50, sleep_time: 120, rainbow_flow_speed: 100, "
      "color_change_rate: 1, is_flow_delay: true, rainbow_speed: 2, breathing_speed: 8, "
      "max_keep_time: 500, min_keep_time: 0, breaths_before_color_switch: 3, "
      "rain_drop_speed: 2, random_rain_chance: 400, tap_to_glow_speed: 10, "
      "max_lum_freeze_time: 50, change_color_when_pressed: true, random_color_mode: false, "
      "speed_light_mode_speed: 2, attenuation_speed: 80, increase_difficulty: 24, "
      "low_speed_color: 16777215, high_speed_color: 16711680 }";
};

// Must offer the same member names as Cbor4k, because the typed tests reach both through
// TypeParam.
struct Cbor3k {
  using Keyboard = kestrin3k::cbor::Keyboard;
  using Light = kestrin3k::cbor::Light;

  // The default key record: three key maps (Z, X, C), the side button (Escape), three switches.
  static inline const std::string kDefaultKeyboard =
      "A5 62 6B 73 83"
      " A4 62 70 70 0A 62 72 70 0A 62 64 7A 14 62 6B 64 86 18 1D 00 00 00 00 00"
      " A4 62 70 70 0A 62 72 70 0A 62 64 7A 14 62 6B 64 86 18 1B 00 00 00 00 00"
      " A4 62 70 70 0A 62 72 70 0A 62 64 7A 14 62 6B 64 86 06 00 00 00 00 00"
      " 63 73 62 64 86 18 29 00 00 00 00 00"
      " 63 6A 65 74 0F 62 63 72 F4 62 6B 66 F5";

  // The default light record: three white colour words with a full top byte.
  static inline const std::string kDefaultLight =
      "A4 61 63 83 1A FF FF FF FF 1A FF FF FF FF 1A FF FF FF FF"
      " 62 6B 6D 03 62 6D 62 18 32 62 73 74 18 78";

  // 5 bytes of opening, 24 + 24 + 23 for the keys, 12 for the side button and 13 for the last
  // three entries.
  static constexpr std::size_t kKeySize = 101;
  static constexpr std::size_t kLightSize = 33;
  static constexpr bool kPaddedLight = true;

  // These cases cover what differs in this family: "sbd" is required, and "ehs", which the 4-key
  // record needs, is an unknown key to be skipped. With the array header raised to 84, the decoder
  // meets the text "sbd" where it expects a fourth key map, so decoding fails. The tag C0 in front
  // of the record is passed over.
  static std::vector<DecodeCase> decode_cases() {
    const std::string& k = kDefaultKeyboard;
    return {
        {"missing sbd", patched(patched(k, "63 73 62 64 86 18 29 00 00 00 00 00", ""), "A5", "A4"), false},
        {"extra ehs skipped", patched(patched(k, "62 63 72 F4", "62 63 72 F4 63 65 68 73 F5"), "A5", "A6"), true},
        {"side button as byte string", patched(k, "86 18 29 00 00 00 00 00", "46 29 00 00 00 00 00"), true},
        {"three keys where four are sent", patched(k, "A5 62 6B 73 83", "A5 62 6B 73 84"), false},
        {"tagged record", "C0 " + k, true},
    };
  }

  static constexpr const char* kKeyboardText =
      "Keyboard { KeyConfigs: ["
      "KeyRTConfig { PressPercentage: 10, ReleasePercentage: 10, DeadZone: 20, KeyData: [29, 0, 0, 0, 0, 0] }, "
      "KeyRTConfig { PressPercentage: 10, ReleasePercentage: 10, DeadZone: 20, KeyData: [27, 0, 0, 0, 0, 0] }, "
      "KeyRTConfig { PressPercentage: 10, ReleasePercentage: 10, DeadZone: 20, KeyData: [6, 0, 0, 0, 0, 0] }], "
      "SideBtnKeyData: [41, 0, 0, 0, 0, 0], "
      "JittersEliminationTime: 15, ContinuousReport: false, KalmanFilter: true }";
  // 4294967295 is 0xFFFFFFFF: white with the top byte set, where the 4-key text shows 16777215.
  static constexpr const char* kLightText =
      "Light { led_colors: [4294967295, 4294967295, 4294967295], led_mode: 3, "
      "max_brightness: 50, sleep_time: 120 }";
};

// Gives the typed tests readable family names in place of type indexes. Any type other than Cbor4k
// is called Kestrin3k, so another family would need its own branch.
struct FamilyName {
  template <typename T>
  static std::string GetName(int) {
    return std::is_same_v<T, Cbor4k> ? "Kestrin4k" : "Kestrin3k";
  }
};

template <typename T>
class KeypadCbor : public ::testing::Test {};
using Families = ::testing::Types<Cbor4k, Cbor3k>;
// Every TYPED_TEST of this suite runs once per type in Families.
TYPED_TEST_SUITE(KeypadCbor, Families, FamilyName);

TYPED_TEST(KeypadCbor, DefaultRecordsEncodeByteForByteAndDecodeBack) {
  using Keyboard = typename TypeParam::Keyboard;
  using Light = typename TypeParam::Light;
  const Bytes key = hex(TypeParam::kDefaultKeyboard);
  const Bytes light = hex(TypeParam::kDefaultLight);
  // The sizes are checked first, so a slip in the hex text shows up as a wrong length before any
  // encoder is compared with it.
  ASSERT_EQ(key.size(), TypeParam::kKeySize);
  ASSERT_EQ(light.size(), TypeParam::kLightSize);
  EXPECT_EQ(Keyboard::defaults().to_cbor(), key);
  EXPECT_EQ(Light::defaults().to_cbor(), light);

  const auto k = Keyboard::from_cbor(key);
  // Must stop the test on failure, since the next line dereferences the result.
  ASSERT_TRUE(k.has_value()) << k.error();
  EXPECT_EQ(*k, Keyboard::defaults());
  const auto l = Light::from_cbor(light);
  ASSERT_TRUE(l.has_value()) << l.error();
  EXPECT_EQ(*l, Light::defaults());

  if constexpr (TypeParam::kPaddedLight) {
    // In its packet the light record is followed by zero padding; decoding stops at the map's end.
    Bytes padded = light;
    // Grows the 33-byte record to 62 bytes, adding 29 zeros.
    padded.resize(62, 0);
    EXPECT_EQ(Light::from_cbor(padded).value(), Light::defaults());
  }
}

TYPED_TEST(KeypadCbor, KeyRecordDecodingRules) {
  using Keyboard = typename TypeParam::Keyboard;
  for (const DecodeCase& c : TypeParam::decode_cases()) {
    const auto k = Keyboard::from_cbor(hex(c.bytes));
    EXPECT_EQ(k.has_value(), c.decodes) << c.what;
    // A plain condition rather than an assertion, so one failing case does not keep the later ones
    // from running.
    if (k.has_value()) {
      EXPECT_EQ(*k, Keyboard::defaults()) << c.what;
    }
  }
}

TYPED_TEST(KeypadCbor, DebugText) {
  EXPECT_EQ(TypeParam::Keyboard::defaults().debug_text(), TypeParam::kKeyboardText);
  EXPECT_EQ(TypeParam::Light::defaults().debug_text(), TypeParam::kLightText);
}

// The 4-key records only.

TEST(Kestrin4kCbor, NonDefaultRecordsRoundTrip) {
  using kestrin4k::cbor::Keyboard;
  using kestrin4k::cbor::Light;
  Keyboard k = Keyboard::defaults();
  // The values sit at the edges of the CBOR integer forms: 0 fits in the initial byte, 24 is the
  // first to need a following byte, and 255 is the last that one byte can hold.
  k.KeyConfigs[3] = {255, 0, 24, {0xE0, 0xE7, 0xFB, 0x04, 0, 0}};
  k.JittersEliminationTime = 65535;
  k.ContinuousReport = true;
  k.EnableHS = false;
  EXPECT_EQ(Keyboard::from_cbor(k.to_cbor()).value(), k);

  Light l = Light::defaults();
  // The colours run from the one-byte form (0 and 0x10) to the largest 32-bit word. The top byte
  // survives here because CBOR carries the whole word; only the conversion to a page-side colour
  // ignores it.
  l.led_colors = {0, 0x10, 0xFF, 0xFFFFFFFF};
  // The device record holds the mode as a plain number, so the CBOR round trip does not check it
  // against the listed modes.
  l.led_mode = 255;
  // 256 is the first value that needs two following bytes, and 65535 below is the last that fits
  // in them.
  l.sleep_time = 256;
  l.attenuation_speed = 65535;
  EXPECT_EQ(Light::from_cbor(l.to_cbor()).value(), l);
}

TEST(Kestrin4kCbor, ColourWordsUseTheShortestIntegerForm) {
  kestrin4k::cbor::Light l = kestrin4k::cbor::Light::defaults();
  // One colour for each form: 0x10 is the single byte 10, 0xFF becomes 18 FF, 0xFF00 becomes 19 FF
  // 00, and 0xFFFFFF needs 1A with four bytes.
  l.led_colors = {0x000010, 0x0000FF, 0x00FF00, 0x00FFFFFF};
  const Bytes bytes = l.to_cbor();
  // Includes the next key, "km", to show that the array ends right after the fourth colour.
  const Bytes start = hex("B8 18 61 63 84 10 18 FF 19 FF 00 1A 00 FF FF FF 62 6B 6D");
  // Without this the iterator range below could run past the end of a short result.
  ASSERT_GE(bytes.size(), start.size());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(start.size())), start);
}

// The 3-key records only.

TEST(Kestrin3kCbor, WhiteIsSentAsAFullColourWord) {
  kestrin3k::config::Light page = kestrin3k::config::Light::defaults();
  // White becomes 0xFF000000 | 0xFFFFFF = 0xFFFFFFFF. Black becomes 0xFF000000, which still takes
  // the five-byte form because of its top byte.
  page.led_colors[0] = {255, 255, 255};
  page.led_colors[1] = {0, 0, 0};
  const Bytes bytes = kestrin3k::cbor::Light::from(page).to_cbor();
  const Bytes start = hex("A4 61 63 83 1A FF FF FF FF 1A FF 00 00 00");
  ASSERT_GE(bytes.size(), start.size());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(start.size())), start);
}

// Decoding accepts any number that fits the field; the list of modes is consulted only when the
// device record is converted to the page side.
TEST(Kestrin3kCbor, LightModeFourDecodesButFailsTheConversion) {
  const auto l = kestrin3k::cbor::Light::from_cbor(hex(patched(Cbor3k::kDefaultLight, "62 6B 6D 03", "62 6B 6D 04")));
  ASSERT_TRUE(l.has_value()) << l.error();
  EXPECT_EQ(l->led_mode, 4);
  const auto page = kestrin3k::config::Light::try_from(*l);
  ASSERT_FALSE(page.has_value());
  // The message carries the page-side name lighting_mode, not led_mode, because the copy reports
  // the name of the field it writes to.
  EXPECT_EQ(page.error().to_string(), "config_data_check_failed, key: lighting_mode, data: 4");
}

}  // namespace
