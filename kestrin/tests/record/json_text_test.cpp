// JSON text: repeats, positions, strictness of the text itself; optional, vector and string
// fields; the multi-line debug text.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kestrin/record/debug_text.hpp"
#include "kestrin/record/json.hpp"
#include "kestrin/record/toml.hpp"

namespace {

// Read from a JSON object or printed under the name given by its Describe, VersionPlatform, which
// also appears in debug text and complaints.
struct Platform {
  std::string hash;
  std::string url;
};
// Two optional members beside two that carry plain values, so one record covers null, a nested
// record, a list and a float. An absent optional is written as null in JSON, as None in debug
// text, and not at all in TOML.
struct Platforms {
  std::optional<Platform> macos;
  std::optional<Platform> linux_;
  std::vector<std::uint32_t> numbers;
  float percent = 0;
};
struct Release {
  std::string version;
  Platforms platforms;
  std::int32_t interface_number = 0;
};

}  // namespace

template <>
struct kestrin::record::Describe<Platform> {
  static constexpr std::string_view name = "VersionPlatform";
  static constexpr auto fields = std::make_tuple(field("hash", &Platform::hash), field("url", &Platform::url));
};
template <>
struct kestrin::record::Describe<Platforms> {
  static constexpr std::string_view name = "VersionPlatforms";
  // The first argument is the key in JSON and TOML, and debug() replaces it only in debug text:
  // macos_app data sits under "macos-app" but prints as macos. The tuple order is also the order
  // in which the JSON members are written.
  static constexpr auto fields = std::make_tuple(
      field("macos-app", &Platforms::macos).debug("macos"), field("linux-appimage", &Platforms::linux_).debug("linux"),
      field("numbers", &Platforms::numbers), field("percent", &Platforms::percent));
};
template <>
struct kestrin::record::Describe<Release> {
  static constexpr std::string_view name = "Version";
  // The tuple's length is part of the contract for the array form: an array of two entries is
  // refused with "expected struct Version with 3 elements".
  static constexpr auto fields =
      std::make_tuple(field("version", &Release::version), field("platforms", &Release::platforms),
                      field("interface_number", &Release::interface_number));
};

namespace {

using namespace kestrin::record;

const char* const kRelease =
    R"({"version":"1.0.4","platforms":{"macos-app":null,"linux-appimage":{"hash":"ab\"c","url":"https://x/é"},"numbers":[1,4294967295],"percent":37.0},"interface_number":-1})";

TEST(RecordJsonText, RoundTripOfOptionalsVectorsAndStrings) {
  auto r = from_json_text<Release>(kRelease);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->platforms.macos);
  ASSERT_TRUE(r->platforms.linux_);
  EXPECT_EQ(r->platforms.linux_->url, "https://x/é");
  EXPECT_EQ(r->interface_number, -1);
  // A comparison of the whole text catches what the member checks above don't: key order, null for
  // the absent optional, the escaped quote and the unescaped é.
  EXPECT_EQ(to_json_text(*r), kRelease);
}

