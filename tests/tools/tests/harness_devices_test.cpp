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

// The harness's options with the bus's simulated clock driving every device link.
kestrin_harness::Options simulated_time() {
  kestrin_harness::Options options;
  options.simulated_time = true;
  return options;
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

// A held device whose answer to the device list's Ping comes after the ping's 1 s wait gave
// up: the list still lists it (its handle works), and once the device answers in time again
// every request of the held driver gets its own answer, and a save the device refused fails.
// Late within the 10 s a reply may take, every request after the list succeeds; overdue (the
// answer comes only with the host's next report, later than any device answers) some fail
// until the link is in step again, and none answers ok with another request's reply. In
// simulated time, with the product's limits. The same for the keyboard, the other keypad
// and this one.
TEST(HarnessDevices, ALateAnswerToTheListsPingShiftsNothing) {
  struct Kind {
    const char* kind;
    const char* name;
    const char* version;
  };
  const Kind kinds[] = {{"4k", "Kestrin", "0.1.1"}, {"3k", "Kestrin SE v2", "0.1.0"}, {"kb", "Zendra", "0.2.0"}};
  for (const bool overdue : {false, true}) {
    for (const Kind& k : kinds) {
      SCOPED_TRACE(std::string(k.kind) + (overdue ? " overdue" : " late"));
      kestrin_harness::Harness h(simulated_time());
      const std::string suffix = k.kind;
      const Json info{{"name", k.name}, {"version", k.version}};
      ok(h, {{"plug", k.kind}, {"id", "a"}, {"version", k.version}});
      EXPECT_EQ(ok(h, {{"cmd", "connect_" + suffix}}), Json(true));
      EXPECT_EQ(ok(h, {{"cmd", "get_device_info_" + suffix}}), info);
      EXPECT_EQ(ok(h, {{"cmd", "refresh_devices"}}), Json(true));
      if (overdue) {
        ok(h, {{"fault", "a"}, {"mode", "overdue"}});
      } else {
        ok(h, {{"fault", "a"}, {"mode", "late"}, {"ms", 1500}});
      }
      const Json listed = ok(h, {{"cmd", "device_list"}});
      ASSERT_EQ(listed.size(), 1u) << listed.dump();
      EXPECT_EQ(listed[0]["path"], Json(std::vector<int>{'s', 'i', 'm', '/', 'a'}));
      EXPECT_EQ(listed[0]["device_name"], k.name);
      ok(h, {{"fault", "a"}, {"mode", "none"}});
      int failed = 0;
      for (int i = 0; i < 12; ++i) {
        const Json answer = Json::parse(h.handle_line(Json({{"cmd", "get_device_info_" + suffix}}).dump()));
        if (answer.contains("ok")) {
          EXPECT_EQ(answer["ok"].dump(), info.dump()) << i;
        } else {
          ++failed;
          EXPECT_LT(i, 8) << "still out of step: " << answer.dump();
        }
      }
      if (!overdue) {
        EXPECT_EQ(failed, 0);
      }
      ok(h, {{"fault", "a"}, {"mode", "reject"}});
      const Json refused = Json::parse(h.handle_line(Json({{"cmd", "save_key_config_" + suffix}}).dump()));
      EXPECT_TRUE(refused.contains("err")) << refused.dump();
    }
  }
}

// A request never takes an earlier request's reply, and a refused save never answers ok: a
// held device whose answer to the list's Ping comes only with the host's next report
// (overdue), listed twice, asked for a reading, then silent (or refusing a save). Before, the
// last status request answered ok with the reading's reply, and the refused save answered
// ok. In simulated time, with the product's limits; for every family.
TEST(HarnessDevices, NoRequestTakesAnEarlierRequestsReply) {
  struct Kind {
    const char* kind;
    const char* reading;  // a request with a reply of its own, other than a status
  };
  const Kind kinds[] = {{"4k", "get_debug_value_4k"}, {"3k", "get_debug_value_3k"}, {"kb", "get_debug_value_kb"}};
  for (const bool save : {false, true}) {
    for (const Kind& k : kinds) {
      SCOPED_TRACE(std::string(k.kind) + (save ? " save" : " status"));
      kestrin_harness::Harness h(simulated_time());
      const std::string suffix = k.kind;
      const std::string last = save ? "save_key_config_" + suffix : "get_device_status_" + suffix;
      ok(h, {{"plug", k.kind}, {"id", "c"}});
      ok(h, {{"cmd", "refresh_devices"}});
      EXPECT_EQ(ok(h, {{"cmd", "connect_" + suffix}}), Json(true));
      ok(h, {{"cmd", "get_device_status_" + suffix}});
      ok(h, {{"fault", "c"}, {"mode", "overdue"}, {"ms", 1}});
      EXPECT_EQ(ok(h, {{"cmd", "device_list"}}).size(), 1u);
      EXPECT_EQ(ok(h, {{"cmd", "device_list"}}).size(), 1u);
      (void)h.handle_line(Json({{"cmd", save ? last : std::string(k.reading)}}).dump());
      ok(h, {{"fault", "c"}, {"mode", save ? "reject" : "silent"}});
      const Json answer = Json::parse(h.handle_line(Json({{"cmd", last}}).dump()));
      EXPECT_TRUE(answer.contains("err")) << answer.dump();
    }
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
