// The keypad commands through the dispatcher, against simulated keypads, and the commands
// every family has (keypads and keyboard) as tables over the three families. The keyboard's
// own commands are tested in cmdkbd_commands_test.cpp.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cmd3k/cmd3k.hpp"
#include "cmd4k/cmd4k.hpp"
#include "cmdkbd/config.hpp"
#include "dispatcher/dispatcher.hpp"
#include "dispatcher/encode.hpp"
#include "dispatcher/nesting.hpp"
#include "families/families.hpp"
#include "kestrin/log.hpp"
#include "kestrin/record/document.hpp"
#include "kestrin/record/toml.hpp"
#include "kestrin3k/cbor.hpp"
#include "kestrin4k/cbor.hpp"
#include "keypad/exchange.hpp"
#include "kestrin4k/packet_id.hpp"
#include "sim/bus.hpp"
#include "sim/keyboard.hpp"
#include "sim/keypad.hpp"
#include "tallowmir/cbor.hpp"
#include "tallowmir/packet_id.hpp"
#include "tallowmir/tallowmir.hpp"
#include "support/command_call.hpp"
#include "support/default_3k_toml.hpp"

namespace {

using namespace kestrin_configurator;
using dispatcher::Json;
using Id = kestrin4k::packet_id::PacketID;
using KbId = tallowmir::packet_id::PacketID;

// Gives the wire byte of a packet id, so the expected sequences in the tables can be compared with
// the byte vectors that the simulated firmware reports. The overload below does the same for the
// keyboard's enum, which lets one table hold rows of both protocols.
constexpr std::uint8_t id(Id i) { return static_cast<std::uint8_t>(i); }
constexpr std::uint8_t id(KbId i) { return static_cast<std::uint8_t>(i); }

// The three families' command suffixes.
constexpr const char* kFamilies[] = {"4k", "3k", "kb"};

/// The factory key record of the family with `suffix`, in the page's form.
Json default_key_page(std::string_view suffix) {
  // Only "4k" and "3k" are tested for. Anything else falls through to the keyboard's record, so a
  // new family needs a branch of its own here.
  if (suffix == "4k") return dispatcher::encode(families::Kestrin4k::default_key());
  if (suffix == "3k") return dispatcher::encode(families::Kestrin3k::default_key());
  return dispatcher::encode(families::Zendra::default_key());
}

// The usual course of a test is to plug simulated firmware into the bus, put a driver over it into
// its slot in the state, send a command by name through call, and compare both the answer text and
// the request ids that the firmware saw. Plugging and filling the slot are separate steps, because
// some tests need a device that is present but not connected.
class KeypadCommands : public ::testing::Test {
protected:
  // The timings and the log sinks are defaults outside the fixture, set here so that they are in
  // force before a test body creates a driver. The short reply limits of 200 ms keep a test that
  // waits for a missing reply from running long.
  KeypadCommands() {
    auto t = keypad::exchange::default_timing();
    t.report_pause = std::chrono::milliseconds(0);
    t.reply_limit = std::chrono::milliseconds(200);
    keypad::exchange::set_default_timing(t);
    tallowmir::tallowmir::LinkTiming fast;
    fast.reply_timeout_ms = 200;
    fast.ping_timeout_ms = 30;
    fast.pause = nullptr;
    tallowmir::tallowmir::set_default_link_timing(fast);
    kestrin::log::set_sinks({logs.sink()});
    kestrin::log::set_level_filter(kestrin::log::LevelFilter::Info);
  }
  ~KeypadCommands() override {
    // The sink belongs to the member `logs`. The destructor body runs before the members are
    // destroyed, so the logger lets go of the sink while it still exists.
    kestrin::log::set_sinks({});
    // The link timing is a default shared by the whole test program. Putting the standard values
    // back keeps the shortened ones from leaking into tests that run later.
    tallowmir::tallowmir::set_default_link_timing(tallowmir::tallowmir::LinkTiming{});
  }

  /// Plugs a keyboard (with its factory record stored) without putting it into its slot.
  void plug_keyboard() {
    kb = std::make_shared<sim::KeyboardFirmware>(tallowmir::cbor::to_cbor(tallowmir::cbor::Device{}));
    kb->set_name("Zendra");
    // The id is kept for later calls to the bus, which unplugs a device and reads its wire log by
    // id. The path has to match the one connect_keyboard opens.
    kb_dev = bus.plug(sim::keyboard_record("sim/zendra-0"), kb);
  }

  /// Plugs a keyboard and puts a driver over it into its slot.
  void connect_keyboard() {
    // This must come first, since the handle for the slot is opened by the path under which
    // plug_keyboard registers the device.
    plug_keyboard();
    *state.device_handle_zendra.lock() = state::Zendra(device::HidDevice(std::move(*bus.open_path("sim/zendra-0"))));
  }

  /// Puts a device of the family with `suffix` into its slot.
  void connect_family(std::string_view suffix) {
    if (suffix == "kb") {
      connect_keyboard();
    } else {
      // The path is the same for both keypad kinds, so a caller that goes from one keypad family
      // to the other unplugs the first one before calling this.
      connect(suffix == "4k" ? sim::KeypadKind::FourKey : sim::KeypadKind::ThreeKey);
    }
  }

  /// Forgets the requests the device of the family with `suffix` has received.
  void clear_requests_of(std::string_view suffix) {
    // Both keypad families share `fw`, so for "4k" and "3k" alike this reaches the keypad plugged
    // last. The pointer is null until a device has been plugged.
    if (suffix == "kb") {
      kb->clear_requests();
    } else {
      fw->clear_requests();
    }
  }

  /// The request ids the device of the family with `suffix` has received.
  std::vector<std::uint8_t> requests_of(std::string_view suffix) const {
    return suffix == "kb" ? kb->request_ids() : fw->request_ids();
  }

  // Plugs a keypad of `kind` and puts a driver over it into its slot.
  void connect(sim::KeypadKind kind) {
    // Puts the driver into the slot of its own family and leaves the other slots as they are. A
    // previous driver in the same slot is replaced by the assignment.
    const bool four = kind == sim::KeypadKind::FourKey;
    // New firmware for each connection means an empty request list and no scripted replies left
    // from an earlier keypad.
    fw = std::make_shared<sim::KeypadFirmware>(kind);
    dev = bus.plug(four ? sim::keypad_4k_record("sim/k") : sim::keypad_3k_record("sim/k"), fw);
    auto handle = bus.open_path("sim/k");
    // A failed assertion here returns from this helper only. The test body that called it goes on.
    ASSERT_TRUE(handle);
    if (four) {
      *state.device_handle_4k.lock() = state::Kestrin4k(device::HidDevice(std::move(*handle)));
    } else {
      *state.device_handle_3k.lock() = state::Kestrin3k(device::HidDevice(std::move(*handle)));
    }
  }

