// The harness as a separate process, driven through its standard input and output.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness_process.hpp"

namespace {

using harness_test::HarnessProcess;
using Json = nlohmann::ordered_json;

struct Case {
  const char* in;
  const char* out;
};

TEST(HarnessPipe, OneAnswerPerLineWithSharedSequence) {
  HarnessProcess h;
  const Case cases[] = {
      {R"({"cmd":"get_firmware_kb_version","args":{}})", R"({"ok":"0.1.2","seq":1})"},
      {R"({"cmd":"get_firmware_4k_version"})", R"({"ok":"0.1.1","seq":2})"},
      {R"({"cmd":"get_firmware_3k_version","args":[1,2]})", R"({"ok":"0.1.1","seq":3})"},
      {R"({"cmd":"Get_firmware_kb_version","args":{}})",
       R"({"err":"command Get_firmware_kb_version not found","seq":4})"},
      {R"(not json)", R"({"err":"malformed line: not a JSON value","seq":5})"},
      {R"([1,2])", R"({"err":"malformed line: not a JSON object","seq":6})"},
      {R"({"frobnicate":true})", R"({"err":"unknown control","seq":7})"},
      {R"({"plug":"4k","id":"a"})", R"({"ok":"sim/a","seq":8})"},
      {R"({"plug":"4k","id":"a"})", R"({"err":"device a is already plugged","seq":9})"},
      {R"({"plug":"3k","id":"b","path":"/dev/hidraw7","serial":null})", R"({"ok":"/dev/hidraw7","seq":10})"},
      {R"({"wire":"a"})", R"({"ok":[],"seq":11})"},
      {R"({"fault":"a","mode":"silent"})", R"({"ok":null,"seq":12})"},
      {R"({"fault":"a","mode":"sideways"})", R"({"err":"unknown fault mode sideways","seq":13})"},
      {R"({"unplug":"a"})", R"({"ok":null,"seq":14})"},
      {R"({"unplug":"zz"})", R"({"err":"no device zz","seq":15})"},
      {R"({"events":true})", R"({"ok":[],"seq":16})"},
      {R"({"dialog":"/tmp/preset.json"})", R"({"ok":null,"seq":17})"},
      {R"({"dialogs":true})", R"({"ok":[],"seq":18})"},
      {R"({"opened":true})", R"({"ok":[],"seq":19})"},
      {R"({"settle":true})", R"({"ok":null,"seq":20})"},
  };
  for (const auto& c : cases) EXPECT_EQ(h.text(c.in), c.out) << c.in;
  EXPECT_EQ(h.finish(), 0);
}

TEST(HarnessPipe, DrivesASimulatedKeypad) {
  HarnessProcess h;
  EXPECT_EQ(h.text(R"({"plug":"4k","id":"a","name":"Kestrin","version":"0.1.1"})"), R"({"ok":"sim/a","seq":1})");
  EXPECT_EQ(h.text(R"({"cmd":"connect_4k"})"), R"({"ok":true,"seq":2})");
  const Json wire = Json::parse(h.text(R"({"wire":"a"})"));
  ASSERT_FALSE(wire["ok"].empty());
  EXPECT_EQ(wire["ok"][0].get<std::string>().size(), 130u);  // 65 bytes in hex
  EXPECT_EQ(h.text(R"({"wire":"a"})"), R"({"ok":[],"seq":4})");
  EXPECT_EQ(h.text(R"({"cmd":"get_device_info_4k"})"), R"({"ok":{"name":"Kestrin","version":"0.1.1"},"seq":5})");
  EXPECT_EQ(h.text(R"({"fault":"a","mode":"reject"})"), R"({"ok":null,"seq":6})");
  EXPECT_EQ(h.text(R"({"cmd":"reset_device_4k"})"),
            R"({"err":{"type":"kestrin","data":"unexcepted_response, packet_id: 2"},"seq":7})");
  EXPECT_EQ(h.text(R"({"cmd":"get_debug_value_4k","args":{}})").substr(0, 7), R"({"err":)");
  const Json logs = Json::parse(h.text(R"({"logs":true})"));
  EXPECT_EQ(logs["ok"][0], Json::array({"INFO", "kestrin_configurator::cmd4k", "开始连接!"}));
}

// A device whose replies come late (7 s after the request: after the 5 s read limit, within
// the 10 s a reply may take): each request fails with Disconnect, and once the fault is ended
// the next command waits for the late reply, discards it and reads its own answers. In
// simulated time, so no margin of real time decides it.
TEST(HarnessPipe, LateRepliesAreNeverTakenForLaterAnswers) {
  HarnessProcess h({"--simulated-time"});
  struct Case {
    const char* kind;
    const char* suffix;
    Json info;
  };
  const Case cases[] = {
      {"4k", "4k", {{"name", "Kestrin"}, {"version", "0.1.1"}}},
      {"3k", "3k", {{"name", "Kestrin SE v2"}, {"version", "0.1.1"}}},
      {"kb", "kb", {{"name", "Zendra"}, {"version", "0.2.0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string s = c.suffix;
    ASSERT_EQ(harness_test::bare(h.line({{"plug", c.kind}, {"id", c.kind}})).dump(), Json({{"ok", "sim/" + s}}).dump());
    ASSERT_EQ(harness_test::bare(h.call("connect_" + s)), Json({{"ok", true}}));
    (void)h.line({{"wire", c.kind}});
    EXPECT_EQ(h.line({{"fault", c.kind}, {"mode", "late"}, {"ms", 7000}})["ok"], Json());
    EXPECT_EQ(harness_test::bare(h.call("get_device_status_" + s)),
              Json({{"err", {{"type", "kestrin"}, {"data", "device_disconnected"}}}}));
    EXPECT_EQ(h.line({{"fault", c.kind}, {"mode", "none"}})["ok"], Json());
    EXPECT_EQ(harness_test::bare(h.call("get_device_info_" + s)), Json({{"ok", c.info}}));
    // The status request cut short, then the name and version requests: no Ping.
    std::vector<std::string> heads;
    const Json wire = h.line({{"wire", c.kind}})["ok"];
    for (const auto& r : wire) heads.push_back(r.get<std::string>().substr(0, 8));
    EXPECT_EQ(heads, (std::vector<std::string>{"00100000", "00080000", "00070000"}));
  }
  EXPECT_EQ(h.line({{"fault", "4k"}, {"mode", "late"}})["err"], "`ms` must be a whole number of milliseconds");
  EXPECT_EQ(h.finish(), 0);
}

// A line longer than the largest call is answered once and skipped, wherever it ends.
TEST(HarnessPipe, ALineLongerThanTheLimitIsAnsweredOnceAndSkipped) {
  HarnessProcess h;
  std::string image = "[";
  for (int i = 0; i < 65535; ++i) image += (i == 0 ? "" : ",") + std::string("255");
  image += "]";
  EXPECT_EQ(h.text(R"({"cmd":"nope","args":{"data":)" + image + "}}"), R"({"err":"command nope not found","seq":1})");
  std::string long_line = R"({"cmd":"iap_start","args":{"data":[)";
  while (long_line.size() < 3 * 1048576) long_line += "255,";
  long_line += "1]}}";
  EXPECT_EQ(h.text(long_line), R"({"err":"malformed line: longer than 1048576 bytes","seq":2})");
  EXPECT_EQ(h.text(std::string(1048577, '[')), R"({"err":"malformed line: longer than 1048576 bytes","seq":3})");
  EXPECT_EQ(h.text(R"({"cmd":"get_firmware_4k_version"})"), R"({"ok":"0.1.1","seq":4})");
  EXPECT_EQ(h.finish(), 0);
}

// 50,000 levels in every place of a line: each line is answered and the harness goes on.
TEST(HarnessPipe, DeepNestingIsAnsweredAnywhere) {
  HarnessProcess h;
  const std::string deep = std::string(50000, '[') + std::string(50000, ']');
  const std::string deep_object = [] {
    std::string s;
    for (int i = 0; i < 50000; ++i) s += "{\"x\":";
    return s + "1" + std::string(50000, '}');
  }();
  const std::string lines[] = {
      R"({"cmd":"nope","args":{"x":)" + deep + "}}",
      R"({"cmd":"set_key_config_4k","args":{"config":)" + deep + "}}",
      R"({"cmd":"get_firmware_4k_version","args":{},"unread":)" + deep + "}",
      R"({"cmd":"get_firmware_4k_version","args":)" + deep_object + "}",
      R"({"logs":)" + deep + "}",
      R"({"dialog":)" + deep + "}",
      R"({"dialog":)" + deep_object + "}",
      deep,
  };
  int seq = 0;
  for (const auto& line : lines) {
    EXPECT_EQ(h.text(line),
              R"({"err":"malformed line: nested deeper than 130 levels","seq":)" + std::to_string(++seq) + "}")
        << line.substr(0, 60);
  }
  // A record nested just past what the readers take is still the reader's to refuse.
  const std::string at_limit = std::string(128, '[') + std::string(128, ']');
  const Json answer = Json::parse(h.text(R"({"cmd":"nope","args":{"x":)" + at_limit + "}}"));
  EXPECT_EQ(answer["err"], "command nope not found");
  EXPECT_EQ(h.text(R"({"cmd":"get_firmware_4k_version"})"), R"({"ok":"0.1.1","seq":)" + std::to_string(seq + 2) + "}");
  EXPECT_EQ(h.finish(), 0);
}

// The label is free again; its node is not while the driver in the 4-key slot holds a handle
// to the device gone (hidraw's rule), so the keyboard plugged under the label takes the next.
TEST(HarnessPipe, UnpluggedLabelIsFreeAgain) {
  HarnessProcess h;
  const Case cases[] = {
      {R"({"plug":"4k","id":"r4"})", R"({"ok":"sim/r4","seq":1})"},
      {R"({"cmd":"connect_4k"})", R"({"ok":true,"seq":2})"},
      {R"({"unplug":"r4"})", R"({"ok":null,"seq":3})"},
      {R"({"unplug":"r4"})", R"({"err":"no device r4","seq":4})"},
      {R"({"wire":"r4"})", R"({"err":"no device r4","seq":5})"},
      {R"({"plug":"kb","id":"r4"})", R"({"ok":"sim/r4.1","seq":6})"},
      {R"({"cmd":"connect_kb"})", R"({"ok":true,"seq":7})"},
      {R"({"handles":true})", R"({"ok":2,"seq":8})"},
  };
  for (const auto& c : cases) EXPECT_EQ(h.text(c.in), c.out) << c.in;
}

// LOG_LEVEL is read once at start: error leaves out the info lines, debug adds packet dumps.
TEST(HarnessPipe, LogLevelFromTheEnvironment) {
  auto levels = [](const std::string& level) {
    HarnessProcess h({}, {"LOG_LEVEL=" + level});
    h.text(R"({"plug":"4k","id":"a"})");
    h.text(R"({"cmd":"connect_4k"})");
    std::set<std::string> seen;
    const Json logs = Json::parse(h.text(R"({"logs":true})"));
    for (const auto& l : logs["ok"]) seen.insert(l[0].get<std::string>());
    return seen;
  };
  EXPECT_EQ(levels("error"), std::set<std::string>{});
  EXPECT_EQ(levels("info"), std::set<std::string>{"INFO"});
  EXPECT_EQ(levels("DEBUG"), (std::set<std::string>{"INFO", "DEBUG"}));
}

TEST(HarnessPipe, LogsStayOffStandardOutput) {
  HarnessProcess h;
  const Json logs = Json::parse(h.text(R"({"logs":true})"));
  EXPECT_TRUE(logs["ok"].is_array());
  EXPECT_EQ(logs["seq"], 1);
}

TEST(HarnessPipe, RefusesUnknownOptions) {
  HarnessProcess h({"--no-such-option"});
  EXPECT_EQ(h.finish(), 2);
}

}  // namespace
