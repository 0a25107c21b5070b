#include "utils/compare_version.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <utility>
#include <vector>

#include "utils/newest_first.hpp"

namespace {

using kestrin_configurator::utils::compare_version;
using kestrin_configurator::utils::sort_newest_first;

constexpr auto kLess = std::strong_ordering::less;
constexpr auto kEqual = std::strong_ordering::equal;
constexpr auto kGreater = std::strong_ordering::greater;

TEST(CompareVersion, Table) {
  struct Case {
    const char* a;
    const char* b;
    std::strong_ordering want;
  };
  const Case cases[] = {
      {"1.0.3", "1.0.3", kEqual},
      {"1.0.3", "1.0.4", kLess},
      {"1.0.4", "1.0.3", kGreater},
      {"1.0.3", "1.0.3.1", kLess},
      {"1.0.3", "1.1", kLess},
      {"1.0.3", "1.0", kGreater},
      {"1.0", "1.0.0", kEqual},
      {"1.0.0.0", "1", kEqual},
      {"01.2", "1.2", kEqual},
      {"1.10", "1.9", kGreater},
      {"1.9", "1.10", kLess},
      {"0", "0.0.1", kLess},
      {"18446744073709551615", "18446744073709551614", kGreater},
      // Not of the pattern: equal to everything.
      {"1.0.4-beta", "2.0", kEqual},
      {"2.0", "1.0.4-beta", kEqual},
      {"v1.2", "1.0", kEqual},
      {"", "1.0", kEqual},
      {"1.0", "", kEqual},
      {".1", "0.2", kEqual},
      {"1.", "0.2", kEqual},
      {"1..2", "0.2", kEqual},
      {"+1", "0", kEqual},
      {"-1", "0", kEqual},
      {" 1", "0", kEqual},
      {"1 ", "0", kEqual},
      {"1.0\n", "0", kEqual},
      {"1,0", "0", kEqual},
      {"abc", "def", kEqual},
      // A group above the 64-bit range: equal, like a malformed text.
      {"18446744073709551616", "1", kEqual},
      {"1.1234567890123456789012345", "1.0", kEqual},
      // Digits of another script (Arabic-Indic two): not read as a number.
      {"\xd9\xa2.0", "1.0", kEqual},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare_version(c.a, c.b), c.want) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
}

// Entries are (version, tag) so that stability can be seen.
using Entry = std::pair<std::string, int>;

std::vector<Entry> sorted(std::vector<Entry> v) {
  sort_newest_first(v, [](const Entry& e) -> const std::string& { return e.first; });
  return v;
}

TEST(SortNewestFirst, ShortLists) {
  struct Case {
    std::vector<Entry> in;
    std::vector<Entry> want;
  };
  const Case cases[] = {
      {{}, {}},
      {{{"1.0", 0}}, {{"1.0", 0}}},
      {{{"1.0.2", 0}, {"1.1.0", 1}, {"1.0.10", 2}}, {{"1.1.0", 1}, {"1.0.10", 2}, {"1.0.2", 0}}},
      // Equal versions keep their order.
      {{{"2.0", 0}, {"2.0.0", 1}}, {{"2.0", 0}, {"2.0.0", 1}}},
      {{{"1.0", 0}, {"2.0", 1}, {"2.0.0", 2}, {"02.0", 3}}, {{"2.0", 1}, {"2.0.0", 2}, {"02.0", 3}, {"1.0", 0}}},
      // A malformed version stops the entries behind it from moving past it.
      {{{"1.0", 0}, {"bad", 1}, {"2.0", 2}}, {{"1.0", 0}, {"bad", 1}, {"2.0", 2}}},
      {{{"1.0", 0}, {"3.0", 1}, {"bad", 2}, {"2.0", 3}}, {{"3.0", 1}, {"1.0", 0}, {"bad", 2}, {"2.0", 3}}},
  };
  for (const Case& c : cases) EXPECT_EQ(sorted(c.in), c.want);
}

TEST(SortNewestFirst, TwentyEntriesAreSortedByInsertion) {
  // 18 rising versions behind a malformed one: insertion sorts them among themselves but
  // never moves one past the malformed entry, so the oldest version stays first.
  std::vector<Entry> in{{"1.0", 0}, {"x", 1}};
  for (int i = 2; i < 20; ++i) in.push_back({"1." + std::to_string(i), i});
  std::vector<Entry> want{{"1.0", 0}, {"x", 1}};
  for (int i = 19; i >= 2; --i) want.push_back({"1." + std::to_string(i), i});
  EXPECT_EQ(sorted(in), want);
}

TEST(SortNewestFirst, LongListsAreStableWithManyEqualVersions) {
  // 60 entries: versions 1.0 to 1.4, each twelve times in several spellings.
  const char* spellings[5][3] = {{"1.0", "1", "01.0.0"},
                                 {"1.1", "1.1.0", "01.01"},
                                 {"1.2", "1.2.0.0", "1.02"},
                                 {"1.3", "1.3.0", "001.3"},
                                 {"1.4", "1.4.0", "1.04.0"}};
  std::vector<Entry> in;
  for (int i = 0; i < 60; ++i) in.push_back({spellings[(i * 7) % 5][i % 3], i});
  const std::vector<Entry> out = sorted(in);
  ASSERT_EQ(out.size(), in.size());
  for (std::size_t i = 1; i < out.size(); ++i) {
    const auto order = compare_version(out[i - 1].first, out[i].first);
    ASSERT_NE(order, kLess) << "entry " << i << " is newer than the one before it";
    if (order == kEqual) {
      EXPECT_LT(out[i - 1].second, out[i].second) << "not stable at " << i;
    }
  }
  EXPECT_EQ(compare_version(out.front().first, "1.4"), kEqual);
}

TEST(SortNewestFirst, LongListsWithMalformedVersionsKeepEveryEntry) {
  // The order around malformed versions is whatever the merge gives, but it is the same on
  // every run, loses nothing and keeps well-formed neighbours in order within each run.
  std::vector<Entry> in;
  for (int i = 0; i < 45; ++i) {
    in.push_back({i % 4 == 0 ? "bad-" + std::to_string(i) : "2." + std::to_string(i % 9), i});
  }
  const std::vector<Entry> a = sorted(in);
  EXPECT_EQ(a, sorted(in));
  std::vector<int> tags;
  for (const Entry& e : a) tags.push_back(e.second);
  std::sort(tags.begin(), tags.end());
  for (int i = 0; i < 45; ++i) EXPECT_EQ(tags[static_cast<std::size_t>(i)], i);
}

TEST(SortNewestFirst, LongWellFormedListMatchesSortedOrder) {
  std::vector<Entry> in;
  for (int i = 0; i < 33; ++i) in.push_back({"1." + std::to_string((i * 13) % 33), i});
  const std::vector<Entry> out = sorted(in);
  for (int i = 0; i < 33; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)].first, "1." + std::to_string(32 - i));
}

}  // namespace
