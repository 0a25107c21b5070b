// The 3-key device records' CBOR bytes, their decoding and their debug text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kestrin3k/cbor.hpp"
#include "kestrin3k/config.hpp"
#include "keypad_test_helpers.hpp"

namespace {

using kestrin3k::cbor::Keyboard;
using kestrin3k::cbor::Light;
using keypad_test::hex;
using keypad_test::patched;
using Bytes = std::vector<std::uint8_t>;

// The default key record: three key maps (Z, X, C), the side button (Escape), three switches.
const std::string kDefaultKeyboard =
    "A5 62 6B 73 83"
    " A4 62 70 70 0A 62 72 70 0A 62 64 7A 14 62 6B 64 86 18 1D 00 00 00 00 00"
    " A4 62 70 70 0A 62 72 70 0A 62 64 7A 14 62 6B 64 86 18 1B 00 00 00 00 00"
    " A4 62 70 70 0A 62 72 70 0A 62 64 7A 14 62 6B 64 86 06 00 00 00 00 00"
    " 63 73 62 64 86 18 29 00 00 00 00 00"
    " 63 6A 65 74 0F 62 63 72 F4 62 6B 66 F5";

// The default light record: three white colour words with a full top byte.
const std::string kDefaultLight =
    "A4 61 63 83 1A FF FF FF FF 1A FF FF FF FF 1A FF FF FF FF"
    " 62 6B 6D 03 62 6D 62 18 32 62 73 74 18 78";

// Compares whole byte strings, so a change in field order, short key or integer width shows up
// even when encoding and decoding still agree with each other.
TEST(Kestrin3kCbor, DefaultRecordsEncodeByteForByteAndDecodeBack) {
  const Bytes key = hex(kDefaultKeyboard);
  const Bytes light = hex(kDefaultLight);
  // The key maps take 24, 24 and 23 bytes: Z (29) and X (27) need the 0x18 prefix, while C (6) is
  // below 24 and fits in one byte. With 5 bytes before them, 12 for the side button and 13 for the
  // switches, that makes 101.
  ASSERT_EQ(key.size(), 101u);
  ASSERT_EQ(light.size(), 33u);
  EXPECT_EQ(Keyboard::defaults().to_cbor(), key);
  EXPECT_EQ(Light::defaults().to_cbor(), light);

  const auto k = Keyboard::from_cbor(key);
  // Stops the test here on failure, since the next line dereferences the result.
  ASSERT_TRUE(k.has_value()) << k.error();
  EXPECT_EQ(*k, Keyboard::defaults());
  const auto l = Light::from_cbor(light);
  ASSERT_TRUE(l.has_value()) << l.error();
  EXPECT_EQ(*l, Light::defaults());

  // In its packet the light record is followed by zero padding; decoding stops at the map's end.
  Bytes padded = light;
  // Adds 29 zeros to the 33-byte record, reaching the smallest payload of an upload.
  padded.resize(62, 0);
  EXPECT_EQ(Light::from_cbor(padded).value(), Light::defaults());
}

// Black beside white shows that the top byte stays 0xFF whatever the colour is.
TEST(Kestrin3kCbor, WhiteIsSentAsAFullColourWord) {
  kestrin3k::config::Light page = kestrin3k::config::Light::defaults();
  page.led_colors[0] = {255, 255, 255};
  page.led_colors[1] = {0, 0, 0};
  const Bytes bytes = Light::from(page).to_cbor();
  const Bytes start = hex("A4 61 63 83 1A FF FF FF FF 1A FF 00 00 00");
  // Keeps the iterator range below inside the buffer. The expected start covers 14 bytes, up to
  // the end of the second colour word.
  ASSERT_GE(bytes.size(), start.size());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(start.size())), start);
}

// Removing or adding a field also changes the map header, A5 to A4 or A6, so the outcome depends
// on the field and not on a wrong count. The byte string case writes the six codes after 0x46,
// where 0x29 needs no prefix. The array case raises only the announced count to four, with three
// key maps following.
TEST(Kestrin3kCbor, DecodingRules) {
  struct Case {
    const char* what;
    std::string bytes;
    bool decodes;
  } cases[] = {
      {"missing sbd", patched(patched(kDefaultKeyboard, "63 73 62 64 86 18 29 00 00 00 00 00", ""), "A5", "A4"), false},
      {"extra ehs skipped", patched(patched(kDefaultKeyboard, "62 63 72 F4", "62 63 72 F4 63 65 68 73 F5"), "A5", "A6"),
       true},
      {"side button as byte string", patched(kDefaultKeyboard, "86 18 29 00 00 00 00 00", "46 29 00 00 00 00 00"),
       true},
      {"three keys where four are sent", patched(kDefaultKeyboard, "A5 62 6B 73 83", "A5 62 6B 73 84"), false},
      {"tagged record", "C0 " + kDefaultKeyboard, true},
  };
  for (const Case& c : cases) {
    const auto k = Keyboard::from_cbor(hex(c.bytes));
    EXPECT_EQ(k.has_value(), c.decodes) << c.what;
    if (k.has_value()) {
      // Equality shows that the skipped field, the byte string and the tag leave no trace in the
      // decoded record.
      EXPECT_EQ(*k, Keyboard::defaults()) << c.what;
    }
  }
}

// Decoding takes any mode that fits the field; the range is checked in the conversion to the page
// side. A stored mode of 4 can therefore still be read and printed as a device record.
TEST(Kestrin3kCbor, LightModeFourDecodesButFailsTheConversion) {
  const auto l = Light::from_cbor(hex(patched(kDefaultLight, "62 6B 6D 03", "62 6B 6D 04")));
  ASSERT_TRUE(l.has_value()) << l.error();
  EXPECT_EQ(l->led_mode, 4);
  const auto page = kestrin3k::config::Light::try_from(*l);
  ASSERT_FALSE(page.has_value());
  // The error names the page-side field, lighting_mode, and not the device's led_mode.
  EXPECT_EQ(page.error().to_string(), "config_data_check_failed, key: lighting_mode, data: 4");
}

// The text uses the member names where CBOR uses the short keys, and prints numbers in decimal, so
// white appears as 4294967295.
TEST(Kestrin3kCbor, DebugText) {
  EXPECT_EQ(Light::defaults().debug_text(),
            "Light { led_colors: [4294967295, 4294967295, 4294967295], led_mode: 3, "
            "max_brightness: 50, sleep_time: 120 }");
  EXPECT_EQ(Keyboard::defaults().debug_text(),
            "Keyboard { KeyConfigs: ["
            "KeyRTConfig { PressPercentage: 10, ReleasePercentage: 10, DeadZone: 20, KeyData: [29, 0, 0, 0, 0, 0] }, "
            "KeyRTConfig { PressPercentage: 10, ReleasePercentage: 10, DeadZone: 20, KeyData: [27, 0, 0, 0, 0, 0] }, "
            "KeyRTConfig { PressPercentage: 10, ReleasePercentage: 10, DeadZone: 20, KeyData: [6, 0, 0, 0, 0, 0] }], "
            "SideBtnKeyData: [41, 0, 0, 0, 0, 0], "
            "JittersEliminationTime: 15, ContinuousReport: false, KalmanFilter: true }");
}

}  // namespace
