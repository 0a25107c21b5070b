// The preset commands through the dispatcher: rows, argument refusals, answers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cmdpreset/cmdpreset.hpp"
#include "dispatcher/dispatcher.hpp"
#include "kestrin/record/json.hpp"
#include "sim/bus.hpp"
#include "tests/queued_desktop.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kestrin_configurator::dispatcher;
using kestrin_configurator::state::AppState;
using test_support::QueuedDesktop;

// Everything a command needs to run through the real dispatcher, with a simulated bus and a
// desktop that answers from a queue. The order of the members matters: state is built from bus and
// app from main and pool, so those must be declared first, and they are also destroyed last.
// Events sent by the app are discarded.
struct Calls {
  sim::Bus bus;
  AppState state{bus, *kestrin_configurator::device::HidApi::create(bus)};
  QueueExecutor main;
  WorkerPool pool{2};
  App app{main, pool, [](const std::string&, const Json&) {}};
  QueuedDesktop desktop;
  CommandTable table;

  // Only the preset commands are registered, which is why the size of the table can be compared
  // with the list of expected rows.
  Calls() { kestrin_configurator::cmdpreset::register_commands(table); }

  /// One call; the answer as {"ok": VALUE} or {"err": VALUE}.
  Json call(std::string_view name, Json args) {
    Dispatcher d(table, Context{state, app, &desktop});
    // Stays empty until the command has answered. A null answer, as after a cancelled dialog, is
    // still an answer, so null could not serve as the mark for waiting.
    std::optional<Json> answer;
    d.command_dispatcher(name, std::move(args), Responder([&](Outcome o) {
                           answer = Json{{o.ok ? "ok" : "err", o.value}};
                         }));
    // The responder writes to a local variable, so the call may not return before the answer is
    // there. Waiting for the pool and then running what is still queued on the main executor
    // finishes the work of this call before the next one starts.
    main.run_until([&] { return answer.has_value(); });
    pool.wait_idle();
    main.run_pending();
    return *answer;
  }
};

// The default configuration in JSON form, as a command receives it in its arguments.
Json default_config() {
  return kestrin::record::to_json(*tallowmir::config::Device::try_from(tallowmir::cbor::Device{}));
}

// The size check catches a command registered without an entry here. The order of json_keys is
// compared too, and the refusals below depend on it, as the first faulty argument is the one
// reported. The two commands that open a dialog are asynchronous.
TEST(PresetCommands, Rows) {
  Calls c;
  struct Case {
    std::string name;
    Mode mode;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"gen_preset_kb", Mode::Sync, {"name", "config"}},
      {"load_preset_kb", Mode::Sync, {"config", "preset"}},
      {"save_preset_to_file", Mode::Async, {"preset"}},
      {"load_preset_from_file", Mode::Async, {}},
  };
  EXPECT_EQ(c.table.size(), std::size(cases));
  for (const Case& k : cases) {
    const Row* row = c.table.find(k.name);
    ASSERT_NE(row, nullptr) << k.name;
    EXPECT_EQ(row->mode, k.mode) << k.name;
    EXPECT_EQ(row->json_keys, k.keys) << k.name;
    EXPECT_TRUE(row->other_keys.empty()) << k.name;
  }
}

// A refusal is a plain string that names the argument and the command, unlike the type and data
// object of a command that ran and failed.
TEST(PresetCommands, ArgumentRefusals) {
  Calls c;
  const Json preset = c.call("gen_preset_kb", {{"name", "p"}, {"config", default_config()}})["ok"];
  struct Case {
    std::string name;
    Json args;
    std::string refusal;
  };
  // A missing key and an explicit null give different texts: null is reported as a wrong type. If
  // config and preset are both wrong, config is named, since it comes first in the row. A struct
  // may also arrive as an array of its fields, in which case the length is checked, here 3 entries
  // against 4.
  const Case cases[] = {
      {"gen_preset_kb", Json::object(),
       "invalid args `name` for command `gen_preset_kb`: command gen_preset_kb missing required key name"},
      {"gen_preset_kb",
       {{"name", 1}, {"config", default_config()}},
       "invalid args `name` for command `gen_preset_kb`: invalid type: integer `1`, expected a string"},
      {"gen_preset_kb",
       {{"name", "n"}, {"config", nullptr}},
       "invalid args `config` for command `gen_preset_kb`: invalid type: null, expected struct Device"},
      {"load_preset_kb", Json::object(),
       "invalid args `config` for command `load_preset_kb`: command load_preset_kb missing required key config"},
      {"load_preset_kb",
       {{"config", 5}, {"preset", 5}},
       "invalid args `config` for command `load_preset_kb`: invalid type: integer `5`, expected struct Device"},
      {"load_preset_kb",
       {{"config", default_config()}},
       "invalid args `preset` for command `load_preset_kb`: command load_preset_kb missing required key preset"},
      {"load_preset_kb",
       {{"config", default_config()}, {"preset", Json::array({"i", "n", {"Z", nullptr}})}},
       "invalid args `preset` for command `load_preset_kb`: invalid length 3, expected struct DevicePreset with 4 "
       "elements"},
      {"save_preset_to_file", Json::object(),
       "invalid args `preset` for command `save_preset_to_file`: command save_preset_to_file missing required key "
       "preset"},
      {"save_preset_to_file",
       {{"preset", nullptr}},
       "invalid args `preset` for command `save_preset_to_file`: invalid type: null, expected struct DevicePreset"},
  };
  for (const Case& k : cases) EXPECT_EQ(c.call(k.name, k.args), (Json{{"err", k.refusal}})) << k.args;
  // A refused preset never opens a dialog.
  EXPECT_TRUE(c.desktop.requests.empty());
}

