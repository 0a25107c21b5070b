/*
 * Checks the text conversion against fixed UTF-8 bytes, then runs the real hidapi bus without
 * needing a device attached.
 */
#include <gtest/gtest.h>

#include "hid/hidapi_bus.hpp"

// The cases cover all four encoded lengths, and keep null (absent) apart from empty. The surrogate
// after a valid letter shows that no partial text is returned.
TEST(WideToUtf8, ConvertsUtf32AndRefusesInvalidCodePoints) {
  const struct {
    const wchar_t* wide;
    std::optional<std::string> utf8;
  } cases[] = {
      {nullptr, std::nullopt},
      {L"", std::string("")},
      {L"Kestrin", std::string("Kestrin")},
      {L"\u00e9", std::string("\xc3\xa9")},
      {L"\u8fde\u63a5", std::string("\xe8\xbf\x9e\xe6\x8e\xa5")},
      {L"\U0001F600", std::string("\xf0\x9f\x98\x80")},
      {L"a\xD800", std::nullopt},
      {L"\x110000", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hid::wide_to_utf8(c.wide), c.utf8);
  }
}

TEST(HidapiBus, EnumeratesAndReportsAFailedOpenAsText) {
  auto bus = hid::HidapiBus::create();
  ASSERT_TRUE(bus) << bus.error();
  // Whatever is attached here (usually nothing), enumeration succeeds with owned records.
  auto list = (*bus)->enumerate();
  // Stops here on failure, because the loop below dereferences the list.
  ASSERT_TRUE(list) << list.error();
  for (const auto& record : *list) EXPECT_FALSE(record.path.empty());

  auto opened = (*bus)->open_path("/nonexistent/hidraw-for-test");
  ASSERT_FALSE(opened);
  EXPECT_FALSE(opened.error().empty());
  // Passes a serial, so the UTF-8 to wide conversion runs as well.
  auto by_ids = (*bus)->open(0x5D3E, 0xFFFF, std::string("no such serial"));
  EXPECT_FALSE(by_ids);
}
