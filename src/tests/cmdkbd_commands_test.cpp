// The keyboard commands through the dispatcher, against the simulated keyboard. The
// commands the keypads have too are tested with theirs in dispatcher_keypad_test.cpp.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cmdkbd/cmdkbd.hpp"
#include "cmdkbd/config.hpp"
#include "commands/command_table.hpp"
#include "dispatcher/dispatcher.hpp"
#include "dispatcher/encode.hpp"
#include "kestrin/log.hpp"
#include "kestrin/record/json.hpp"
#include "sim/bus.hpp"
#include "sim/keyboard.hpp"
#include "support/command_call.hpp"
#include "tallowmir/cbor.hpp"
#include "tallowmir/packet_id.hpp"

namespace {

using namespace kestrin_configurator;
using dispatcher::Json;
using Id = tallowmir::packet_id::PacketID;
using kestrin::log::Level;

// Tests compare requests and scripted replies as raw bytes, so packet ids are narrowed here before
// they go into an expected list.
constexpr std::uint8_t id(Id i) { return static_cast<std::uint8_t>(i); }

/// The simulated bus, with opens that can be made to fail from the n-th one on (a keyboard
/// that answers the scan but cannot be opened again).
class FlakyBus final : public hid::Bus {
public:
  explicit FlakyBus(sim::Bus& inner) : inner_(inner) {}
  // Counts path opens from this call on: with 1 the next open fails, with 2 one open still
  // succeeds and the second fails. Once reached, the failure lasts until another value is set; 0
  // turns it off.
  void fail_opens_from(int n) { fail_from_ = n; }
  kestrin::Result<std::vector<hid::DeviceRecord>, std::string> enumerate() override { return inner_.enumerate(); }
  // With fail_from_ at 2, the first call lowers it to 1 and goes through to the inner bus; the
  // second lowers it to 0 and is refused.
  kestrin::Result<std::unique_ptr<hid::Handle>, std::string> open_path(std::string_view path) override {
    if (fail_from_ > 0 && --fail_from_ == 0) {
      // Back to 1, so the next open counts down to 0 again and is refused too. Left at 0, the
      // counter would read as switched off and later opens would succeed.
      fail_from_ = 1;
      return kestrin::Err(std::string("refused"));
    }
    return inner_.open_path(path);
  }
  // Opens by vendor and product id are neither counted nor refused; the failure applies to
  // open_path alone.
  kestrin::Result<std::unique_ptr<hid::Handle>, std::string> open(std::uint16_t v, std::uint16_t p,
                                                                  std::optional<std::string> s) override {
    return inner_.open(v, p, std::move(s));
  }

private:
  // Held by reference, so the simulated bus must outlive this wrapper.
  sim::Bus& inner_;
  int fail_from_ = 0;
};

// Runs commands by name through the dispatcher against a simulated keyboard. Tests plug devices
// into bus, while the application state reaches the same devices through flaky, so a test can
// refuse the opens a command makes without touching its own.
class KeyboardCommands : public ::testing::Test {
protected:
  // Link timing and log sinks are global settings, so they are set before a test creates a driver.
  // The members already exist when this body runs, which is why logs can be used as a sink.
  KeyboardCommands() {
    tallowmir::tallowmir::LinkTiming fast;
    fast.reply_timeout_ms = 200;
    fast.ping_timeout_ms = 30;
    fast.pause = nullptr;
    tallowmir::tallowmir::set_default_link_timing(fast);
    kestrin::log::set_sinks({logs.sink()});
    kestrin::log::set_level_filter(kestrin::log::LevelFilter::Info);
  }
  ~KeyboardCommands() override {
    // The destructor body runs before the members are destroyed, so the sink is detached while
    // logs still exists.
    kestrin::log::set_sinks({});
    // Puts back a default-constructed timing, so the short timeouts do not carry over into other
    // tests of the same process.
    tallowmir::tallowmir::set_default_link_timing(tallowmir::tallowmir::LinkTiming{});
  }

