/*
 * Checks that a Result holds either a value or an error, that the try macro passes an error on,
 * and that a source location names its caller. Two small helpers supply the successes and
 * failures.
 */
#include "kestrin/result.hpp"
#include "kestrin/source_location.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

enum class Fault { Bad, Worse };

kestrin::Result<int, Fault> half(int v) {
  // Comparing with 0 also catches negative odd numbers, since -3 % 2 is -1.
  if (v % 2 != 0) return kestrin::Err(Fault::Bad);
  return v / 2;
}

kestrin::Result<void, Fault> both_even(int a, int b) {
  // An error returns from both_even at once, so the second call runs only if the first succeeded.
  KESTRIN_TRY_VOID(half(a));
  KESTRIN_TRY_VOID(half(b));
  return kestrin::Ok{};
}

TEST(Result, ValueAndErrorAlternatives) {
  auto ok = half(8);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, 4);
  EXPECT_EQ(ok.value_or(-1), 4);

  auto bad = half(3);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), Fault::Bad);
  EXPECT_EQ(bad.value_or(-1), -1);
  EXPECT_THROW((void)bad.value(), kestrin::BadResultAccess);
  EXPECT_THROW((void)ok.error(), kestrin::BadResultAccess);
}

TEST(Result, VoidResultAndTryPropagateTheFirstError) {
  EXPECT_TRUE(both_even(2, 4));
  auto r = both_even(2, 5);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Fault::Bad);
}

TEST(Result, MoveOnlyValues) {
  kestrin::Result<std::unique_ptr<int>, std::string> r = std::make_unique<int>(7);
  ASSERT_TRUE(r);
  // A unique_ptr cannot be copied, so the value has to be moved out of the result.
  auto p = std::move(r).value();
  EXPECT_EQ(*p, 7);
  kestrin::Result<std::unique_ptr<int>, std::string> e = kestrin::Err(std::string("gone"));
  EXPECT_EQ(e.error(), "gone");
}

// The default argument is evaluated at the call, so it records the caller's line and not this one.
[[maybe_unused]] kestrin::SourceLocation where(kestrin::SourceLocation at = kestrin::SourceLocation::current()) {
  return at;
}

TEST(SourceLocation, CapturesTheCallersPlace) {
  // The call has to stay on the very next line, or the + 1 no longer matches.
  const auto line = __LINE__ + 1;
  auto at = where();
  EXPECT_EQ(at.line, static_cast<std::uint32_t>(line));
  EXPECT_NE(std::string(at.file).find("result_test.cpp"), std::string::npos);
  EXPECT_GT(at.column, 0u);
  // Searching backwards for the second-last colon keeps colons in the path out of the comparison.
  EXPECT_EQ(at.to_string().substr(at.to_string().rfind(':', at.to_string().rfind(':') - 1) + 1),
            std::to_string(line) + ":" + std::to_string(at.column));
}

}  // namespace