TEST(RecordJsonText, Complaints) {
  // Positions count from 1 and point at where the reader stood when it found the fault. In the
  // first row the second value "2" fills columns 26 to 28, so the repeat is reported at 28, after
  // that value. In the third row column 54 is the closing brace of the root object, as only there
  // is a field known to be missing. The number 2147483648 is one more than an i32 holds.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"version":"1","version":"2"})", "duplicate field `version` at line 1 column 28"},
      {"{\n  \"platforms\": 5\n}", "invalid type: integer `5`, expected struct VersionPlatforms at line 2 column 16"},
      {R"({"version":"1","platforms":{"numbers":[],"percent":1}})",
       "missing field `interface_number` at line 1 column 54"},
      {R"({"version":"1","platforms":{"numbers":[-1],"percent":1},"interface_number":0})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"version":"1","platforms":{"numbers":[],"percent":"x"},"interface_number":0})",
       "invalid type: string \"x\", expected f32"},
      {R"({"version":"1","platforms":{"numbers":{},"percent":1},"interface_number":0})",
       "invalid type: map, expected a sequence"},
      {R"({"version":1})", "invalid type: integer `1`, expected a string"},
      {R"({"version":"1","platforms":{"numbers":[],"percent":1},"interface_number":2147483648})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"(["1",[null,null,[],1]])", "invalid length 2, expected struct Version with 3 elements"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} {}", "parse error"},
      {"", "parse error"},
      {std::string(1000, '[') + std::string(1000, ']'), "recursion limit exceeded at line 1 column 129"},
  };
  for (const auto& [text, complaint] : cases) {
    auto r = from_json_text<Release>(text);
    ASSERT_FALSE(r) << text;
    // Only the start is compared, so rows may leave out the position that the text reader appends.
    EXPECT_EQ(r.error().substr(0, complaint.size()), complaint) << r.error();
  }
  // A record may also be an array of its fields in tuple order: "1" is the version, the inner
  // array holds the four fields of Platforms, with null for both optionals, and 7 is
  // interface_number.
  auto ok = from_json_text<Release>(R"(["1",[null,null,[],1],7])");
  ASSERT_TRUE(ok) << ok.error();
  // Leaving out the key of an optional field has the same result as null, while a missing
  // interface_number is an error in the table above.
  auto absent =
      from_json_text<Release>(R"({"version":"1","platforms":{"numbers":[],"percent":1},"interface_number":0})");
  ASSERT_TRUE(absent) << absent.error();
  EXPECT_FALSE(absent->platforms.linux_);
}

TEST(RecordJsonText, DeepValuesRefusedCleanly) {
  // Inside an ignored key as well: the parser refuses before the record reader looks.
  const std::string deep = R"({"x":)" + std::string(1000, '[') + std::string(1000, ']') + "}";
  auto r = from_json_text<Release>(deep);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("recursion limit exceeded"), std::string::npos);
  nlohmann::ordered_json j = nlohmann::ordered_json::array();
  // Each pass wraps the previous value in a one-element array, which ends at 1001 levels counting
  // the empty one inside.
  for (int i = 0; i < 1000; ++i) j = nlohmann::ordered_json::array({j});
  // A value that is already parsed has no text behind it, so this error carries no position and
  // can be compared whole. It also shows that the depth is judged before the root array's length
  // of 1.
  EXPECT_EQ(from_json<Release>(j).error(), "recursion limit exceeded");
}

TEST(RecordDebugText, MultiLineForm) {
  auto r = from_json_text<Release>(kRelease);
  ASSERT_TRUE(r);
  EXPECT_EQ(debug_text_pretty(*r),
            "Version {\n"
            "    version: \"1.0.4\",\n"
            "    platforms: VersionPlatforms {\n"
            "        macos: None,\n"
            "        linux: Some(\n"
            "            VersionPlatform {\n"
            "                hash: \"ab\\\"c\",\n"
            "                url: \"https://x/é\",\n"
            "            },\n"
            "        ),\n"
            "        numbers: [\n"
            "            1,\n"
            "            4294967295,\n"
            "        ],\n"
            "        percent: 37.0,\n"
            "    },\n"
            "    interface_number: -1,\n"
            "}");
  // An empty list prints as [] on one line, and the TOML below keeps it as "numbers = []". That
  // TOML also puts interface_number before [platforms], though it is the last field: after a table
  // header, a plain key would belong to that table.
  r->platforms.numbers.clear();
  EXPECT_EQ(debug_text(*r),
            "Version { version: \"1.0.4\", platforms: VersionPlatforms { macos: None, linux: Some(VersionPlatform "
            "{ hash: \"ab\\\"c\", url: \"https://x/é\" }), numbers: [], percent: 37.0 }, interface_number: -1 }");
  // TOML leaves absent optionals out and quotes keys that are not bare.
  EXPECT_EQ(to_toml_text(*r),
            "version = \"1.0.4\"\ninterface_number = -1\n[platforms]\nnumbers = []\npercent = 37.0\n\n"
            "[platforms.linux-appimage]\nhash = \"ab\\\"c\"\nurl = \"https://x/é\"\n");
}

}  // namespace