  // The keyboard starts out with the CBOR form of a default Device as its configuration. Tests
  // that compare the stored configuration rely on that starting point.
  std::shared_ptr<sim::KeyboardFirmware> plug(const std::string& path, std::string_view name = "Zendra") {
    auto firmware = std::make_shared<sim::KeyboardFirmware>(tallowmir::cbor::to_cbor(tallowmir::cbor::Device{}));
    firmware->set_name(name);
    // Ids are kept in plug order: ids[0] is the first keyboard a test plugged, ids.back() the
    // latest.
    ids.push_back(bus.plug(sim::keyboard_record(path), firmware));
    return firmware;
  }

  /// Plugs a keyboard and puts a driver for it into the slot, as a connection does.
  void connect() {
    // The driver's handle below is opened on bus directly, not through flaky, so it does not use
    // up an open counted by fail_opens_from.
    fw = plug("sim/zendra-0");
    dev = ids.back();
    *state.device_handle_zendra.lock() = state::Zendra(device::HidDevice(std::move(*bus.open_path("sim/zendra-0"))));
  }

  // Gives the outcome as text: "ok " or "err " followed by the JSON value, for example "ok null".
  // Tests that need the value itself cut the first three characters with substr(3) and parse the
  // rest.
  std::string call(std::string_view name, Json args = Json::object()) {
    return support::call(dispatcher::Context{state, app}, main, name, std::move(args));
  }

  // Keeps the lines logged under the keyboard commands' own target, in the order they were
  // captured, so lines from other targets cannot disturb an exact comparison.
  std::vector<kestrin::log::CapturedLine> own_logs() const {
    std::vector<kestrin::log::CapturedLine> out;
    for (const auto& l : logs.lines()) {
      if (l.target == cmdkbd::kLogTarget) out.push_back(l);
    }
    return out;
  }

  static Json default_page() { return dispatcher::encode(families::Zendra::default_key()); }

