// The keyboard follows the one timing every driver shares.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "kestrin/timing.hpp"
#include "kestrin/utf8.hpp"
#include "tallowmir/link.hpp"

namespace {

using std::chrono::milliseconds;
namespace tm = tallowmir::tallowmir;

// The shared timing is process-wide, so the fixture copies it before each test body and puts it
// back in the destructor, which runs after a failed assertion too. Setting the keyboard's default
// writes that same shared value, so this one restore covers both tests.
struct SharedTiming : ::testing::Test {
  kestrin::timing::Timing before = kestrin::timing::default_timing();
  ~SharedTiming() override { kestrin::timing::set_default_timing(before); }
};

TEST_F(SharedTiming, KeyboardDriversStartWithTheSharedTiming) {
  // The order is report pause, reply limit, ping limit: 40 ends up in reply_timeout_ms and 7 in
  // ping_timeout_ms. A pause of 0 ms has no number on the keyboard side; it shows as an empty
  // pause function.
  kestrin::timing::set_default_timing({milliseconds(0), milliseconds(40), milliseconds(7)});
  tm::LinkTiming t = tm::default_link_timing();
  EXPECT_EQ(t.reply_timeout_ms, 40);
  EXPECT_EQ(t.ping_timeout_ms, 7);
  EXPECT_FALSE(t.pause);  // the pause switched off for the keypads is off for the keyboard too

  // Empty braces give the member defaults, 5000 ms and 1000 ms with a pause, whatever the values
  // set above.
  kestrin::timing::set_default_timing({});
  t = tm::default_link_timing();
  EXPECT_EQ(t.reply_timeout_ms, 5000);
  EXPECT_EQ(t.ping_timeout_ms, 1000);
  EXPECT_TRUE(t.pause);
}

TEST_F(SharedTiming, KeyboardSettingIsTheSharedSetting) {
  tm::LinkTiming fast;
  fast.reply_timeout_ms = 200;
  fast.ping_timeout_ms = 30;
  // The reverse mapping: an empty pause function must come out as a report pause of 0 ms in the
  // shared value.
  fast.pause = nullptr;
  tm::set_default_link_timing(fast);
  EXPECT_EQ(kestrin::timing::default_timing(),
            (kestrin::timing::Timing{milliseconds(0), milliseconds(200), milliseconds(30)}));
}

}  // namespace

namespace {

// One UTF-8 check and one error text for every driver.
TEST(KeyboardTexts, Utf8ErrorsAreThoseOfEveryDriver) {
  // The length in the error depends on where a sequence breaks. E4 B8 is a good start of three
  // bytes, so a following 'a' makes both bytes invalid, while the end of the input makes the same
  // two bytes incomplete.
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* error;  // nullptr: valid
  } cases[] = {
      {{'o', 'k'}, nullptr},
      {{0xE4, 0xB8, 0xAD}, nullptr},
      {{'a', 0xFF}, "invalid utf-8 sequence of 1 bytes from index 1"},
      {{0xC0, 0xAF}, "invalid utf-8 sequence of 1 bytes from index 0"},             // overlong
      {{'x', 0xED, 0xA0, 0x80}, "invalid utf-8 sequence of 1 bytes from index 1"},  // surrogate
      {{0xE4, 0xB8, 'a'}, "invalid utf-8 sequence of 2 bytes from index 0"},
      {{'a', 'b', 0xE4, 0xB8}, "incomplete utf-8 byte sequence from index 2"},
  };
  for (const auto& c : cases) {
    const auto text = tm::utf8_text(c.bytes);
    if (!c.error) {
      ASSERT_TRUE(text);
      EXPECT_EQ(*text, std::string(c.bytes.begin(), c.bytes.end()));
      continue;
    }
    ASSERT_FALSE(text) << c.error;
    EXPECT_EQ(text.error().to_string(), c.error);
    // Besides the literal text, the result is compared with the shared validator's, so a separate
    // check in the driver could not drift from it unnoticed.
    EXPECT_EQ(text.error().to_string(), kestrin::utf8::error_text(kestrin::utf8::validate(c.bytes)));
  }
}

}  // namespace
