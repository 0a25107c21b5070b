// The command table against the full list of the page's commands: names, modes, the JSON
// argument keys and the other parameters, each in parameter order. The keypads' rows are
// listed once and expected of every family with a lighting record in the family table.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "dispatcher/dispatcher.hpp"
#include "dispatcher/schema.hpp"
#include "families/families.hpp"

namespace {

using kestrin_configurator::commands::command_schema;
using kestrin_configurator::commands::command_table;
using kestrin_configurator::dispatcher::Json;
using kestrin_configurator::dispatcher::Mode;

struct Expected {
  const char* name;
  Mode mode;
  std::vector<std::string> json_keys;
  std::vector<std::string> other_keys;
};

const std::vector<std::string> kNone{};
const std::vector<std::string> kSlot{"deviceHandle"};
const std::vector<std::string> kApp{"app"};
const std::vector<std::string> kConfig{"config"};
const std::vector<std::string> kWindow{"window"};

constexpr Mode S = Mode::Sync;
constexpr Mode A = Mode::Async;

const std::vector<Expected>& expected_table() {
  static const std::vector<Expected> table = [] {
    std::vector<Expected> t;
    for (const auto& family : kestrin_configurator::families::kInfos) {
      if (!family.lighting) continue;
      const std::string f(family.suffix);
      auto add = [&](std::string base, Mode m, std::vector<std::string> json, std::vector<std::string> other) {
        t.push_back(Expected{nullptr, m, std::move(json), std::move(other)});
        static std::vector<std::string> names;  // keeps the names alive
        names.reserve(128);
        names.push_back(base);
        t.back().name = names.back().c_str();
      };
      add("connect_" + f, S, kNone, kSlot);
      add("get_device_info_" + f, S, kNone, kSlot);
      add("get_device_status_" + f, S, kNone, kSlot);
      add("calibration_key_" + f, S, kNone, kSlot);
      add("clear_config_" + f, S, kNone, kSlot);
      add("reset_device_" + f, S, kNone, kSlot);
      add("erase_firmware_" + f, S, kNone, kSlot);
      add("get_key_config_" + f, S, kNone, kSlot);
      add("get_light_config_" + f, S, kNone, kSlot);
      add("set_key_config_" + f, S, kConfig, kSlot);
      add("set_light_config_" + f, S, kConfig, kSlot);
      add("save_key_config_" + f, S, kNone, kSlot);
      add("save_light_config_" + f, S, kNone, kSlot);
      add("get_raw_config_" + f, S, kNone, kSlot);
      add("check_raw_config_" + f, S, kConfig, kNone);
      add("save_raw_config_" + f, S, kConfig, kSlot);
      add("get_default_key_config_" + f, S, kNone, kNone);
      add("get_default_light_config_" + f, S, kNone, kNone);
      add("get_debug_value_" + f, A, kNone, kSlot);
      add("get_firmware_" + f + "_version", S, kNone, kApp);
    }
    const std::vector<Expected> rest{
        {"connect_kb", S, kNone, kSlot},
        {"get_device_info_kb", S, kNone, kSlot},
        {"get_device_status_kb", S, kNone, kSlot},
        {"calibration_key_kb", S, {"keyIndexs"}, kSlot},
        {"clear_config_kb", S, kNone, kSlot},
        {"reset_device_kb", S, kNone, kSlot},
        {"erase_firmware_kb", S, kNone, kSlot},
        {"get_default_key_config_kb", S, kNone, kNone},
        {"set_key_config_kb", S, kConfig, kSlot},
        {"save_key_config_kb", S, kNone, kSlot},
        {"get_raw_config_kb", S, kNone, kSlot},
        {"check_raw_config_kb", S, kConfig, kNone},
        {"save_raw_config_kb", S, kConfig, kSlot},
        {"get_key_config_kb", A, kNone, kSlot},
        {"get_keystates_kb", A, kNone, kSlot},
        {"get_keyvalues_kb", A, kNone, kSlot},
        {"get_key_calibrate_status_kb", A, kNone, kSlot},
        {"get_hall_config_kb", A, kNone, kSlot},
        {"get_debug_value_kb", A, kNone, kSlot},
        {"get_debug_value_part_kb", A, {"index"}, kSlot},
        {"get_firmware_kb_version", S, kNone, kApp},

        {"gen_preset_kb", S, {"name", "config"}, kNone},
        {"load_preset_kb", S, {"config", "preset"}, kNone},
        {"save_preset_to_file", A, {"preset"}, kNone},
        {"load_preset_from_file", A, kNone, kNone},

        {"device_list", A, kNone, {"apiHandle", "deviceHandle4k", "deviceHandle3k", "deviceHandleZendra"}},
        {"refresh_devices", A, kNone, {"apiHandle"}},
        {"connect_device",
         S,
         {"deviceInfo"},
         {"apiHandle", "deviceHandleIap", "deviceHandle4k", "deviceHandle3k", "deviceHandleZendra"}},
        {"connect_iap", S, kNone, {"iapDevice"}},
        {"iap_start", S, {"data"}, {"iapDevice"}},
        // A synchronous command whose upload loop runs on a thread of its own.
        {"iap_flush", Mode::OwnThread, kNone, {"app", "iapDevice"}},
        {"update_firmware_call", S, kNone, {"handle"}},
        {"get_latest_version", A, kNone, {"client"}},
        {"check_update", A, {"version"}, kWindow},
        {"open_update_url", A, {"version", "str"}, kWindow},
        {"get_theme", A, kNone, kWindow},
    };
    t.insert(t.end(), rest.begin(), rest.end());
    return t;
  }();
  return table;
}

std::string mode_name(Mode m) {
  switch (m) {
    case Mode::Sync: return "sync";
    case Mode::Async: return "async";
    case Mode::OwnThread: return "own thread";
  }
  return "?";
}

TEST(CommandTable, MatchesTheFullListOfCommands) {
  // Both ways: every command of the list is a row with its mode and keys, every row is a
  // command of the list, and no name is listed twice.
  const auto& want = expected_table();
  const auto& table = command_table();
  std::set<std::string> names;
  for (const Expected& e : want) {
    names.insert(e.name);
    const auto* row = table.find(e.name);
    ASSERT_NE(row, nullptr) << e.name;
    EXPECT_EQ(mode_name(row->mode), mode_name(e.mode)) << e.name;
    EXPECT_EQ(row->json_keys, e.json_keys) << e.name;
    // The HID library that the connect commands enumerate with is supplied like managed
    // state, but it is no parameter of the page's command list.
    std::vector<std::string> other = row->other_keys;
    std::erase(other, "hid");
    EXPECT_EQ(other, e.other_keys) << e.name;
  }
  EXPECT_EQ(names.size(), want.size());
  for (const auto* row : table.rows()) EXPECT_EQ(names.count(row->name), 1u) << "unexpected row " << row->name;
  EXPECT_EQ(table.size(), want.size());
}

// The printed schema, from which the page's command types are made, says the same as the
// table: every command of the list with its mode and its keys in parameter order.
TEST(CommandSchema, FollowsTheFullListOfCommands) {
  const Json schema = command_schema();
  const Json& commands = schema.at("commands");
  EXPECT_EQ(commands.size(), expected_table().size());
  for (const Expected& e : expected_table()) {
    ASSERT_TRUE(commands.contains(e.name)) << e.name;
    const Json& c = commands.at(e.name);
    EXPECT_EQ(c.at("mode"), e.mode == Mode::Async ? "async" : "sync") << e.name;
    EXPECT_EQ(c.value("ownThread", false), e.mode == Mode::OwnThread) << e.name;
    std::vector<std::string> keys;
    for (const auto& [key, type] : c.at("args").items()) keys.push_back(key);
    EXPECT_EQ(keys, e.json_keys) << e.name;
    std::vector<std::string> managed = c.at("managed").get<std::vector<std::string>>();
    std::erase(managed, "hid");
    EXPECT_EQ(managed, e.other_keys) << e.name;
  }
}

TEST(CommandSchema, DescribesArgumentsResultsAndRecords) {
  const Json schema = command_schema();
  const Json& commands = schema.at("commands");
  EXPECT_EQ(commands.at("calibration_key_kb"), Json::parse(R"({"mode":"sync","args":{"keyIndexs":{"list":"number"}},
      "result":"null","state":["device_handle_zendra"],"managed":["deviceHandle"]})"));
  EXPECT_EQ(commands.at("get_debug_value_part_kb").at("result"),
            Json::parse(R"({"list":{"record":"KeyRTStatus"},"length":8})"));
  EXPECT_EQ(commands.at("get_device_info_4k").at("result"), Json::parse(R"({"record":"DeviceInfo"})"));
  EXPECT_EQ(commands.at("load_preset_from_file").at("result"),
            Json::parse(R"({"nullable":{"record":"DevicePreset"}})"));
  EXPECT_EQ(commands.at("open_update_url").at("args"),
            Json::parse(R"({"version":{"record":"Version"},"str":"string"})"));
  EXPECT_EQ(commands.at("device_list").at("state"),
            Json::parse(R"(["api_handle","device_handle_4k","device_handle_3k","device_handle_zendra"])"));

  const Json& records = schema.at("records");
  EXPECT_EQ(records.at("Rgb"), Json::parse(R"([{"name":"red","type":"number"},{"name":"green","type":"number"},
      {"name":"blue","type":"number"}])"));
  EXPECT_EQ(records.at("DeviceStatus").at(1), Json::parse(R"({"name":"light","type":{"nullable":"boolean"}})"));
  EXPECT_EQ(records.at("Light4k").at(1), Json::parse(R"({"name":"lighting_mode","type":{"enum":"LightingMode4k"}})"));
  // Every record that a command reads or answers is listed, and every name a type uses.
  std::function<void(const Json&)> named = [&](const Json& t) {
    if (!t.is_object()) return;
    if (t.contains("record")) {
      EXPECT_TRUE(records.contains(t.at("record"))) << t.dump();
    }
    if (t.contains("enum")) {
      EXPECT_TRUE(schema.at("enums").contains(t.at("enum"))) << t.dump();
    }
    for (const auto& [k, v] : t.items()) named(v);
  };
  for (const auto& [name, c] : commands.items()) named(c);
  for (const auto& [name, fields] : records.items()) named(fields);
  EXPECT_EQ(records.size(), 23u);

  EXPECT_EQ(schema.at("keyCodes"), Json::parse(R"({"enum":"KeyCode"})"));
  EXPECT_EQ(schema.at("enums").at("KeyCode").size(), 193u);
  EXPECT_EQ(schema.at("enums").at("LightingMode4k").at(11), Json::parse(R"({"name":"SpeedLightMode","value":11})"));
  EXPECT_EQ(schema.at("enums").at("LightingMode3k").size(), 4u);
}

// What the schema says of a family comes from its entry of the family table: its slot's
// name in the state of its commands, and its lighting modes where it has a lighting record.
TEST(CommandSchema, NamesEveryFamilyFromTheFamilyTable) {
  namespace families = kestrin_configurator::families;
  const Json schema = command_schema();
  Json lighting = Json::object();
  families::for_each([&]<typename F>() {
    const std::string suffix(F::info.suffix);
    EXPECT_EQ(schema.at("commands").at("connect_" + suffix).at("state"), Json::array({F::kSlotName})) << suffix;
    if constexpr (F::info.lighting) {
      lighting[suffix] = schema.at("records").at("Light" + suffix).at(1).at("type");
    }
  });
  EXPECT_EQ(schema.at("lightingModes"), lighting);
  EXPECT_EQ(schema.at("lightingModes"),
            Json::parse(R"({"4k":{"enum":"LightingMode4k"},"3k":{"enum":"LightingMode3k"}})"));
}

}  // namespace
