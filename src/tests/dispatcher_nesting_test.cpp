// The nesting check on raw message texts.

#include <gtest/gtest.h>

#include <string>

#include "dispatcher/nesting.hpp"

namespace {

using kestrin_configurator::dispatcher::kMaxMessageNesting;
using kestrin_configurator::dispatcher::within_nesting_limit;

std::string nested(std::size_t levels, char open = '[', char close = ']') {
  return std::string(levels, open) + std::string(levels, close);
}

TEST(DispatcherNesting, CountsOnlyBracketsOutsideStrings) {
  const std::string at_limit = nested(kMaxMessageNesting);
  const std::string over = nested(kMaxMessageNesting + 1);
  const std::string brackets_in_text = "\"" + std::string(50000, '[') + "\"";
  struct Case {
    std::string text;
    bool within;
  } cases[] = {
      {"", true},
      {"{}", true},
      {"not json at all", true},
      {at_limit, true},
      {over, false},
      {nested(kMaxMessageNesting + 1, '{', '}'), false},
      {nested(50000), false},
      {"{\"cmd\":\"x\",\"args\":{\"x\":" + nested(50000) + "}}", false},
      // Brackets inside strings, escaped quotes and escaped backslashes included, do not count.
      {"{\"a\":" + brackets_in_text + "}", true},
      {"[\"\\\"" + std::string(50000, '[') + "\"]", true},
      {"[\"\\\\\"" + over + "]", false},
      {"[\"\\u005b\"]", true},
      // Closing brackets beyond the opening ones do not buy depth.
      {std::string(500, ']') + over, false},
      // Siblings do not add up: depth counts, not brackets.
      {"[" + std::string(kMaxMessageNesting, ' ') + "[],[],[]" + "]", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(within_nesting_limit(c.text), c.within) << c.text.substr(0, 80);
  }
}

TEST(DispatcherNesting, LimitLeavesRoomForEveryRecordTheReadersAccept) {
  EXPECT_EQ(kMaxMessageNesting, kestrin::record::kMaxTextNesting + 2);
}

}  // namespace