  // Declaration order matters from here on: flaky refers to bus, state is built on flaky, and app
  // uses main and pool. Destruction runs in reverse, so each one goes before what it refers to.
  sim::Bus bus;
  FlakyBus flaky{bus};
  state::AppState state{flaky, *device::HidApi::create(flaky)};
  dispatcher::QueueExecutor main;
  dispatcher::WorkerPool pool{2};
  // The callback does nothing, so whatever the app hands to it is dropped.
  dispatcher::App app{main, pool, [](const std::string&, const Json&) {}};
  kestrin::log::CaptureSink logs;
  std::shared_ptr<sim::KeyboardFirmware> fw;
  sim::DeviceId dev = 0;
  std::vector<sim::DeviceId> ids;
};

const char* const kDisconnected = R"(err {"type":"device_disconnected"})";
// The number is the id of the reply, not of the request: a refused GetHallConfig and a refused
// SetKeyConfig both give this same text when the firmware answers with Id::Bad.
const char* const kBadReply = R"(err {"type":"kestrin","data":"unexcepted_response, packet_id: 2"})";

// The commands every family has are in the three families' table (dispatcher_keypad_test.cpp).
TEST_F(KeyboardCommands, EmptySlotIsDisconnectedAndSendsNothing) {
  plug("sim/zendra-0");  // on the bus, but not in the slot
  struct Case {
    const char* name;
    Json args;
  };
  const std::vector<Case> cases{
      {"get_keystates_kb", {}},
      {"get_keyvalues_kb", {}},
      {"get_key_calibrate_status_kb", {}},
      {"get_hall_config_kb", {}},
      {"get_debug_value_part_kb", {{"index", 0}}},
  };
  // Rows written with {} hold a null Json, which is replaced by an empty object because command
  // arguments are passed as an object.
  for (const Case& c : cases)
    EXPECT_EQ(call(c.name, c.args.is_null() ? Json::object() : c.args), kDisconnected) << c.name;
  EXPECT_TRUE(bus.wire_log(ids[0]).empty());

  // The commands that need no device still answer.
  EXPECT_EQ(call("get_firmware_kb_version"), R"(ok "0.1.2")");
}

TEST_F(KeyboardCommands, EachCommandSendsItsRequestsInOrder) {
  connect();
  struct Case {
    const char* name;
    Json args;
    std::vector<Id> requests;
    std::string answer;  // empty: checked below
  };
  // A repeated id means the reading is fetched in several packets: key states take two, values
  // three and hall settings eight, while a single debug part takes one.
  const std::vector<Case> cases{
      {"get_keystates_kb", {}, {Id::DebugKeyState, Id::DebugKeyState}, ""},
      {"get_keyvalues_kb", {}, {Id::DebugValue, Id::DebugValue, Id::DebugValue}, ""},
      {"get_key_calibrate_status_kb", {}, {Id::CalibrateKeyStatus, Id::CalibrateKeyStatus}, ""},
      {"get_hall_config_kb", {}, std::vector<Id>(8, Id::GetHallConfig), ""},
      {"get_debug_value_part_kb", {{"index", 7}}, {Id::Debug}, ""},
  };
  for (const Case& c : cases) {
    // Forgets the previous row's requests, so the comparison below sees this command's alone.
    fw->clear_requests();
    const std::string answer = call(c.name, c.args.is_null() ? Json::object() : c.args);
    if (!c.answer.empty()) {
      EXPECT_EQ(answer, c.answer) << c.name;
    }
    std::vector<std::uint8_t> want;
    for (Id i : c.requests) want.push_back(id(i));
    EXPECT_EQ(fw->request_ids(), want) << c.name;
  }
}

TEST_F(KeyboardCommands, ReadingsHaveOneEntryPerKey) {
  connect();
  // The firmware holds the press in half percents: 81 is expected back as 40.5 further down.
  fw->set_live(3, {.adc_value = 2100, .linear_value = 300, .press = 81, .state = 0});
  // The two bytes of 0x0102 differ, so a swapped byte order would show up as 0x0201, 513 instead
  // of 258.
  fw->set_live(60, {.adc_value = 0x0102, .linear_value = 7, .press = 0, .state = 1});
  // 255 is the largest press a byte can hold. It is expected as 127.5, so the value is halved but
  // not capped at 100.
  fw->set_live(63, {.adc_value = 1500, .linear_value = 255, .press = 255, .state = 0});
  fw->set_hall(5, {.adc_min = 400, .adc_max = 4000, .hall_middle = 2048});

  const Json states = Json::parse(call("get_keystates_kb").substr(3));
  ASSERT_EQ(states.size(), 64u);
  EXPECT_EQ(states[3], 0);
  // The test sets nothing for key 4, so this is the state the simulated keyboard starts with. It
  // differs from key 3, which shows that entries are matched to their keys.
  EXPECT_EQ(states[4], 1);

  const Json values = Json::parse(call("get_keyvalues_kb").substr(3));
  ASSERT_EQ(values.size(), 64u);
  EXPECT_EQ(values[3], 2100);
  EXPECT_EQ(values[60], 0x0102);

  // A key being calibrated shows an unset flag (and the Calibrating state) meanwhile.
  fw->set_calibration_polls(100);
  EXPECT_EQ(call("calibration_key_kb", {{"keyIndexs", Json::array({2})}}), "ok null");
  const Json flags = Json::parse(call("get_key_calibrate_status_kb").substr(3));
  ASSERT_EQ(flags.size(), 64u);
  EXPECT_EQ(flags[2], false);
  EXPECT_EQ(flags[0], fw->key_calibrated(0));
  EXPECT_EQ(Json::parse(call("get_keystates_kb").substr(3))[2], 2);

  const Json hall = Json::parse(call("get_hall_config_kb").substr(3));
  ASSERT_EQ(hall.size(), 64u);
  EXPECT_EQ(hall[5].dump(), R"({"adc_min":400,"adc_max":4000,"hall_middle":2048})");

  const Json live = Json::parse(call("get_debug_value_kb").substr(3));
  ASSERT_EQ(live.size(), 64u);
  EXPECT_EQ(live[3].dump(), R"({"adc_value":2100,"linear_value":300,"press_percentage":40.5,"key_state":0})");

  // Part 7 is keys 56 to 63.
  const Json part = Json::parse(call("get_debug_value_part_kb", {{"index", 7}}).substr(3));
  ASSERT_EQ(part.size(), 8u);
  // Entry 7 of part 7 is key 7 * 8 + 7 = 63, the one set above.
  EXPECT_EQ(part[7].dump(), R"({"adc_value":1500,"linear_value":255,"press_percentage":127.5,"key_state":0})");
  // The part index travels as the single payload byte of the request.
  EXPECT_EQ(fw->requests().back().payload, (std::vector<std::uint8_t>{7}));
}

TEST_F(KeyboardCommands, FailuresStopTheLaterSteps) {
  connect();
  struct Case {
    const char* name;
    Json args;
    Id refused;
    std::vector<Id> requests;
    std::string answer;
  };
  // The commands every family has are in the three families' table (dispatcher_keypad_test.cpp).
  const std::vector<Case> cases{
      {"get_hall_config_kb", {}, Id::GetHallConfig, {Id::GetHallConfig}, kBadReply},
  };
  for (const Case& c : cases) {
    // Scripted replies stay in force until cleared, so a row must not inherit the refusal set up
    // by the one before it.
    fw->clear_replies();
    fw->clear_requests();
    // The refusal meets the first of the eight hall requests. Just one request is expected in the
    // log, which shows that the other seven are not sent.
    fw->set_reply(id(c.refused), sim::KeyboardReply{id(Id::Bad), {}});
    EXPECT_EQ(call(c.name, c.args.is_null() ? Json::object() : c.args), c.answer) << c.name;
    std::vector<std::uint8_t> want;
    for (Id i : c.requests) want.push_back(id(i));
    EXPECT_EQ(fw->request_ids(), want) << c.name;
  }
}

TEST_F(KeyboardCommands, SetKeyConfigKeepsTheRecordWhenTheUploadFails) {
  connect();
  auto page = families::Zendra::default_key();
  page.hall_filter = 3;
  page.keys[10].press_percentage = 42;
  EXPECT_EQ(call("set_key_config_kb", {{"config", dispatcher::encode(page)}}), "ok null");
  // The upload changes the working configuration alone; the stored one is still the default record
  // the keyboard was plugged with.
  EXPECT_EQ(fw->working_config(), tallowmir::cbor::to_cbor(tallowmir::cbor::Device::from(page)));
  EXPECT_EQ(fw->stored_config(), tallowmir::cbor::to_cbor(tallowmir::cbor::Device{}));  // sent, not saved
  EXPECT_EQ(call("get_key_config_kb"), "ok " + dispatcher::encode(page).dump());

  // A value the first upload did not have, so the check at the end can tell the refused record
  // from the accepted one.
  page.max_brightness = 7;
  fw->set_reply(id(Id::SetKeyConfig), sim::KeyboardReply{id(Id::Bad), {}});
  EXPECT_EQ(call("set_key_config_kb", {{"config", dispatcher::encode(page)}}), kBadReply);
  // The guard keeps the slot locked to the end of the test, so commands that need the slot have to
  // be called before this point.
  auto held = state.device_handle_zendra.lock();
  ASSERT_TRUE((*held)->config);
  // The cache holds the refused page, with max_brightness 7: it is replaced even though the
  // keyboard did not accept the upload.
  EXPECT_EQ(*(*held)->config, tallowmir::cbor::Device::from(page));
}

TEST_F(KeyboardCommands, RawConfigRoundTripAndRefusedText) {
  connect();
  auto page = families::Zendra::default_key();
  page.led_color.red = 9;
  fw->store_config(tallowmir::cbor::to_cbor(tallowmir::cbor::Device::from(page)));
  const std::string text = cmdkbd::to_toml_text(cmdkbd::Config{page});
  // The answer is a JSON string, so the TOML text is compared in its quoted and escaped form.
  EXPECT_EQ(call("get_raw_config_kb"), "ok " + Json(text).dump());

  // A valid edited text is sent, then saved.
  page.led_color.green = 1;
  fw->clear_requests();
  EXPECT_EQ(call("save_raw_config_kb", {{"config", cmdkbd::to_toml_text(cmdkbd::Config{page})}}), "ok null");
  EXPECT_EQ(fw->request_ids(), (std::vector<std::uint8_t>{id(Id::SetKeyConfig), id(Id::SaveKeyConfig)}));
  EXPECT_EQ(fw->stored_config(), tallowmir::cbor::to_cbor(tallowmir::cbor::Device::from(page)));

  // A text that does not parse is refused with the fixed text; nothing is sent and the
  // cache keeps the last record.
  fw->clear_requests();
  // The texts are bad in different ways: empty, a number past the u8 range, broken syntax, and a
  // table without its fields. The answer is the same for each.
  for (const char* bad : {"", "[key]\nhall_filter = 256\n", "key = = 1", "[key]\n"}) {
    EXPECT_EQ(call("save_raw_config_kb", {{"config", bad}}), R"(err {"type":"kestrin","data":"错误配置"})") << bad;
  }
  EXPECT_TRUE(fw->request_ids().empty());
  EXPECT_EQ(*(*state.device_handle_zendra.lock())->config, tallowmir::cbor::Device::from(page));

  // A refused upload is not saved.
  fw->set_reply(id(Id::SetKeyConfig), sim::KeyboardReply{id(Id::Bad), {}});
  EXPECT_EQ(call("save_raw_config_kb", {{"config", text}}), kBadReply);
  EXPECT_EQ(fw->request_ids(), (std::vector<std::uint8_t>{id(Id::SetKeyConfig)}));
}

TEST_F(KeyboardCommands, ArgumentComplaints) {
  connect();
  Json page = default_page();
  // Works on a copy of the default page, so each case differs from a valid record by its own
  // change alone.
  auto with = [&](const std::function<void(Json&)>& change) {
    Json j = page;
    change(j);
    return j;
  };
  // These errors are plain JSON strings rather than objects with a type. Each expected answer
  // therefore ends with a closing quote, and quotes inside the message appear escaped.
  const std::string pre = "err \"invalid args `config` for command `set_key_config_kb`: ";
  struct Case {
    Json config;
    std::string answer;
  };
  // The numbers sit just past the limits: 256 for a u8, 65536 for a u16, and 63 or 65 entries
  // where 64 keys are required. Too many and too few keys give different messages.
  const std::vector<Case> cases{
      {with([](Json& j) { j["comment"] = "extra members are skipped"; }), "ok null"},
      {with([](Json& j) { j.erase("led_color"); }), pre + "missing field `led_color`\""},
      {with([](Json& j) { j["keys"].push_back(j["keys"][0]); }),
       pre + "invalid length 65, expected fewer elements in array\""},
      {with([](Json& j) { j["keys"].erase(0); }), pre + "invalid length 63, expected an array of size 64\""},
      {with([](Json& j) { j["hall_filter"] = 256; }), pre + "invalid value: integer `256`, expected u8\""},
      {with([](Json& j) { j["jitters_elimination_time"] = 65536; }),
       pre + "invalid value: integer `65536`, expected u16\""},
      {with([](Json& j) { j["high_reportrate"] = 1; }), pre + "invalid type: integer `1`, expected a boolean\""},
      {with([](Json& j) {
         // A struct may also be given as an array of its field values, but then it must be
         // complete: four values do not make a KeyConfig of five fields.
         j["keys"][0] = Json::array({1, 2, 3, 4});
       }),
       pre + "invalid length 4, expected struct KeyConfig with 5 elements\""},
      {with([](Json& j) {
         j["led_color"] = Json::array({1, 2});
       }),
       pre + "invalid length 2, expected struct Rgb with 3 elements\""},
      {[&] {
         // The positional form of the whole record with its tenth value left out.
         Json nine = Json::array();
         for (auto& [k, v] : page.items())
           if (nine.size() < 9) nine.push_back(v);
         return nine;
       }(),
       pre + "invalid length 9, expected struct Device with 10 elements\""},
      {Json("text"), pre + "invalid type: string \\\"text\\\", expected struct Device\""},
      {Json(nullptr), pre + "invalid type: null, expected struct Device\""},
  };
  for (const Case& c : cases) {
    fw->clear_requests();
    EXPECT_EQ(call("set_key_config_kb", {{"config", c.config}}), c.answer) << c.config.dump().substr(0, 80);
    // A refused argument must be caught before anything reaches the keyboard. The first row is
    // accepted and does send, so it is exempt.
    if (c.answer != "ok null") {
      EXPECT_TRUE(fw->request_ids().empty());
    }
  }
  // The array form of the whole record, in field order.
  Json as_array = Json::array();
  // Positional values carry no names, so this depends on items() yielding the members in field
  // order.
  for (auto& [k, v] : page.items()) as_array.push_back(v);
  EXPECT_EQ(call("set_key_config_kb", {{"config", as_array}}), "ok null");

  // The accepted array form has just sent packets. Clearing them lets the check at the end cover
  // all the refused calls that follow.
  fw->clear_requests();
  EXPECT_EQ(call("set_key_config_kb"),
            "err \"invalid args `config` for command `set_key_config_kb`: command set_key_config_kb missing "
            "required key config\"");
  EXPECT_EQ(call("get_debug_value_part_kb", {{"index", 256}}),
            "err \"invalid args `index` for command `get_debug_value_part_kb`: invalid value: integer `256`, "
            "expected u8\"");
  // rfind with position 0 returns 0 only if the answer begins with this text, so the end of the
  // message is left open.
  EXPECT_EQ(
      call("get_debug_value_part_kb", {{"index", -1}})
          .rfind("err \"invalid args `index` for command `get_debug_value_part_kb`: invalid value: integer `-1`", 0),
      0u);
  EXPECT_EQ(call("get_debug_value_part_kb", {{"index", "3"}})
                .rfind("err \"invalid args `index` for command `get_debug_value_part_kb`: invalid type: string", 0),
            0u);
  // One bad entry refuses the whole list: key 1 is valid, yet no calibration request is sent for
  // it.
  EXPECT_EQ(call("calibration_key_kb", {{"keyIndexs", Json::array({1, 300})}}),
            "err \"invalid args `keyIndexs` for command `calibration_key_kb`: invalid value: integer `300`, "
            "expected u8\"");
  EXPECT_EQ(call("check_raw_config_kb", {{"config", 5}})
                .rfind("err \"invalid args `config` for command `check_raw_config_kb`: invalid type: integer `5`", 0),
            0u);
  EXPECT_TRUE(fw->request_ids().empty());
}

TEST_F(KeyboardCommands, ConnectOpensTheFirstAnsweringKeyboard) {
  using L = kestrin::log::CapturedLine;
  const std::string target(cmdkbd::kLogTarget);

  // Finding no keyboard is an ordinary answer of false, not an error.
  EXPECT_EQ(call("connect_kb"), "ok false");
  EXPECT_EQ(own_logs(),
            (std::vector<L>{{Level::Info, target, "开始连接!"}, {Level::Warn, target, "连接失败，无法找到设备"}}));
  EXPECT_FALSE(*state.device_handle_zendra.lock());

  // The silent keyboard is plugged first, so the scan has to get past one that never answers
  // before it reaches "First".
  plug("sim/zendra-silent", "Silent");
  bus.set_faults(ids.back(), sim::DeviceFaults::silence());
  plug("sim/zendra-a", "First");
  plug("sim/zendra-b", "Second");
  logs.clear();
  EXPECT_EQ(call("connect_kb"), "ok true");
  EXPECT_EQ(own_logs(), (std::vector<L>{{Level::Info, target, "开始连接!"}, {Level::Info, target, "连接到设备"}}));
  // Both remaining keyboards answer; the name shows that the one plugged earlier was taken.
  EXPECT_EQ(call("get_device_info_kb").rfind(R"(ok {"name":"First",)", 0), 0u);
  // Only the driver in the slot keeps a handle open; the probes are closed.
  EXPECT_EQ(bus.open_handles(ids[1]), 1u);
  EXPECT_EQ(bus.open_handles(ids[2]), 0u);
  // The shared enumeration context is not used.
  EXPECT_EQ(state.api_handle.lock_count(), 0u);
}

TEST_F(KeyboardCommands, FailedConnectKeepsTheHeldKeyboard) {
  connect();
  bus.set_faults(dev, sim::DeviceFaults::silence());
  EXPECT_EQ(call("connect_kb"), "ok false");
  // The keyboard answers again, so the status below shows that the driver held since before the
  // failed scan is still usable.
  bus.set_faults(dev, sim::DeviceFaults{});
  ASSERT_TRUE(*state.device_handle_zendra.lock());
  EXPECT_EQ(call("get_device_status_kb"), R"(ok {"key":true,"light":null,"hall":true,"enabled":true})");
}

TEST_F(KeyboardCommands, HeldKeyboardIsDrainedOfTheScansReplies) {
  connect();
  // The held keyboard answers the scan, but cannot be opened a second time: the held
  // driver's handle has received the replies to the scan's ping, name and version requests.
  flaky.fail_opens_from(2);
  // The scan's first open succeeds and gets its answers; the second open, for the driver itself,
  // is refused.
  EXPECT_EQ(call("connect_kb"), "ok false");
  flaky.fail_opens_from(0);
  fw->clear_requests();
  // A scan reply left in the held handle would be read here in place of the status. The second
  // command then checks that requests and replies are still in step.
  EXPECT_EQ(call("get_device_status_kb"), R"(ok {"key":true,"light":null,"hall":true,"enabled":true})");
  EXPECT_EQ(call("get_device_info_kb"), R"(ok {"name":"Zendra","version":"0.2.0"})");
}

TEST_F(KeyboardCommands, AsyncPollsOfOneKeyboardRunOneAfterTheOther) {
  connect();
  // The responders below keep references to these elements, so the vector is sized up front and
  // must not grow while polls are running.
  std::vector<std::optional<dispatcher::Outcome>> outs(4);
  dispatcher::Dispatcher d(commands::command_table(), dispatcher::Context{state, app});
  for (auto& o : outs) {
    d.command_dispatcher("get_debug_value_kb", Json::object(),
                         dispatcher::Responder([&o](dispatcher::Outcome out) { o = out; }));
  }
  // Runs the main queue on the test's thread until all four responders have been called; the
  // references into outs are not used after that.
  main.run_until([&] {
    for (auto& o : outs)
      if (!o) return false;
    return true;
  });
  // The four polls share one keyboard and one handle. Mixed-up replies could fail a poll or leave
  // it short, so each must succeed with its full 64 entries.
  for (auto& o : outs) {
    ASSERT_TRUE(o->ok) << o->value.dump();
    EXPECT_EQ(o->value.size(), 64u);
  }
}

}  // namespace
