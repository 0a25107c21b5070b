// End to end through the harness: plugged devices are found by refresh_devices, listed by
// device_list and connected by connect_device into their family's slot; a device of another
// maker is never listed and is refused.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.hpp"

namespace {

using kestrin_harness::Json;

Json ok(kestrin_harness::Harness& h, const Json& line) {
  const Json answer = Json::parse(h.handle_line(line.dump()));
  EXPECT_TRUE(answer.contains("ok")) << line.dump() << " -> " << answer.dump();
  return answer.value("ok", Json());
}

TEST(HarnessDevices, PlugListConnect) {
  kestrin_harness::Harness h(kestrin_harness::Options{});
  ok(h, {{"plug", "4k"}, {"id", "a"}});
  ok(h, {{"plug", "3k"}, {"id", "b"}, {"version", "0.1.0"}});
  ok(h, {{"plug", "kb"}, {"id", "c"}});
  ok(h, {{"plug", "other"}, {"id", "d"}});

  EXPECT_EQ(ok(h, {{"cmd", "refresh_devices"}}), Json(true));
  EXPECT_EQ(ok(h, {{"cmd", "refresh_devices"}}), Json(false));

  const Json list = ok(h, {{"cmd", "device_list"}});
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.size(), 3u) << list.dump();
  const char* const names[] = {"Kestrin", "Kestrin SE v2", "Zendra"};
  const char* const versions[] = {"0.1.1", "0.1.0", "0.2.0"};
  const char* const paths[] = {"[115,105,109,47,97]", "[115,105,109,47,98]", "[115,105,109,47,99]"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i]["device_name"], names[i]);
    EXPECT_EQ(list[i]["firmware_version"], versions[i]);
    EXPECT_EQ(list[i]["path"].dump(), paths[i]);
  }

  const char* const info_commands[] = {"get_device_info_4k", "get_device_info_3k", "get_device_info_kb"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ok(h, {{"cmd", "connect_device"}, {"args", {{"deviceInfo", list[i]}}}}), Json(true)) << i;
    const Json info = ok(h, {{"cmd", info_commands[i]}});
    EXPECT_EQ(info.dump(), Json({{"name", names[i]}, {"version", versions[i]}}).dump()) << info_commands[i];
  }

  // The other maker's device, described as one of ours: refused without being opened.
  Json foreign = list[0];
  foreign["path"] = "sim/d";
  ok(h, {{"logs", true}});
  EXPECT_EQ(ok(h, {{"cmd", "connect_device"}, {"args", {{"deviceInfo", foreign}}}}), Json(false));
  EXPECT_EQ(ok(h, {{"logs", true}}).dump(), R"([["WARN","kestrin_configurator","连接失败，无法找到设备"]])");
  EXPECT_EQ(ok(h, {{"wire", "d"}}), Json::array());
}

// A held device whose answer to the device list's Ping comes only after the ping's wait gave
// up and the host wrote again (overdue, later than a device ever answers): the list still
// names the device it holds, and once the device answers in time again no request takes the
// Ping's answer, whose id rules it out (the first may fail on it), every later request of the
// held driver gets its own answer, and a save the device refuses fails. The same for the
// keyboard, the other keypad and this one.
TEST(HarnessDevices, ALateAnswerToTheListsPingShiftsNothing) {
  struct Kind {
    const char* kind;
    const char* name;
    const char* version;
  };
  const Kind kinds[] = {{"4k", "Kestrin", "0.1.1"}, {"3k", "Kestrin SE v2", "0.1.0"}, {"kb", "Zendra", "0.2.0"}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.kind);
    kestrin_harness::Options options;
    options.read_limit_ms = 300;
    kestrin_harness::Harness h(options);
    const std::string suffix = k.kind;
    ok(h, {{"plug", k.kind}, {"id", "a"}, {"version", k.version}});
    EXPECT_EQ(ok(h, {{"cmd", "connect_" + suffix}}), Json(true));
    EXPECT_EQ(ok(h, {{"cmd", "refresh_devices"}}), Json(true));
    ok(h, {{"fault", "a"}, {"mode", "overdue"}});
    const Json list = ok(h, {{"cmd", "device_list"}});
    ASSERT_EQ(list.size(), 1u) << list.dump();
    EXPECT_EQ(list[0]["path"], Json(std::vector<int>{'s', 'i', 'm', '/', 'a'}));
    ok(h, {{"fault", "a"}, {"mode", "none"}});
    const Json own{{"name", k.name}, {"version", k.version}};
    const Json first = Json::parse(h.handle_line(Json({{"cmd", "get_device_info_" + suffix}}).dump()));
    if (first.contains("ok")) EXPECT_EQ(first["ok"].dump(), own.dump());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ok(h, {{"cmd", "get_device_info_" + suffix}}).dump(), own.dump()) << i;
    ok(h, {{"fault", "a"}, {"mode", "reject"}});
    const Json refused = Json::parse(h.handle_line(Json({{"cmd", "save_key_config_" + suffix}}).dump()));
    EXPECT_TRUE(refused.contains("err")) << refused.dump();
  }
}

// A device replaced by one of its kind between two polls (unplugged, and one plugged in on
// another path): refresh_devices sees the change, the list names the new path, and
// connecting that entry works. The keypad bootloader, then every other kind.
TEST(HarnessDevices, ReplacedByItsKindWithinOnePoll) {
  const char* const kinds[] = {"boot4k", "4k", "3k", "kb", "bootkb"};
  for (const char* kind : kinds) {
    kestrin_harness::Harness h(kestrin_harness::Options{});
    ok(h, {{"plug", kind}, {"id", "boot"}});
    EXPECT_EQ(ok(h, {{"cmd", "refresh_devices"}}), Json(true)) << kind;
    ok(h, {{"unplug", "boot"}});
    ok(h, {{"plug", kind}, {"id", "again"}});
    EXPECT_EQ(ok(h, {{"cmd", "refresh_devices"}}), Json(true)) << kind;
    EXPECT_EQ(ok(h, {{"cmd", "refresh_devices"}}), Json(false)) << kind;
    const Json list = ok(h, {{"cmd", "device_list"}});
    ASSERT_EQ(list.size(), 1u) << kind << " " << list.dump();
    EXPECT_EQ(list[0]["path"], Json(std::vector<int>{'s', 'i', 'm', '/', 'a', 'g', 'a', 'i', 'n'})) << kind;
    EXPECT_EQ(ok(h, {{"cmd", "connect_device"}, {"args", {{"deviceInfo", list[0]}}}}), Json(true)) << kind;
  }
}

}  // namespace
