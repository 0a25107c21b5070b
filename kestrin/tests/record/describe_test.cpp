/*
 * Walks a described record and joins each field's own name, CBOR key and debug name into one
 * string, so order and spelling are compared together. Record and enum traits are checked too,
 * partly at compile time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_records.hpp"

namespace {

using namespace kestrin::record;

TEST(RecordDescribe, FieldsInDeclarationOrderWithTheirNames) {
  std::vector<std::string> names;
  for_each_field<rectest::KeyConfig>([&](const auto& f) {
    names.push_back(std::string(f.name) + "/" + std::string(f.cbor_name()) + "/" + std::string(f.debug_text_name()));
    return true;
  });
  EXPECT_EQ(names,
            (std::vector<std::string>{"press_percentage/pp/PressPercentage", "release_percentage/rp/ReleasePercentage",
                                      "dead_zone/dz/DeadZone", "key_data/kd/KeyData"}));
  EXPECT_EQ(field_count<rectest::Light>(), 5u);
  static_assert(Record<rectest::Key> && !Record<int>);
  static_assert(DescribedEnum<rectest::Mode>);
  EXPECT_TRUE(is_listed(rectest::Mode::Solid));
  // The cast yields a Mode with no listed enumerator, which is_listed must report as false.
  EXPECT_FALSE(is_listed(static_cast<rectest::Mode>(4)));
  EXPECT_EQ(enum_name(rectest::Mode::Error), "Error");
}

}  // namespace