  // Runs one command and returns its outcome as text: "ok " followed by the JSON value, or "err "
  // followed by the JSON error. Tests that need the value itself cut off the first three
  // characters and parse the rest. Without arguments an empty object is passed, not null.
  std::string call(std::string_view name, Json args = Json::object()) {
    return support::call(dispatcher::Context{state, app}, main, name, std::move(args));
  }

  // The order of these members matters. They are built from top to bottom and destroyed in
  // reverse, and `state` is built over `bus` while `app` refers to `main` and `pool`, so the
  // objects referred to have to be declared first.
  sim::Bus bus;
  state::AppState state{bus, *device::HidApi::create(bus)};
  dispatcher::QueueExecutor main;
  dispatcher::WorkerPool pool{2};
  std::vector<std::string> events;
  // The callback keeps the name of an event and drops its payload. `events` is declared above, so
  // it outlives the app that may call back into it.
  dispatcher::App app{main, pool, [this](const std::string& n, const Json&) { events.push_back(n); }};
  kestrin::log::CaptureSink logs;
  std::shared_ptr<sim::KeypadFirmware> fw;
  sim::DeviceId dev = 0;
  std::shared_ptr<sim::KeyboardFirmware> kb;
  sim::DeviceId kb_dev = 0;
};

// Both devices could answer if asked. A command that reached past its empty slot to a device on
// the bus would therefore leave a trace in the wire logs, which the last two checks would catch.
TEST_F(KeypadCommands, EmptySlotIsDisconnectedAndSendsNothing) {
  // A keypad and a keyboard are on the bus but in no slot.
  fw = std::make_shared<sim::KeypadFirmware>(sim::KeypadKind::FourKey);
  dev = bus.plug(sim::keypad_4k_record("sim/k"), fw);
  plug_keyboard();
  struct Case {
    const char* base;
    Json args;  // the keyboard's, where its command takes arguments
  };
  // An empty pair of braces makes a null Json, which the loop turns into an empty object. The
  // calibration arguments are passed to the keyboard alone; the keypads' command is called without
  // them.
  const std::vector<Case> shared{
      {"get_device_info_", {}}, {"get_device_status_", {}}, {"calibration_key_", {{"keyIndexs", Json::array({1, 2})}}},
      {"clear_config_", {}},    {"reset_device_", {}},      {"erase_firmware_", {}},
      {"get_key_config_", {}},  {"save_key_config_", {}},   {"get_debug_value_", {}},
  };
  // Joins each base name with each suffix, so the nine bases give 27 commands, from
  // get_device_info_4k to get_debug_value_kb.
  for (const char* family : kFamilies) {
    const bool keyboard = std::string_view(family) == "kb";
    for (const Case& c : shared) {
      const std::string name = std::string(c.base) + family;
      EXPECT_EQ(call(name, keyboard && !c.args.is_null() ? c.args : Json::object()),
                R"(err {"type":"device_disconnected"})")
          << name;
    }
    if (!keyboard) {
      // The light commands are asked of the two keypad families only, so they stand apart from the
      // shared list.
      for (const char* base : {"get_light_config_", "save_light_config_"}) {
        const std::string name = std::string(base) + family;
        EXPECT_EQ(call(name), R"(err {"type":"device_disconnected"})") << name;
      }
    }
  }
  // A complete and valid record is passed, so the error can only be about the slot and not about
  // reading the argument.
  EXPECT_EQ(call("set_key_config_4k", Json{{"config", dispatcher::encode(kestrin4k::config::Key::defaults())}}),
            R"(err {"type":"device_disconnected"})");
  EXPECT_EQ(call("set_key_config_kb", {{"config", default_key_page("kb")}}), R"(err {"type":"device_disconnected"})");
  EXPECT_EQ(call("get_raw_config_kb"), R"(err {"type":"device_disconnected"})");
  // The slot is tested before the text is looked at.
  EXPECT_EQ(call("save_raw_config_kb", {{"config", "not [toml"}}), R"(err {"type":"device_disconnected"})");
  // The answers alone would not show a request that was sent before the command gave up; the empty
  // wire logs do.
  EXPECT_TRUE(bus.wire_log(dev).empty());
  EXPECT_TRUE(bus.wire_log(kb_dev).empty());
}

// Nothing is plugged in this test, so the answers have to come from built-in defaults and from
// reading text alone.
TEST_F(KeypadCommands, DeviceCommandsWithoutDevice) {
  for (const char* name : {"get_default_key_config_4k", "get_default_light_config_4k", "get_default_key_config_3k",
                           "get_default_light_config_3k", "get_default_key_config_kb"}) {
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix: the answer is a success and its value is an object.
    EXPECT_EQ(call(name).rfind("ok {", 0), 0u) << name;
  }
  // Ties two sources of the defaults together: the page's form of the factory key must equal what
  // comes out when the default device record is converted by try_from, the conversion that checks
  // a record.
  EXPECT_EQ(
      call("get_default_key_config_4k"),
      "ok " +
          dispatcher::encode(kestrin4k::config::Key::try_from(kestrin4k::cbor::Keyboard::defaults()).value()).dump());
  EXPECT_EQ(call("get_default_key_config_kb"), "ok " + default_key_page("kb").dump());
  const std::string text = cmdkbd::to_toml_text(cmdkbd::Config{families::Zendra::default_key()});
  EXPECT_EQ(call("check_raw_config_kb", {{"config", text}}), "ok true");
  // A text that cannot be accepted is still a successful call of the check command, with false as
  // its value. The save commands are the ones that report a bad text as an error.
  EXPECT_EQ(call("check_raw_config_kb", {{"config", "[key]\nhall_filter = 256\n"}}), "ok false");
}

// Compares the full list of request ids for each command, so a missing, additional or reordered
// request fails the row even when the answer is right.
TEST_F(KeypadCommands, SharedCommandsSendTheirRequestsInOrder) {
  struct Case {
    const char* family;
    const char* name;
    Json args;
    std::vector<std::uint8_t> requests;
    std::string answer;  // empty: checked elsewhere
  };
  const Json kb_page = default_key_page("kb");
  // Rows of one family must stay together, because the loop connects a device only when the family
  // changes. They also share that device, so their order counts: the set_key_config row uploads
  // the page that the get_key_config row then expects back. The keyboard's debug value takes eight
  // requests with the same id, where a keypad's takes one.
  const std::vector<Case> cases{
      {"4k", "get_device_info_4k", {}, {id(Id::GetDeviceName), id(Id::GetFirmwareVersion)}, ""},
      {"4k", "get_device_status_4k", {}, {id(Id::GetStatus)}, ""},
      {"4k", "calibration_key_4k", {}, {id(Id::CalibrationKey)}, "ok null"},
      {"4k",
       "clear_config_4k",
       {},
       {id(Id::ClearHallConfig), id(Id::ClearKeyConfig), id(Id::ClearLightConfig)},
       "ok null"},
      {"4k", "reset_device_4k", {}, {id(Id::Reset)}, "ok null"},
      {"4k", "erase_firmware_4k", {}, {id(Id::EraseFirmware)}, "ok null"},
      {"4k", "set_key_config_4k", {{"config", default_key_page("4k")}}, {id(Id::SetKeyConfig)}, "ok null"},
      {"4k", "save_key_config_4k", {}, {id(Id::SaveKeyConfig)}, "ok null"},
      {"4k", "get_key_config_4k", {}, {id(Id::GetKeyConfig)}, "ok " + default_key_page("4k").dump()},
      {"4k", "get_debug_value_4k", {}, {id(Id::Debug)}, ""},
      {"3k", "get_device_info_3k", {}, {id(Id::GetDeviceName), id(Id::GetFirmwareVersion)}, ""},
      {"3k", "get_device_status_3k", {}, {id(Id::GetStatus)}, ""},
      {"3k", "calibration_key_3k", {}, {id(Id::CalibrationKey)}, "ok null"},
      {"3k",
       "clear_config_3k",
       {},
       {id(Id::ClearHallConfig), id(Id::ClearKeyConfig), id(Id::ClearLightConfig)},
       "ok null"},
      {"3k", "reset_device_3k", {}, {id(Id::Reset)}, "ok null"},
      {"3k", "erase_firmware_3k", {}, {id(Id::EraseFirmware)}, "ok null"},
      {"3k", "set_key_config_3k", {{"config", default_key_page("3k")}}, {id(Id::SetKeyConfig)}, "ok null"},
      {"3k", "save_key_config_3k", {}, {id(Id::SaveKeyConfig)}, "ok null"},
      {"3k", "get_key_config_3k", {}, {id(Id::GetKeyConfig)}, "ok " + default_key_page("3k").dump()},
      {"3k", "get_debug_value_3k", {}, {id(Id::Debug)}, ""},
      {"kb",
       "get_device_info_kb",
       {},
       {id(KbId::GetDeviceName), id(KbId::GetFirmwareVersion)},
       R"(ok {"name":"Zendra","version":"0.2.0"})"},
      {"kb",
       "get_device_status_kb",
       {},
       {id(KbId::GetStatus)},
       R"(ok {"key":true,"light":null,"hall":true,"enabled":true})"},
      {"kb", "calibration_key_kb", {{"keyIndexs", Json::array()}}, {id(KbId::CalibrationKey)}, "ok null"},
      {"kb", "clear_config_kb", {}, {id(KbId::ClearHallConfig), id(KbId::ClearKeyConfig)}, "ok null"},
      {"kb", "reset_device_kb", {}, {id(KbId::Reset)}, "ok null"},
      {"kb", "erase_firmware_kb", {}, {id(KbId::EraseFirmware)}, "ok null"},
      {"kb", "set_key_config_kb", {{"config", kb_page}}, {id(KbId::SetKeyConfig)}, "ok null"},
      {"kb", "save_key_config_kb", {}, {id(KbId::SaveKeyConfig)}, "ok null"},
      {"kb", "get_key_config_kb", {}, {id(KbId::GetKeyConfig)}, "ok " + kb_page.dump()},
      {"kb", "get_debug_value_kb", {}, std::vector<std::uint8_t>(8, id(KbId::Debug)), ""},
  };
  std::string connected;
  for (const Case& c : cases) {
    // On the first row `connected` is empty, so the 4-key keypad is simply connected. At the first
    // 3k row the old keypad is unplugged before the new one takes its path, and at the first kb
    // row the 3-key keypad is unplugged as well.
    if (connected != c.family) {
      if (connected == "4k" || connected == "3k") bus.unplug(dev);  // both keypads' paths are the same
      connect_family(c.family);
      connected = c.family;
    }
    // Leaves only the requests of the command about to run, since the firmware collects them
    // across rows.
    clear_requests_of(c.family);
    const std::string answer = call(c.name, c.args.is_null() ? Json::object() : c.args);
    // The rows with an empty answer still have their requests checked below; only the comparison
    // of the text is left out.
    if (!c.answer.empty()) {
      EXPECT_EQ(answer, c.answer) << c.name;
    }
    EXPECT_EQ(requests_of(c.family), c.requests) << c.name;
  }
  // The keyboard's calibration indexes go out unchanged and unchecked.
  kb->clear_requests();
  EXPECT_EQ(call("calibration_key_kb", {{"keyIndexs", Json::array({63, 0, 200})}}), "ok null");
  // The three indexes arrive in the order given, and 200 is passed on rather than refused. The
  // payload holds the indexes and nothing else, without a count in front.
  EXPECT_EQ(kb->requests().at(0).payload, (std::vector<std::uint8_t>{63, 0, 200}));
  // These are effects of the erase and reset rows in the table. They are still visible here
  // because `kb` is the same firmware object and clearing the requests does not undo them. Exactly
  // one reset also means that no other row caused one.
  EXPECT_TRUE(kb->erase_requested());
  EXPECT_EQ(kb->resets(), 1u);
}

// The lines carry the values the devices reported, so they also show that each value was read
// before it was logged, the name ahead of the version.
TEST_F(KeypadCommands, DeviceInfoNameFirstAndLogged) {
  using L = kestrin::log::CapturedLine;
  using kestrin::log::Level;
  // The keypad's information, then the keyboard's information and status (a disabled keyboard).
  connect(sim::KeypadKind::FourKey);
  fw->set_name("Kestrin");
  fw->set_version("0.1.1");
  EXPECT_EQ(call("get_device_info_4k"), R"(ok {"name":"Kestrin","version":"0.1.1"})");
  connect_keyboard();
  // Makes the last value of the keyboard's status line false, which tells it apart from the two
  // values before it.
  kb->set_enabled(false);
  // The answers of these two calls are dropped, since the table test covers them. Here they are
  // made for the lines they log.
  call("get_device_info_kb");
  call("get_device_status_kb");

  struct Case {
    std::string target;
    std::vector<L> lines;
  };
  const std::string kb_target(families::Zendra::info.log_target);
  const Case cases[] = {
      {"kestrin_configurator::cmd4k",
       {{Level::Info, "kestrin_configurator::cmd4k", "设备名称：Kestrin"},
        {Level::Info, "kestrin_configurator::cmd4k", "固件版本：0.1.1"}}},
      {kb_target,
       {{Level::Info, kb_target, "设备名称：Zendra"},
        {Level::Info, kb_target, "固件版本：0.2.0"},
        {Level::Info, kb_target, "按键配置状态: true，按键校准状态: true，按键是否启用: false"}}},
  };
  // The sink collects lines from other parts of the program too, so they are filtered by target
  // first. Comparing the whole filtered list then checks the order and also that nothing more was
  // logged under that target.
  for (const Case& c : cases) {
    std::vector<L> own;
    for (const auto& l : logs.lines()) {
      if (l.target == c.target) own.push_back(l);
    }
    EXPECT_EQ(own, c.lines) << c.target;
  }
}

// Each row scripts one refusal and expects the sequence to end there. The keypad's clear_config
// normally sends three requests, for example, but with the first one refused only ClearHallConfig
// may appear.
TEST_F(KeypadCommands, FailuresStopTheLaterSteps) {
  // The number in this text is the same for rows that refuse different requests, so it does not
  // identify the request that failed.
  const std::string bad = R"(err {"type":"kestrin","data":"unexcepted_response, packet_id: 2"})";
  struct Case {
    const char* family;
    const char* name;
    Json args;
    std::uint8_t refused;  // answered by Bad
    std::vector<std::uint8_t> requests;
    std::string answer;
  };
  // The keyboard's erase and calibration commands answer with messages of their own instead of the
  // general text in `bad`, so those rows spell out the answer in full.
  const std::vector<Case> cases{
      // A refused name request sends no version request.
      {"4k", "get_device_info_4k", {}, id(Id::GetDeviceName), {id(Id::GetDeviceName)}, bad},
      {"4k", "clear_config_4k", {}, id(Id::ClearHallConfig), {id(Id::ClearHallConfig)}, bad},
      {"kb", "get_device_info_kb", {}, id(KbId::GetDeviceName), {id(KbId::GetDeviceName)}, bad},
      {"kb", "clear_config_kb", {}, id(KbId::ClearHallConfig), {id(KbId::ClearHallConfig)}, bad},
      {"kb", "reset_device_kb", {}, id(KbId::Reset), {id(KbId::Reset)}, bad},
      {"kb",
       "erase_firmware_kb",
       {},
       id(KbId::EraseFirmware),
       {id(KbId::EraseFirmware)},
       R"(err {"type":"kestrin","data":"数据交互时出错"})"},
      {"kb",
       "calibration_key_kb",
       {{"keyIndexs", Json::array({1})}},
       id(KbId::CalibrationKey),
       {id(KbId::CalibrationKey)},
       R"(err {"type":"kestrin","data":"校准轴体出错"})"},
      {"kb", "get_device_status_kb", {}, id(KbId::GetStatus), {id(KbId::GetStatus)}, bad},
  };
  std::string connected;
  for (const Case& c : cases) {
    // No unplugging is needed here, because the table changes once, from the 4-key keypad to the
    // keyboard, and these two have different paths.
    if (connected != c.family) {
      connect_family(c.family);
      connected = c.family;
    }
    if (connected == "kb") {
      // The scripted refusal of the previous row has to go first. Otherwise the name request
      // refused by one row would still be refused in the following ones, and a failure could come
      // from the wrong step.
      kb->clear_replies();
      kb->set_reply(c.refused, sim::KeyboardReply{id(KbId::Bad), {}});
    } else {
      fw->clear_replies();
      fw->set_reply(c.refused, sim::KeypadReply{id(Id::Bad), {}});
    }
    clear_requests_of(c.family);
    EXPECT_EQ(call(c.name, c.args.is_null() ? Json::object() : c.args), c.answer) << c.name;
    EXPECT_EQ(requests_of(c.family), c.requests) << c.name;
  }
  // A keyboard that has left the bus: the transport's error, the driver stays in the slot.
  kb->clear_replies();
  // The slot is filled, so the error differs from that of an empty slot: its type is "kestrin" and
  // "device_disconnected" is its data, where an empty slot gives "device_disconnected" as the
  // type.
  bus.unplug(kb_dev);
  EXPECT_EQ(call("get_device_status_kb"), R"(err {"type":"kestrin","data":"device_disconnected"})");
  EXPECT_TRUE(*state.device_handle_zendra.lock());
}

// Shows that the driver takes over the new record even when the device does not. After the failed
// upload the slot holds the changes of both calls, 42 for the second key and 17 for the third.
TEST_F(KeypadCommands, SetKeyConfigKeepsRecordWhenUploadFails) {
  connect(sim::KeypadKind::FourKey);
  auto key = kestrin4k::config::Key::defaults();
  key.keys[1].press_percentage = 42;
  const Json arg{{"config", dispatcher::encode(key)}};
  EXPECT_EQ(call("set_key_config_4k", arg), "ok null");
  // A first upload that succeeds sets the starting point, so the later check can tell the new
  // record from the one stored before.
  EXPECT_EQ(call("get_key_config_4k"), "ok " + dispatcher::encode(key).dump());

  key.keys[2].press_percentage = 17;
  sim::DeviceFaults gone;
  // With this fault the second upload ends in a transport error, while the driver and its slot
  // remain.
  gone.disconnect_at = 1;
  bus.set_faults(dev, gone);
  EXPECT_EQ(call("set_key_config_4k", Json{{"config", dispatcher::encode(key)}}),
            R"(err {"type":"kestrin","data":"device_disconnected"})");
  // The lock is kept in a variable so that the record can be read through it in the following
  // lines. The command has already returned at this point.
  auto held = state.device_handle_4k.lock();
  ASSERT_TRUE((*held)->keyboard);
  // The held record equals the new key and not the one last uploaded with success, so it is stored
  // whatever the outcome of the upload.
  EXPECT_EQ(*(*held)->keyboard, kestrin4k::cbor::Keyboard::from(key));
}

// The reply decodes without trouble and fails only in the conversion to the page's form. The
// decoded record is cached before that check, so mode 12 is in the driver although the caller got
// an error.
TEST_F(KeypadCommands, LightModeOutOfRangeIsRefusedAndCached) {
  connect(sim::KeypadKind::FourKey);
  auto light = kestrin4k::cbor::Light::defaults();
  light.led_mode = 12;
  // A scripted reply takes the place of the firmware's own answer, which allows a record that the
  // page could not have sent.
  fw->set_reply(id(Id::GetLightConfig), sim::KeypadReply{id(Id::Ok), light.to_cbor()});
  EXPECT_EQ(call("get_light_config_4k"),
            R"(err {"type":"kestrin","data":"config_data_check_failed, key: lighting_mode, data: 12"})");
  EXPECT_EQ((*state.device_handle_4k.lock())->light->led_mode, 12);
}

// Three replies in a row separate the stages of reading: the packet id is not looked at, a payload
// that decodes is cached, and the range check comes last.
TEST_F(KeypadCommands, LightConfig3kIgnoresReplyId) {
  connect(sim::KeypadKind::ThreeKey);
  const auto light = kestrin3k::cbor::Light::defaults();
  fw->set_reply(id(Id::GetLightConfig), sim::KeypadReply{id(Id::Bad), light.to_cbor()});
  EXPECT_EQ(call("get_light_config_3k"),
            "ok " + dispatcher::encode(kestrin3k::config::Light::try_from(light).value()).dump());

  // Mode 3 of the default text is accepted and 4 is not. As with the 4-key keypad, the refused
  // value still lands in the cache.
  auto changed = light;
  changed.led_mode = 4;
  fw->set_reply(id(Id::GetLightConfig), sim::KeypadReply{id(Id::Ok), changed.to_cbor()});
  EXPECT_EQ(call("get_light_config_3k"),
            R"(err {"type":"kestrin","data":"config_data_check_failed, key: lighting_mode, data: 4"})");
  EXPECT_EQ((*state.device_handle_3k.lock())->light->led_mode, 4);

  // An empty payload fails in decoding, before anything is cached, so the mode 4 from the previous
  // reply remains.
  fw->set_reply(id(Id::GetLightConfig), sim::KeypadReply{id(Id::Bad), {}});
  EXPECT_EQ(call("get_light_config_3k"), R"(err {"type":"kestrin","data":"config_cbor_parse_failed"})");
  EXPECT_EQ((*state.device_handle_3k.lock())->light->led_mode, 4);  // unchanged
}

TEST_F(KeypadCommands, DebugValue3kHasKeysThenButton) {
  connect(sim::KeypadKind::ThreeKey);
  for (std::size_t k = 0; k < 3; ++k) {
    // The three keys get the same readings except for the last field, which holds the key's index.
    fw->set_live(k, sim::KeypadKeyLive{100, 200, 30, static_cast<std::uint16_t>(k)});
  }
  fw->set_side_button(1);
  // Cuts off the leading "ok " and parses the JSON behind it.
  const Json out = Json::parse(call("get_debug_value_3k").substr(3));
  ASSERT_TRUE(out.is_object()) << out.dump();
  // The order of the members is part of the answer. In an object sorted by name "btn" would come
  // before "key", so this holds only when the order of insertion is kept.
  EXPECT_EQ(out.begin().key(), "key");
  EXPECT_EQ(out["key"].size(), 3u);
  EXPECT_EQ(out["btn"], 1);
}

TEST_F(KeypadCommands, DebugValue4kIsFourReadings) {
  connect(sim::KeypadKind::FourKey);
  const Json out = Json::parse(call("get_debug_value_4k").substr(3));
  // The 4-key answer is a bare array with one entry per key, unlike the 3-key answer, which wraps
  // its keys in an object to make room for the button.
  ASSERT_TRUE(out.is_array()) << out.dump();
  EXPECT_EQ(out.size(), 4u);
}

// Finding no keypad is not an error: connect answers with false and leaves the slot as it was,
// whether it was empty or held a driver.
TEST_F(KeypadCommands, ConnectReplacesOrKeepsTheDriver) {
  EXPECT_EQ(call("connect_4k"), "ok false");
  EXPECT_FALSE(*state.device_handle_4k.lock());

  fw = std::make_shared<sim::KeypadFirmware>(sim::KeypadKind::FourKey);
  dev = bus.plug(sim::keypad_4k_record("sim/a"), fw);
  EXPECT_EQ(call("connect_3k"), "ok false");  // the 3-key scan does not match a 4-key keypad
  EXPECT_EQ(call("connect_4k"), "ok true");
  // Together with the same count after the second connect, this shows that replacing a driver does
  // not leave a second handle open on the device.
  EXPECT_EQ(bus.open_handles(dev), 1u);
  EXPECT_EQ(call("connect_4k"), "ok true");  // replaces the driver; the old handle is closed
  EXPECT_EQ(bus.open_handles(dev), 1u);

  bus.unplug(dev);
  EXPECT_EQ(call("connect_4k"), "ok false");
  EXPECT_TRUE(*state.device_handle_4k.lock());  // the old driver stays
}

// If the waiting reply stayed in the queue, the next device info command would read the version
// reply as the answer to its name request. The test passes only if the failed connect has emptied
// the queue of the driver it keeps.
TEST_F(KeypadCommands, FailedConnectDrainsTheKeptDriver) {
  connect(sim::KeypadKind::FourKey);
  fw->set_name("Kestrin");
  fw->set_version("0.1.1");
  // A reply the kept driver never read (here: to a version request) is waiting for it.
  {
    auto held = state.device_handle_4k.lock();
    // Writes past the commands and reads nothing, so the reply stays queued. The enclosing block
    // releases the slot before connect_4k needs it.
    ASSERT_TRUE((*held)->write(kestrin::packet::Packet{id(Id::GetFirmwareVersion), {}}));
  }
  sim::DeviceFaults unopenable;
  // The keypad is still found by the scan but cannot be opened again. The handle already open in
  // the slot keeps working, as the last call shows.
  unopenable.unopenable = true;
  bus.set_faults(dev, unopenable);
  EXPECT_EQ(call("connect_4k"), "ok false");
  EXPECT_EQ(call("get_device_info_4k"), R"(ok {"name":"Kestrin","version":"0.1.1"})");
}

TEST_F(KeypadCommands, RawConfig3kTextRoundTrips) {
  connect(sim::KeypadKind::ThreeKey);
  fw->set_reply(id(Id::GetKeyConfig), sim::KeypadReply{id(Id::Ok), kestrin3k::cbor::Keyboard::defaults().to_cbor()});
  fw->set_reply(id(Id::GetLightConfig), sim::KeypadReply{id(Id::Ok), kestrin3k::cbor::Light::defaults().to_cbor()});
  // The text travels as a JSON string, so the expected value is dumped as JSON too, with its
  // quotes and line breaks escaped.
  EXPECT_EQ(call("get_raw_config_3k"), "ok " + Json(support::kDefault3kToml).dump());
  EXPECT_EQ(call("check_raw_config_3k", Json{{"config", support::kDefault3kToml}}), "ok true");
  // The two keypad families have different records, so a valid text of one is refused by the
  // other's check.
  EXPECT_EQ(call("check_raw_config_4k", Json{{"config", support::kDefault3kToml}}), "ok false");
  fw->clear_requests();
  EXPECT_EQ(call("save_raw_config_3k", Json{{"config", support::kDefault3kToml}}), "ok null");
  // Each record is set and then saved, the key before the light. The list is compared whole, so
  // saving one part ahead of its upload would fail.
  EXPECT_EQ(fw->request_ids(), (std::vector<std::uint8_t>{id(Id::SetKeyConfig), id(Id::SaveKeyConfig),
                                                          id(Id::SetLightConfig), id(Id::SaveLightConfig)}));
}

// The answers show the order of the tests in a save command: the type of the argument first, then
// the slot, then the text. A wrong type is therefore reported even with no keypad connected.
TEST_F(KeypadCommands, RefusedRawTextIsBadConfigAndSendsNothing) {
  // No keypad: the empty slot wins over a malformed text; the check needs no device.
  EXPECT_EQ(call("save_raw_config_4k", Json{{"config", "not = [toml"}}), R"(err {"type":"device_disconnected"})");
  EXPECT_EQ(call("check_raw_config_3k", Json{{"config", ""}}), "ok false");
  // An argument error has a plain string as its JSON value, not an object with a type like the
  // other errors here.
  EXPECT_EQ(
      call("save_raw_config_3k", Json{{"config", 5}}),
      R"(err "invalid args `config` for command `save_raw_config_3k`: invalid type: integer `5`, expected a string")");
  for (auto kind : {sim::KeypadKind::FourKey, sim::KeypadKind::ThreeKey}) {
    connect(kind);
    const char* name = kind == sim::KeypadKind::FourKey ? "save_raw_config_4k" : "save_raw_config_3k";
    // The text is valid TOML, but a number stands where the key records belong. It gets the
    // general bad configuration message, which does not name the entry.
    EXPECT_EQ(call(name, Json{{"config", "[key]\nkeys = 5\n"}}), R"(err {"type":"kestrin","data":"错误配置"})");
    EXPECT_TRUE(fw->request_ids().empty());
    // The next kind is plugged under the same path, so this one has to leave the bus first.
    bus.unplug(dev);
  }
}

TEST_F(KeypadCommands, RawTextReadingRulesThroughTheCheckCommands) {
  // The 3-key default text with one edit.
  const std::string t3 = support::kDefault3kToml;
  // Replaces the first occurrence only, so an edit of press_percentage touches the first key
  // record. If the sought text is missing, the test fails instead of checking an unedited text
  // under the wrong name.
  auto edit3 = [&](const std::string& from, const std::string& to) {
    std::string s = t3;
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
  };
  // The tail from the light table on lets a case write the key part in a form of its own and still
  // be a complete configuration.
  const std::string light3 = t3.substr(t3.find("[light]"));
  struct Case {
    const char* what;
    std::string text;
    bool accepted;
  };
  // Surplus entries are skipped and missing ones are refused: seven key codes pass, one does not.
  // Numbers must be integers that fit their field, so 255 and 65535 pass where 256 and 65536 do
  // not, while 0x1D is just 29 and 1_20 is 120. Accepted key codes do not form one range, as 165
  // and 252 fail but 224 passes. A record may also be an array of its values in order.
  const Case cases3[] = {
      {"fourth key ignored", edit3("[light]", "[[key.keys]]\npress_percentage = 1\n\n[light]"), true},
      {"seven key codes", edit3("key_data = [29, 0, 0, 0, 0, 0]", "key_data = [29, 0, 0, 0, 0, 0, 5]"), true},
      {"one key code", edit3("key_data = [29, 0, 0, 0, 0, 0]", "key_data = [29]"), false},
      {"key code in hexadecimal", edit3("key_data = [29,", "key_data = [0x1D,"), true},
      {"key code 165", edit3("key_data = [29,", "key_data = [165,"), false},
      {"key code 252", edit3("key_data = [29,", "key_data = [252,"), false},
      {"key code 224", edit3("key_data = [29,", "key_data = [224,"), true},
      {"press 256", edit3("press_percentage = 10", "press_percentage = 256"), false},
      {"press -1", edit3("press_percentage = 10", "press_percentage = -1"), false},
      {"press 10.0", edit3("press_percentage = 10", "press_percentage = 10.0"), false},
      {"press as a string", edit3("press_percentage = 10", "press_percentage = \"10\""), false},
      {"sleep 65535", edit3("sleep_time = 120", "sleep_time = 65535"), true},
      {"sleep 65536", edit3("sleep_time = 120", "sleep_time = 65536"), false},
      {"sleep with underscores", edit3("sleep_time = 120", "sleep_time = 1_20"), true},
      {"sleep as a date", edit3("sleep_time = 120", "sleep_time = 1979-05-27"), false},
      {"continuous report 1", edit3("continuous_report = false", "continuous_report = 1"), false},
      {"lighting mode 4", edit3("lighting_mode = 3", "lighting_mode = 4"), false},
      {"no sleep time", edit3("sleep_time = 120\n", ""), false},
      {"dead zone 255", edit3("dead_zone = 20", "dead_zone = 255"), true},
      {"unknown entry in key", edit3("kalman_filter = true", "kalman_filter = true\nfoo = \"x\""), true},
      {"key defined twice", edit3("kalman_filter = true", "kalman_filter = true\nkalman_filter = true"), false},
      {"extra root table", t3 + "\n[zzz]\na = 1\n", true},
      {"key as an inline table",
       "key = {keys = [[10, 10, 20, [29, 0, 0, 0, 0, 0]], [10, 10, 20, [27, 0, 0, 0, 0, 0]], "
       "[10, 10, 20, [6, 0, 0, 0, 0, 0]]], side_btn = [41, 0, 0, 0, 0, 0], jitters_elimination_time = 15, "
       "continuous_report = false, kalman_filter = true}\n" +
           light3,
       true},
      {"key as a number", "key = 5\n" + light3, false},
  };
  for (const Case& c : cases3) {
    EXPECT_EQ(call("check_raw_config_3k", Json{{"config", c.text}}), c.accepted ? "ok true" : "ok false") << c.what;
  }

  // The 4-key text as the get command writes it for the default records.
  connect(sim::KeypadKind::FourKey);
  // Both replies are set to the default records, so the text obtained below contains the values
  // that the edits look for.
  fw->set_reply(id(Id::GetKeyConfig), sim::KeypadReply{id(Id::Ok), kestrin4k::cbor::Keyboard::defaults().to_cbor()});
  fw->set_reply(id(Id::GetLightConfig), sim::KeypadReply{id(Id::Ok), kestrin4k::cbor::Light::defaults().to_cbor()});
  const std::string got = call("get_raw_config_4k");
  // Stops the test unless the answer is a success holding a string, since the next line parses it
  // as one.
  ASSERT_EQ(got.rfind("ok \"", 0), 0u) << got;
  const std::string t4 = Json::parse(got.substr(3)).get<std::string>();
  auto edit4 = [&](const std::string& from, const std::string& to) {
    std::string s = t4;
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
  };
  // The mode for sleep is limited only by the size of its field: 11 passes and 256 does not. The
  // unedited text comes first, so a failure of the base text is told apart from a failure of an
  // edit.
  const Case cases4[] = {
      {"as written", t4, true},
      {"light as an array of tables", edit4("[light]", "[[light]]"), false},
      {"lighting mode -1", edit4("lighting_mode = 7", "lighting_mode = -1"), false},
      {"sleep mode 11", edit4("lighting_mode_sleep = 0", "lighting_mode_sleep = 11"), true},
      {"sleep mode 256", edit4("lighting_mode_sleep = 0", "lighting_mode_sleep = 256"), false},
      {"keys as a table", edit4("enable_hs = true", "enable_hs = true\nkeys = {a = 1}"), false},
      {"increase difficulty in hexadecimal", edit4("increase_difficulty = 24", "increase_difficulty = 0x10"), true},
      {"extra table light.foo", t4 + "\n[light.foo]\nx = 1\n", true},
      {"brightness as a boolean", edit4("max_brightness = 50", "max_brightness = true"), false},
      {"a 3-key text", support::kDefault3kToml, false},
  };
  for (const Case& c : cases4) {
    EXPECT_EQ(call("check_raw_config_4k", Json{{"config", c.text}}), c.accepted ? "ok true" : "ok false") << c.what;
  }
}

// Extra entries are skipped whatever their depth: one nested five levels below its place, at
// each level of each family's text, is accepted, and the text reads as it would without it.
TEST_F(KeypadCommands, RawTextsWithDeepExtraEntriesAreAccepted) {
  // The configuration types of the families differ, so the read and write steps are wrapped in a
  // std::function of plain text, which lets all three sit in one table.
  struct Family {
    const char* suffix;
    std::string text;           // a configuration as the get command writes it
    std::string colour_header;  // the header of a colour record in it
    std::function<std::optional<std::string>(const std::string&)> read_back;  // read, then written
  };
  // The parameter serves only to name the type. The inner function uses it inside decltype alone,
  // so it needs no capture. An unreadable text gives an empty optional, which never equals the
  // expected text.
  auto read_back = [](auto config) {
    return [](const std::string& text) -> std::optional<std::string> {
      auto read = kestrin::record::from_toml_text<decltype(config)>(text);
      if (!read) return std::nullopt;
      return kestrin::record::to_toml_text(*read);
    };
  };
  const Family families[] = {
      {"4k",
       kestrin::record::to_toml_text(
           cmd4k::Config{families::Kestrin4k::default_key(), families::Kestrin4k::default_light()}),
       "[[light.led_colors]]\n", read_back(cmd4k::Config{})},
      {"3k", support::kDefault3kToml, "[[light.led_colors]]\n", read_back(cmd3k::Config{})},
      {"kb", cmdkbd::to_toml_text(cmdkbd::Config{families::Zendra::default_key()}), "[key.led_color]\n",
       read_back(cmdkbd::Config{})},
  };
  struct Case {
    const char* what;
    const char* after;  // the line the entry follows; empty: the entry opens the text; null: ends it
    const char* entry;
  };
  // In TOML a header claims the lines that follow it. Entries for the root therefore open the
  // text, and new tables are put at the end, where they cannot take over lines of the
  // configuration. A header below key.keys belongs to the last record of that array.
  const Case cases[] = {
      {"an array at the root", "", "a = [[[[[]]]]]\n"},
      {"a table at the root", nullptr, "\n[t.t.t.t.t]\n"},
      {"a dotted key at the root", "", "t.t.t.t.t = 1\n"},
      {"an array in key", "[key]\n", "a = [[[[[]]]]]\n"},
      {"a dotted key in key", "[key]\n", "t.t.t.t.t = 1\n"},
      {"a table below key", nullptr, "\n[key.t.t.t.t.t]\n"},
      {"an array in a key record", "[[key.keys]]\n", "a = [[[[[]]]]]\n"},
      {"a table below the last key record", nullptr, "\n[key.keys.t.t.t.t.t]\n"},
      {"inline tables and arrays in a colour record", "colour", "x = { y = [[{ z = [[[]]] }]] }\n"},
      {"an array in a colour record", "colour", "a = [[[[[]]]]]\n"},
  };
  for (const Family& f : families) {
    connect_family(f.suffix);
    const std::string check = std::string("check_raw_config_") + f.suffix;
    const std::string save = std::string("save_raw_config_") + f.suffix;
    // The later comparison with the unedited text makes sense only if reading and writing changes
    // nothing by itself, so this is established first.
    ASSERT_EQ(f.read_back(f.text), f.text) << f.suffix;
    for (const Case& c : cases) {
      std::string text = f.text;
      // Null has to be ruled out before the other branch, which builds a string from the pointer.
      if (c.after == nullptr) {
        text += c.entry;
      } else {
        // The word "colour" is a placeholder in the table, replaced here by the header that starts
        // a colour record in this family's text.
        const std::string after = c.after == std::string_view("colour") ? f.colour_header : c.after;
        const auto at = after.empty() ? 0 : text.find(after);
        ASSERT_NE(at, std::string::npos) << f.suffix << ", " << c.what;
        // Inserts right behind the header line that was found. For "[key]\n", found at position p,
        // that is p + 6.
        text.insert(after.empty() ? 0 : at + after.size(), c.entry);
      }
      EXPECT_EQ(call(check, {{"config", text}}), "ok true") << f.suffix << ", " << c.what << "\n" << text;
      // The configuration that was read must be the same as without the entry, so being accepted
      // is not enough: the entry may not shift or replace a value.
      EXPECT_EQ(f.read_back(text), f.text) << f.suffix << ", " << c.what;
      clear_requests_of(f.suffix);
      EXPECT_EQ(call(save, {{"config", text}}), "ok null") << f.suffix << ", " << c.what;
      EXPECT_FALSE(requests_of(f.suffix).empty()) << f.suffix << ", " << c.what;
    }
    // Needed before the next family is connected, because the two keypads take turns on one path.
    bus.unplug(f.suffix == std::string_view("kb") ? kb_dev : dev);
  }
}

// Tests the bound from both sides: a text exactly at it is a normal configuration, one level more
// is refused. The configuration behind the nested part is valid, so the nesting is the only cause
// of a refusal.
TEST_F(KeypadCommands, RawTextsNestedDeeperThanTheReaderTakesAreRefused) {
  struct Family {
    const char* suffix;
    std::size_t bound;    // the levels the reader takes, the root table the first
    std::string text;     // a configuration it accepts
    std::string deepest;  // one with a record in its deepest form
  };
  const std::string kb_text = cmdkbd::to_toml_text(cmdkbd::Config{families::Zendra::default_key()});
  const std::string t3 = support::kDefault3kToml;
  const std::string t4 = kestrin::record::to_toml_text(
      cmd4k::Config{families::Kestrin4k::default_key(), families::Kestrin4k::default_light()});
  auto replaced = [](std::string s, const std::string& from, const std::string& to) {
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
  };
  // Writes the key record as arrays in place of tables. With the root as level 1, the record is
  // level 2, its list of keys 3, a single key 4 and the codes of that key 5.
  const std::string positional_keys =
      "key = [[[1, 2, 3, [4, 0, 0, 0, 0, 0]], [1, 2, 3, [5, 0, 0, 0, 0, 0]], [1, 2, 3, [6, 0, 0, 0, 0, 0]], "
      "[1, 2, 3, [7, 0, 0, 0, 0, 0]]], 15, false, true, true]\n";
  // The last column makes sure that the bound leaves room for the records themselves. The
  // keyboard's variant there is written as a table with the variant's name as its key, in place of
  // a plain string.
  const Family families[] = {
      {"4k", kestrin::record::kMaxTextNesting, t4, positional_keys + t4.substr(t4.find("[light]"))},
      {"3k", kestrin::record::kMaxTextNesting, t3,
       "key = [[[10, 10, 20, [29, 0, 0, 0, 0, 0]], [10, 10, 20, [27, 0, 0, 0, 0, 0]], [10, 10, 20, [6, 0, 0, 0, 0, "
       "0]]], [41, 0, 0, 0, 0, 0], 15, false, true]\n" +
           t3.substr(t3.find("[light]"))},
      {"kb", kestrin::record::kMaxTextNesting, kb_text,
       replaced(kb_text, "t = \"Keyboard\"\nc = 41", "t = { Keyboard = {} }\nc = 41")},
  };
  // Joins n copies of a part, so dotted("a", 3) gives "a.a.a". The loop starts at 1 because the
  // first copy is already in place.
  auto dotted = [](std::string_view part, std::size_t n, std::string_view dot = ".") {
    std::string s(part);
    for (std::size_t i = 1; i < n; ++i) (s += dot) += part;
    return s;
  };
  auto repeat = [](std::string_view part, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += part;
    return s;
  };
  // Each form of nesting, written in front of a configuration, reaches `level`.
  struct Form {
    const char* what;
    std::function<std::string(std::size_t level)> text;
  };
  // The offsets make each form end at the same level. In a dotted key the last part is the value,
  // so "a.a.a = 1" has the root and two tables, level 3. In a header all parts are tables, so one
  // part fewer is needed. An array of tables counts twice, once for the array and once for the
  // table in it, which takes off one more.
  const Form forms[] = {
      {"dotted key", [&](std::size_t l) { return dotted("a", l) + " = 1\n"; }},
      {"quoted parts with dots", [&](std::size_t l) { return dotted("\"a.b\"", l) + " = 1\n"; }},
      {"blanks around the dots", [&](std::size_t l) { return dotted("a", l, " . ") + " = 1\n"; }},
      {"table header", [&](std::size_t l) { return "[" + dotted("a", l - 1) + "]\n"; }},
      {"header of an array of tables", [&](std::size_t l) { return "[[" + dotted("a", l - 2) + "]]\n"; }},
      {"dotted key below a header", [&](std::size_t l) { return "[a.b]\n" + dotted("c", l - 2) + " = 1\n"; }},
      {"header through an array of tables", [&](std::size_t l) { return "[[a]]\n[a." + dotted("b", l - 3) + "]\n"; }},
      {"inline tables",
       [&](std::size_t l) { return "x = " + repeat("{a = ", l - 1) + "1" + repeat("}", l - 1) + "\n"; }},
      {"dotted key in an inline table", [&](std::size_t l) { return "x = {" + dotted("a", l - 1) + " = 1}\n"; }},
      {"arrays", [&](std::size_t l) { return "x = " + repeat("[", l - 1) + repeat("]", l - 1) + "\n"; }},
      {"arrays of inline tables",
       [&](std::size_t l) {
         std::string open;
         std::string close;
         // Makes l - 1 openings that alternate between an array and a table. Each closing mark
         // goes in front of the earlier ones so that the pairs match: level 4 gives "x = [{a =
         // [1]}]".
         for (std::size_t i = 0; i + 1 < l; ++i) {
           open += i % 2 == 0 ? "[" : "{a = ";
           close.insert(0, i % 2 == 0 ? "]" : "}");
         }
         return "x = " + open + "1" + close + "\n";
       }},
  };
  // The largest texts are as long as the bridge takes them: their message, the text a JSON
  // string in it, just under its limit.
  auto message_size = [](const std::string& text) { return Json(text).dump().size() + 100; };
  const std::string refused = R"(err {"type":"kestrin","data":"错误配置"})";
  for (const Family& f : families) {
    const std::string check = std::string("check_raw_config_") + f.suffix;
    const std::string save = std::string("save_raw_config_") + f.suffix;
    connect_family(f.suffix);
    EXPECT_EQ(call(check, {{"config", f.text}}), "ok true") << f.suffix;
    EXPECT_EQ(call(check, {{"config", f.deepest}}), "ok true") << f.suffix;
    for (const Form& form : forms) {
      const std::string at_bound = form.text(f.bound) + f.text;
      const std::string over = form.text(f.bound + 1) + f.text;
      // The difference between 2000 and 1000 levels cancels the fixed parts of a form and leaves
      // the cost of 1000 levels. Adding 999 rounds the division up, so the number of levels is not
      // overestimated. The quoted form, for example, costs 8 characters a level once its two
      // quotes are escaped.
      const std::size_t per_level = (message_size(form.text(2000)) - message_size(form.text(1000)) + 999) / 1000;
      const std::string large =
          form.text((dispatcher::kMaxMessageBytes - message_size(f.text) - 64) / per_level) + f.text;
      // These two confirm the estimate: the text fits into a message but comes within 1000 bytes
      // of the limit, so it nests about as deep as a message allows.
      ASSERT_LE(message_size(large), dispatcher::kMaxMessageBytes) << form.what;
      ASSERT_GT(message_size(large), dispatcher::kMaxMessageBytes - 1000) << form.what;
      EXPECT_EQ(call(check, {{"config", at_bound}}), "ok true") << f.suffix << ", " << form.what;
      EXPECT_EQ(call(check, {{"config", over}}), "ok false") << f.suffix << ", " << form.what;
      EXPECT_EQ(call(check, {{"config", large}}), "ok false") << f.suffix << ", " << form.what;
      // Cleared once ahead of both refused saves, so the check after them covers the two together.
      clear_requests_of(f.suffix);
      EXPECT_EQ(call(save, {{"config", over}}), refused) << f.suffix << ", " << form.what;
      EXPECT_EQ(call(save, {{"config", large}}), refused) << f.suffix << ", " << form.what;
      EXPECT_TRUE(requests_of(f.suffix).empty()) << f.suffix << ", " << form.what;
    }
    // At the bound the text is a configuration like any other.
    EXPECT_EQ(call(save, {{"config", forms[0].text(f.bound) + f.text}}), "ok null") << f.suffix;
    // Shows that the save at the bound did reach the device, in contrast to the refused ones,
    // which sent nothing.
    EXPECT_FALSE(requests_of(f.suffix).empty()) << f.suffix;
    bus.unplug(f.suffix == std::string_view("kb") ? kb_dev : dev);
  }
}

}  // namespace