// Follows one changed key and one changed fn entry from a configuration into a preset and on into
// a second configuration, all in JSON.
TEST(PresetCommands, MakeAndApply) {
  Calls c;
  Json config = default_config();
  config["keys"][3]["press_percentage"] = 99;
  config["fn_layer"][0] = {{"t", "Mouse"}, {"c", 1}};
  // The extra argument deviceHandle is not among the command's keys and does not lead to a
  // refusal.
  const Json preset = c.call("gen_preset_kb", {{"name", "mine"}, {"config", config}, {"deviceHandle", 1}})["ok"];
  EXPECT_EQ(preset["name"], "mine");
  EXPECT_EQ(preset["device"], (Json{{"device_name", "Zendra"}, {"serial_number", nullptr}}));
  EXPECT_EQ(preset["config"]["key_configs"][3]["press_percentage"], 99);

  Json target = default_config();
  // A value outside the preset's reach, set to something of its own so that the answer can show it
  // was kept.
  target["max_brightness"] = 3;
  // Only the keys and the fn layer are copied into the expected result. The normal layer is the
  // default in both configurations and so needs no step here.
  Json expected = target;
  expected["keys"] = config["keys"];
  expected["fn_layer"] = config["fn_layer"];
  EXPECT_EQ(c.call("load_preset_kb", {{"config", target}, {"preset", preset}}), (Json{{"ok", expected}}));
}

// The same Calls object serves all steps, because the folder of the last export has to be
// remembered from one call to the next. With no answer queued, the desktop behaves like a user who
// cancels.
TEST(PresetCommands, FileCommands) {
  Calls c;
  std::string pattern = (fs::temp_directory_path() / "preset-cmd-XXXXXX").string();
  // mkdtemp replaces the six X in the string itself, so it needs a writable buffer, and the
  // returned pointer refers to that same buffer.
  const fs::path dir = ::mkdtemp(pattern.data());
  const Json preset = c.call("gen_preset_kb", {{"name", "a/b"}, {"config", default_config()}})["ok"];

  // Cancelled: null from both.
  EXPECT_EQ(c.call("save_preset_to_file", {{"preset", preset}}), (Json{{"ok", nullptr}}));
  EXPECT_EQ(c.call("load_preset_from_file", Json::object()), (Json{{"ok", nullptr}}));
  ASSERT_EQ(c.desktop.requests.size(), 2u);
  // The slash in the preset's name would read as a folder in a path, so the suggestion has an
  // underscore instead.
  EXPECT_EQ(c.desktop.requests[0]["file_name"], "a_b.pcf");

  // A failed write is reported.
  c.desktop.answers.push_back((dir / "missing" / "x.pcf").string());
  EXPECT_EQ(c.call("save_preset_to_file", {{"preset", preset}}),
            (Json{{"err", {{"type", "io"}, {"data", "No such file or directory"}}}}));

  // Written and read back as it was. Nothing was written before: the desktop chose the folder.
  const std::string file = (dir / "x.pcf").string();
  // One answer for the save dialog and one for the open dialog. The third dialog below finds the
  // queue empty and is cancelled, but its request is recorded all the same, and that is where the
  // folder is looked up.
  c.desktop.answers = {file, file};
  EXPECT_EQ(c.call("save_preset_to_file", {{"preset", preset}}), (Json{{"ok", nullptr}}));
  // Neither the cancelled export nor the failed one above has set a folder.
  EXPECT_FALSE(c.desktop.requests.back().contains("folder"));
  EXPECT_EQ(c.call("load_preset_from_file", Json::object()), (Json{{"ok", preset}}));
  // The next export opens where this one went.
  EXPECT_EQ(c.call("save_preset_to_file", {{"preset", preset}}), (Json{{"ok", nullptr}}));
  EXPECT_EQ(c.desktop.requests.back()["folder"], dir.string());

  // A file that does not yield a preset is reported, not taken for a cancel.
  c.desktop.answers = {(dir / "missing.pcf").string(), dir.string()};
  // The answers are used in order: the missing file for this call, the folder itself for the next.
  EXPECT_EQ(c.call("load_preset_from_file", Json::object()),
            (Json{{"err", {{"type", "io"}, {"data", "No such file or directory"}}}}));
  EXPECT_EQ(c.call("load_preset_from_file", Json::object()),
            (Json{{"err", {{"type", "io"}, {"data", "Is a directory"}}}}));
  { std::ofstream(dir / "text.pcf") << "a preset"; }
  // The stream above lives in a block of its own, so it is closed and the text is on disk before
  // the file is loaded.
  c.desktop.answers = {(dir / "text.pcf").string()};
  EXPECT_EQ(c.call("load_preset_from_file", Json::object()),
            (Json{{"err", {{"type", "io"}, {"data", "not_preset_file"}}}}));
  fs::remove_all(dir);
}

}  // namespace
