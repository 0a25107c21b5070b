// Both keypad families' drivers against their simulated keypads. What both drivers do alike
// is one typed suite over a traits struct per family; what one family's driver does on its
// own stays a test of that family.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "kestrin/log.hpp"
#include "kestrin3k/kestrin.hpp"
#include "kestrin4k/kestrin.hpp"
#include "sim/testbed.hpp"
#include "keypad_test_helpers.hpp"

namespace {

// Traits for the typed suite: the driver under test, its record types, the simulated model and
// what the driver can do. The suite names the types through these aliases, so both families must
// offer the same ones, and each record type needs defaults() and to_cbor().
struct Driver4kFamily {
  using Driver = kestrin4k::kestrin::Kestrin<sim::HandleDevice>;
  using Keyboard = kestrin4k::cbor::Keyboard;
  using Light = kestrin4k::cbor::Light;
  static constexpr sim::KeypadKind kKind = sim::KeypadKind::FourKey;
  // Whether the driver has an operation that loads the light record.
  static constexpr bool kLoadsLight = true;
};

// The aliases mirror those of Driver4kFamily name for name; a missing one stops the typed suite
// from compiling for this family.
struct Driver3kFamily {
  using Driver = kestrin3k::kestrin::Kestrin<sim::HandleDevice>;
  using Keyboard = kestrin3k::cbor::Keyboard;
  using Light = kestrin3k::cbor::Light;
  static constexpr sim::KeypadKind kKind = sim::KeypadKind::ThreeKey;
  // False leaves load_light_config out of the shared operation table. The lighting is still
  // readable on this family by sending packet 101 through write and read, as a test further down
  // does.
  static constexpr bool kLoadsLight = false;
};

// Gives the typed tests readable suffixes in place of gtest's numeric ones.
struct FamilyName {
  // gtest calls this for each type in the list and passes its index, which is ignored because the
  // type alone decides the name.
  template <typename T>
  static std::string GetName(int) {
    // Whatever is not the 4-key family is named Kestrin3k, so a third family needs its own branch
    // here or two suites end up with the same name.
    return std::is_same_v<T, Driver4kFamily> ? "Kestrin4k" : "Kestrin3k";
  }
};

// Fixture that is instantiated once per family. A new simulated keypad and a new driver are built
// for each test, so replies, faults and caches set in one test do not reach the next.
template <typename T>
class KeypadDriver : public ::testing::Test {
protected:
  using Driver = typename T::Driver;
  // The two records are the factory configuration that the simulated keypad starts from. bed has
  // to stay declared before k: members are initialised in declaration order and k's initialiser
  // calls bed.open(). It also means that the driver is destroyed before the testbed.
  sim::Testbed bed{T::kKind, T::Keyboard::defaults().to_cbor(), T::Light::defaults().to_cbor()};
  Driver k{bed.open(), keypad_test::kFast};
};
using Families = ::testing::Types<Driver4kFamily, Driver3kFamily>;
TYPED_TEST_SUITE(KeypadDriver, Families, FamilyName);

// Runs each listed operation once against the model and compares the request ids that the model
// received. An operation that sent a second request, or none, fails as well as one with the wrong
// id.
TYPED_TEST(KeypadDriver, EachOperationSendsItsPacketId) {
  using Driver = typename TypeParam::Driver;
  // The base class depends on the type parameter, so its members are found through this->.
  Driver& k = this->k;
  // Both caches are filled first because the uploads send the cached record: with an empty cache
  // they end in EmptyConfig and no request reaches the model.
  k.keyboard = TypeParam::Keyboard::defaults();
  k.light = TypeParam::Light::defaults();
  struct Case {
    const char* name;
    // The operations return different result types. Each lambda reduces its result to success or
    // failure, which lets them share one signature.
    std::function<bool(Driver&)> op;
    std::uint8_t id;
  };
  std::vector<Case> cases = {
      {"get_firmware_version", [](Driver& d) { return bool(d.get_firmware_version()); }, 7},
      {"get_device_name", [](Driver& d) { return bool(d.get_device_name()); }, 8},
      {"calibration_key", [](Driver& d) { return bool(d.calibration_key()); }, 9},
      {"erase_firmware", [](Driver& d) { return bool(d.erase_firmware()); }, 10},
      {"get_debug_value", [](Driver& d) { return bool(d.get_debug_value()); }, 11},
      {"reset_device", [](Driver& d) { return bool(d.reset_device()); }, 15},
      {"get_status", [](Driver& d) { return bool(d.get_status()); }, 16},
      {"load_key_config", [](Driver& d) { return bool(d.load_key_config()); }, 100},
      {"set_key_config", [](Driver& d) { return bool(d.set_key_config()); }, 102},
      {"set_light_config", [](Driver& d) { return bool(d.set_light_config()); }, 103},
      {"save_key_config", [](Driver& d) { return bool(d.save_key_config()); }, 104},
      {"save_light_config", [](Driver& d) { return bool(d.save_light_config()); }, 105},
      {"clear_key_config", [](Driver& d) { return bool(d.clear_key_config()); }, 106},
      {"clear_light_config", [](Driver& d) { return bool(d.clear_light_config()); }, 107},
      {"clear_hall_config", [](Driver& d) { return bool(d.clear_hall_config()); }, 109},
  };
  // if constexpr is needed, not a plain if: the discarded branch is not instantiated, so a driver
  // without load_light_config still compiles. The insert position 8 counts the entries from
  // get_firmware_version (0) to load_key_config (7); adding or removing one of those means
  // changing it.
  if constexpr (TypeParam::kLoadsLight) {
    // After load_key_config, in the order of the packet ids.
    cases.insert(cases.begin() + 8, {"load_light_config", [](Driver& d) { return bool(d.load_light_config()); }, 101});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the list would still hold the ids of the cases before, and the single-element
    // match below would fail from the second case on.
    this->bed.fw->clear_requests();
    EXPECT_TRUE(c.op(k));
    EXPECT_THAT(this->bed.fw->request_ids(), ::testing::ElementsAre(c.id));
  }
}

// The 4-key driver only.
namespace four_key {

using kestrin::error::ErrorKind;
using kestrin::models::DeviceStatus;
using kestrin::models::KeyRTStatus;
using kestrin::models::KeyState;
using keypad_test::kFast;
using keypad_test::words;
using Driver = kestrin4k::kestrin::Kestrin<sim::HandleDevice>;
using Bytes = std::vector<std::uint8_t>;

// The 4-key fixture: model and driver start with matching factory records on the device side,
// while the driver's own caches stay empty until a test fills or loads them.
struct Driver4k : ::testing::Test {
  sim::Testbed bed{sim::KeypadKind::FourKey, kestrin4k::cbor::Keyboard::defaults().to_cbor(),
                   kestrin4k::cbor::Light::defaults().to_cbor()};
  Driver k{bed.open(), kFast};
};

// Pins the decoding of the status payload: four bytes, one flag each.
TEST_F(Driver4k, StatusDecoding) {
  struct Case {
    Bytes payload;
    std::optional<DeviceStatus> status;  // none: ReadFailed
  };
  // Any non-zero byte counts as true, so 0x02 and 0xFF decode like 0x01. A fifth byte (0x09) is
  // ignored, whereas three bytes or none are too few and give ReadFailed.
  const Case cases[] = {
      {{0x01, 0x00, 0x01, 0x01}, DeviceStatus{true, false, true, true}},
      {{0x02, 0xFF, 0x00, 0x00, 0x09}, DeviceStatus{true, true, false, false}},
      {{0x00, 0x00, 0x00, 0x00}, DeviceStatus{false, false, false, false}},
      {{0x01, 0x01, 0x01}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.payload));
    // Replaces the model's own answer to request 16 with id 1 and the payload of the case, so the
    // decoder sees exactly these bytes.
    bed.fw->set_reply(16, {1, c.payload});
    auto r = k.get_status();
    if (c.status) {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, *c.status);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind(), ErrorKind::ReadFailed);
      EXPECT_EQ(r.error().to_string(), "read_packet_failed");
    }
  }
}

// Pins the layout of the debug reply: four keys of four 16-bit words, 32 bytes in all, with the
// key's state as the last word of its group.
TEST_F(Driver4k, DebugValueDecoding) {
  // One line of thought per four values: 100, 200, 57, 0 is key 0, whose third word becomes 57.0f
  // unscaled and whose state 0 is Pressed. State 1 is Released and 2 is Calibrating.
  const Bytes full = words({100, 200, 57, 0, 101, 201, 0, 1, 102, 202, 1000, 2, 103, 203, 3, 0});
  {
    bed.fw->set_reply(11, {1, full});
    auto r = k.get_debug_value();
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0], (KeyRTStatus{100, 200, 57.0f, KeyState::Pressed}));
    EXPECT_EQ((*r)[1], (KeyRTStatus{101, 201, 0.0f, KeyState::Released}));
    EXPECT_EQ((*r)[2], (KeyRTStatus{102, 202, 1000.0f, KeyState::Calibrating}));
    EXPECT_EQ((*r)[3], (KeyRTStatus{103, 203, 3.0f, KeyState::Pressed}));
  }
  struct Case {
    const char* what;
    Bytes payload;
    ErrorKind error;
  };
  // Word 3 occupies bytes 6 and 7, high byte first. Setting byte 6 turns state 0x0000 into 0x0100;
  // a decoder that looked at the low byte alone would still accept it as Pressed.
  Bytes state_0x0100 = full;
  state_0x0100[6] = 0x01;  // key 0's state word 0x0100: the whole word counts
  // Keys are decoded in order, and the first problem met decides the error. Key 1 ends at byte 15
  // and is complete, so its state 3 gives InvalidPacket before the missing bytes of key 2 (16 to
  // 23) could give ReadFailed.
  Bytes bad_second_short(full.begin(), full.begin() + 20);
  bad_second_short[15] = 3;  // key 1's state 3, and the payload ends in key 2
  const Case cases[] = {
      {"31 bytes", Bytes(full.begin(), full.begin() + 31), ErrorKind::ReadFailed},
      {"empty", {}, ErrorKind::ReadFailed},
      {"state word 0x0100", state_0x0100, ErrorKind::InvalidPacket},
      {"second key state 3 in 20 bytes", bad_second_short, ErrorKind::InvalidPacket},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bed.fw->set_reply(11, {1, c.payload});
    auto r = k.get_debug_value();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.error);
  }
}

// Uses the model's own replies, not canned ones, to follow live values and a calibration from
// start to finish.
TEST_F(Driver4k, LiveValuesAndCalibrationOfTheModel) {
  bed.fw->set_live(2, {2100, 333, 40, 0});
  auto r = k.get_debug_value();
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[2], (KeyRTStatus{2100, 333, 40.0f, KeyState::Pressed}));
  EXPECT_EQ((*r)[0].key_state, KeyState::Released);

  ASSERT_TRUE(k.clear_hall_config());
  EXPECT_FALSE(k.get_status()->hall);
  ASSERT_TRUE(k.calibration_key());
  // Each get_debug_value is a request of its own, and the calibration's progress shows over
  // successive reads: Calibrating twice, then Released. An extra read in between would shift the
  // sequence and break these expectations.
  EXPECT_EQ((*k.get_debug_value())[0].key_state, KeyState::Calibrating);
  EXPECT_EQ((*k.get_debug_value())[0].key_state, KeyState::Calibrating);
  EXPECT_EQ((*k.get_debug_value())[0].key_state, KeyState::Released);
  EXPECT_TRUE(k.get_status()->hall);
}

// Name and version go through the same table, because both must take the payload's exact bytes as
// text and reject malformed UTF-8.
TEST_F(Driver4k, NameAndVersionAreUtf8) {
  struct Case {
    Bytes payload;
    std::optional<std::string> text;  // none: Utf8Error
  };
  // The explicit length 3 keeps the embedded NUL and the trailing space; a std::string built from
  // the bare literal would end at the NUL. An empty payload is valid and gives an empty string,
  // not an error.
  const Case cases[] = {
      {{'K', 'e', 's', 't', 'r', 'i', 'n'}, "Kestrin"},
      {{0xE9, 0x94, 0xAE, 0xE7, 0x9B, 0x98}, "键盘"},
      {{'a', 0x00, ' '}, std::string("a\0 ", 3)},  // nothing trimmed
      {{}, ""},
      {{0xFF, 0xFE}, std::nullopt},
      {{'a', 0xE9, 0x94}, std::nullopt},   // cut off
      {{0xED, 0xA0, 0x80}, std::nullopt},  // a surrogate
      {{0xC0, 0xAF}, std::nullopt},        // overlong
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.payload));
    // A marker in both caches shows whether a failed decode touched them: it must survive the
    // error cases and be replaced in the others.
    k.name = "previous";
    k.version = "previous";
    bed.fw->set_reply(8, {1, c.payload});
    bed.fw->set_reply(7, {1, c.payload});
    auto n = k.get_device_name();
    auto v = k.get_firmware_version();
    if (c.text) {
      ASSERT_TRUE(n);
      ASSERT_TRUE(v);
      EXPECT_EQ(k.name, *c.text);
      EXPECT_EQ(k.version, *c.text);
    } else {
      ASSERT_FALSE(n);
      ASSERT_FALSE(v);
      EXPECT_EQ(n.error().kind(), ErrorKind::Utf8Error);
      EXPECT_FALSE(n.error().to_string().empty());
      EXPECT_EQ(k.name, "previous");
      EXPECT_EQ(k.version, "previous");
    }
  }
}

// The fixture fills no cache, so both uploads must fail on the missing record. The empty wire log
// shows that the check comes before the first report is written.
TEST_F(Driver4k, UploadWithoutCacheIsEmptyConfigAndSendsNothing) {
  EXPECT_EQ(k.set_key_config().error().kind(), ErrorKind::EmptyConfig);
  EXPECT_EQ(k.set_light_config().error().kind(), ErrorKind::EmptyConfig);
  EXPECT_TRUE(bed.wire().empty());
}

// Answers each operation with id 2 and checks three things together: the error kind, its text and
// the two diagnostic prints on stderr. Erase and calibration report Other with a message of their
// own; the remaining operations name the id received.
TEST_F(Driver4k, UnexpectedRepliesByOperation) {
  struct Case {
    const char* what;
    std::function<kestrin::Result<void, kestrin::error::Error>(Driver&)> op;
    std::uint8_t request;
    std::string text;
  };
  const Case cases[] = {
      {"erase_firmware", [](Driver& d) { return d.erase_firmware(); }, 10, "数据交互时出错"},
      {"calibration_key", [](Driver& d) { return d.calibration_key(); }, 9, "在校准轴体时出错"},
      {"reset_device", [](Driver& d) { return d.reset_device(); }, 15, "unexcepted_response, packet_id: 2"},
      {"save_key_config", [](Driver& d) { return d.save_key_config(); }, 104, "unexcepted_response, packet_id: 2"},
      {"get_device_name", [](Driver& d) { return d.get_device_name(); }, 8, "unexcepted_response, packet_id: 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The two payload bytes are chosen for the dump: 0xAA is not printable and appears as a dot,
    // 0x41 appears as A.
    bed.fw->set_reply(c.request, {2, {0xAA, 0x41}});
    ::testing::internal::CaptureStderr();
    auto r = c.op(k);
    // The capture is ended before the assertions. A failing ASSERT returns from the test at once,
    // and gtest does not allow a second stderr capture while one is still open.
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), c.text);
    EXPECT_EQ(r.error().kind(), c.request == 10 || c.request == 9 ? ErrorKind::Other : ErrorKind::UnexceptedResponse);
    // The pattern has to match the whole captured text, so an additional print fails too. Line and
    // column are left open, so moving code within the driver source does not break the test.
    EXPECT_THAT(err, ::testing::MatchesRegex("\\[kestrin4k/src/kestrin\\.cpp:[0-9]+:[0-9]+\\] packet\\.id = 2\n"
                                             "\\[kestrin4k/src/kestrin\\.cpp:[0-9]+:[0-9]+\\] "
                                             "packet\\.data\\.hex_dump\\(\\) = Length: 2 \\(0x2\\) bytes\n"
                                             "0000: +aa 41 +\\.A\n"));
  }
  // The table ends with get_device_name: its rejected reply carried two bytes, and they must not
  // have been stored as the name.
  EXPECT_FALSE(k.name.has_value());
}

// Checks that the printed source position belongs to the operation that failed, not to one shared
// helper position.
TEST_F(Driver4k, DiagnosticLinesNameTheCheckOfEachOperation) {
  // Makes the operation fail with reply id 2 and returns the captured text up to the first closing
  // bracket, which is the source file with its line and column.
  auto where = [&](std::uint8_t request, auto op) {
    bed.fw->set_reply(request, {2, {}});
    ::testing::internal::CaptureStderr();
    (void)op();
    const std::string err = ::testing::internal::GetCapturedStderr();
    return err.substr(0, err.find(']'));
  };
  const auto reset = where(15, [&] { return k.reset_device(); });
  const auto save = where(105, [&] { return k.save_light_config(); });
  EXPECT_THAT(reset, ::testing::StartsWith("[kestrin4k/src/kestrin.cpp:"));
  EXPECT_NE(reset, save);
}

// Covers how a load treats replies it cannot parse, and one that it accepts despite its id.
TEST_F(Driver4k, ConfigurationLoadFailures) {
  // A Bad reply with an empty payload is no record: ConfigCborParseFailed, no prints.
  k.light = kestrin4k::cbor::Light::defaults();
  k.light->max_brightness = 7;
  // Copy taken after the edit, to show that a failed load leaves the cached record as it was.
  const auto before = k.light;
  bed.fw->set_reply(101, {2, {}});
  ::testing::internal::CaptureStderr();
  auto r = k.load_light_config();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::ConfigCborParseFailed);
  EXPECT_EQ(k.light, before);

  bed.fw->set_reply(100, {1, {0xA0}});  // an empty map: keys missing
  auto kr = k.load_key_config();
  ASSERT_FALSE(kr);
  EXPECT_EQ(kr.error().kind(), ErrorKind::ConfigCborParseFailed);
  EXPECT_FALSE(k.keyboard.has_value());

  // The reply id of a load is not looked at.
  bed.fw->set_reply(100, {2, kestrin4k::cbor::Keyboard::defaults().to_cbor()});
  ASSERT_TRUE(k.load_key_config());
  EXPECT_EQ(k.keyboard, kestrin4k::cbor::Keyboard::defaults());
}

// Follows a keyboard record through the three places that hold it: the driver's cache, the
// device's working configuration and its stored one. The steps build on each other, so their order
// matters.
TEST_F(Driver4k, WorkingAndStoredConfiguration) {
  auto keyboard = kestrin4k::cbor::Keyboard::defaults();
  keyboard.JittersEliminationTime = 42;
  keyboard.KeyConfigs[1].KeyData = {0x04, 0x05, 0, 0, 0, 0};
  k.keyboard = keyboard;

  ASSERT_TRUE(k.set_key_config());
  EXPECT_EQ(bed.fw->working_key_config(), keyboard.to_cbor());
  // An upload changes the working configuration alone; the status flag for keys turns true with
  // the save further down.
  EXPECT_FALSE(bed.fw->stored_key_config().has_value());
  EXPECT_FALSE(k.get_status()->key);

  // Plain framing: the frame states the record's own length.
  const auto wire = bed.wire();
  // The status request above has added to the wire log, but the upload was first, so wire[0] is
  // still its opening report.
  const std::size_t n = keyboard.to_cbor().size();
  EXPECT_EQ(wire[0][1], 102);
  // The length field is two bytes, high byte first: a record of 300 bytes would show as 0x01 0x2C,
  // that is 1 * 256 + 44.
  EXPECT_EQ((wire[0][2] << 8) | wire[0][3], static_cast<int>(n));

  ASSERT_TRUE(k.save_key_config());
  EXPECT_EQ(bed.fw->stored_key_config(), keyboard.to_cbor());
  EXPECT_TRUE(k.get_status()->key);

  // Emptying the cache first makes the comparison below depend on what the device returns.
  k.keyboard.reset();
  ASSERT_TRUE(k.load_key_config());
  EXPECT_EQ(k.keyboard, keyboard);

  // Clearing changes the device, not the cache: the next upload sends the cached record.
  ASSERT_TRUE(k.clear_key_config());
  EXPECT_FALSE(k.get_status()->key);
  EXPECT_EQ(k.keyboard, keyboard);
  ASSERT_TRUE(k.set_key_config());
  EXPECT_EQ(bed.fw->working_key_config(), keyboard.to_cbor());

  // A reset brings back the stored (here: factory) configuration.
  ASSERT_TRUE(k.reset_device());
  // The save was undone by the clear above, and the upload after it was never saved. The reset
  // therefore drops the edited working record and falls back to the factory one.
  EXPECT_EQ(bed.fw->working_key_config(), kestrin4k::cbor::Keyboard::defaults().to_cbor());
}

// The same cycle for the lighting: upload, save, load into an emptied cache, then clear.
TEST_F(Driver4k, LightRoundTrip) {
  auto light = kestrin4k::cbor::Light::defaults();
  light.led_colors[3] = 0x00123456;
  light.sleep_time = 600;
  k.light = light;
  ASSERT_TRUE(k.set_light_config());
  ASSERT_TRUE(k.save_light_config());
  EXPECT_EQ(bed.fw->stored_light_config(), light.to_cbor());
  k.light.reset();
  ASSERT_TRUE(k.load_light_config());
  EXPECT_EQ(k.light, light);
  ASSERT_TRUE(k.clear_light_config());
  // The star applies to light, not to the status, since -> binds tighter: the flag's value is
  // checked, not whether one is present.
  EXPECT_FALSE(*k.get_status()->light);
}

// The upload logs the record before its packets, so the line is expected first; the exchange's own
// debug lines come after it.
TEST_F(Driver4k, UploadLogLineAtDebug) {
  kestrin::log::CaptureSink sink;
  const auto before = kestrin::log::level_filter();
  kestrin::log::set_sinks({sink.sink()});
  kestrin::log::set_level_filter(kestrin::log::LevelFilter::Debug);
  k.keyboard = kestrin4k::cbor::Keyboard::defaults();
  ASSERT_TRUE(k.set_key_config());
  kestrin::log::set_level_filter(before);
  kestrin::log::set_sinks({});
  const auto lines = sink.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].level, kestrin::log::Level::Debug);
  EXPECT_EQ(lines[0].target, "kestrin4k::kestrin");
  EXPECT_EQ(lines[0].text, "写入键盘配置：" + kestrin4k::cbor::Keyboard::defaults().debug_text());
}

// A broken connection must not cost the cached name. The fault stays in place, so the status
// request that follows fails with Disconnect too.
TEST_F(Driver4k, TransportFailuresLeaveTheCachesAlone) {
  k.name = "kept";
  bed.bus.set_faults(bed.id, sim::DeviceFaults::disconnect_at_report(1));
  auto r = k.get_device_name();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Disconnect);
  EXPECT_EQ(k.name, "kept");
  EXPECT_EQ(k.get_status().error().kind(), ErrorKind::Disconnect);
}

}  // namespace four_key

// The 3-key driver only.
namespace three_key {

using kestrin::error::ErrorKind;
using kestrin::models::KeyRTStatus;
using kestrin::models::KeyState;
using keypad_test::kFast;
using keypad_test::words;
using Driver = kestrin3k::kestrin::Kestrin<sim::HandleDevice>;
using Bytes = std::vector<std::uint8_t>;

// The 3-key counterpart of the fixture above, with the records of its own cbor types.
struct Driver3k : ::testing::Test {
  sim::Testbed bed{sim::KeypadKind::ThreeKey, kestrin3k::cbor::Keyboard::defaults().to_cbor(),
                   kestrin3k::cbor::Light::defaults().to_cbor()};
  Driver k{bed.open(), kFast};
};

TEST_F(Driver3k, PingNameAndVersion) {
  EXPECT_TRUE(*k.ping());
  ASSERT_TRUE(k.get_device_name());
  ASSERT_TRUE(k.get_firmware_version());
  EXPECT_EQ(k.name, "Kestrin SE v2");
  EXPECT_EQ(k.version, "0.1.1");
}

TEST_F(Driver3k, DebugValueDecoding) {
  {
    // Thirteen words, 26 bytes: three keys of four words, then one state word for the side button.
    // The result is a pair, with the keys in first and the side button in second.
    bed.fw->set_reply(11, {1, words({10, 20, 30, 0, 11, 21, 31, 1, 12, 22, 32, 2, 1})});
    auto r = k.get_debug_value();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first[0], (KeyRTStatus{10, 20, 30.0f, KeyState::Pressed}));
    EXPECT_EQ(r->first[1], (KeyRTStatus{11, 21, 31.0f, KeyState::Released}));
    EXPECT_EQ(r->first[2], (KeyRTStatus{12, 22, 32.0f, KeyState::Calibrating}));
    EXPECT_EQ(r->second, KeyState::Released);
  }
  struct Case {
    const char* what;
    Bytes payload;
    ErrorKind error;
  };
  // Again the first problem in reading order wins. The third key's state 0x0200 is reported as
  // InvalidPacket although the side button is missing as well. In 25 zero bytes all three keys
  // decode as Pressed, and the half word left for the side button gives ReadFailed.
  const Case cases[] = {
      {"24 bytes: side button missing", words({10, 20, 30, 0, 11, 21, 31, 1, 12, 22, 32, 2}), ErrorKind::ReadFailed},
      {"side button 3", words({10, 20, 30, 0, 11, 21, 31, 1, 12, 22, 32, 2, 3}), ErrorKind::InvalidPacket},
      {"third key 0x0200 in 24 bytes", words({10, 20, 30, 0, 11, 21, 31, 1, 12, 22, 32, 0x0200}),
       ErrorKind::InvalidPacket},
      {"25 bytes", Bytes(25, 0), ErrorKind::ReadFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bed.fw->set_reply(11, {1, c.payload});
    auto r = k.get_debug_value();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.error);
  }
}

TEST_F(Driver3k, LiveValuesOfTheModel) {
  bed.fw->set_live(1, {1500, 700, 66, 0});
  bed.fw->set_side_button(0);
  auto r = k.get_debug_value();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first[1], (KeyRTStatus{1500, 700, 66.0f, KeyState::Pressed}));
  EXPECT_EQ(r->second, KeyState::Pressed);
}

// Unlike the 4-key driver, this one pads a short upload so that it spans two reports, and it logs
// the record at Info.
TEST_F(Driver3k, LightUploadIsALargeFrameLoggedAtInfo) {
  const auto light = kestrin3k::cbor::Light::defaults();
  const Bytes cbor = light.to_cbor();
  // The frame expected below is worked out for 33 bytes; a change in the record's size should stop
  // the test here.
  ASSERT_EQ(cbor.size(), 33u);
  k.light = light;

  kestrin::log::CaptureSink sink;
  const auto before = kestrin::log::level_filter();
  kestrin::log::set_sinks({sink.sink()});
  kestrin::log::set_level_filter(kestrin::log::LevelFilter::Info);
  // The result is kept and checked after the log state is put back: a failing ASSERT would
  // otherwise leave the test with the filter changed and a local sink still registered.
  auto r = k.set_light_config();
  kestrin::log::set_level_filter(before);
  kestrin::log::set_sinks({});
  ASSERT_TRUE(r);

  ASSERT_EQ(sink.lines().size(), 1u);
  EXPECT_EQ(sink.lines()[0].level, kestrin::log::Level::Info);
  EXPECT_EQ(sink.lines()[0].target, "kestrin3k::kestrin");
  EXPECT_EQ(sink.lines()[0].text, "写入灯光配置：" + light.debug_text());

  sim::OutputReport first{}, second{};
  // The stated length is 0x3E = 62: the 33-byte record plus 29 zeros. The first report holds 61
  // payload bytes, so one zero is left for the continuation, which is why second is all zeros
  // after its 0xFE marker.
  first[1] = 0x67, first[2] = 0x00, first[3] = 0x3E;
  std::copy(cbor.begin(), cbor.end(), first.begin() + 4);
  second[1] = 0xFE;
  EXPECT_THAT(bed.wire(), ::testing::ElementsAre(first, second));
  // The model keeps the record without the padding.
  EXPECT_EQ(bed.fw->working_light_config(), cbor);
}

TEST_F(Driver3k, KeyUploadRoundTrip) {
  auto keyboard = kestrin3k::cbor::Keyboard::defaults();
  keyboard.JittersEliminationTime = 7;
  k.keyboard = keyboard;
  ASSERT_TRUE(k.set_key_config());
  const auto wire = bed.wire();
  ASSERT_GE(wire.size(), 2u);
  EXPECT_EQ(wire[0][1], 0x66);
  const std::size_t n = keyboard.to_cbor().size();
  // A record shorter than 62 bytes is padded up to 62, a longer one states its own size. The
  // template argument is needed because n and the literal 62 differ in type.
  EXPECT_EQ((wire[0][2] << 8) | wire[0][3], static_cast<int>(std::max<std::size_t>(n, 62)));
  ASSERT_TRUE(k.save_key_config());
  EXPECT_EQ(bed.fw->stored_key_config(), keyboard.to_cbor());
  k.keyboard.reset();
  ASSERT_TRUE(k.load_key_config());
  EXPECT_EQ(k.keyboard, keyboard);
}

// This driver has no load operation for the lighting, but the device answers request 101 all the
// same with the unpadded record.
TEST_F(Driver3k, LightCommandsReadTheLightingThroughWriteAndRead) {
  ASSERT_TRUE(k.write(kestrin::packet::Packet{101, {}}));
  auto reply = k.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->data, kestrin3k::cbor::Light::defaults().to_cbor());
}

// A filled keyboard cache must not satisfy the light upload: each upload checks its own record,
// again before writing.
TEST_F(Driver3k, EmptyConfigPerCache) {
  k.keyboard = kestrin3k::cbor::Keyboard::defaults();
  auto r = k.set_light_config();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::EmptyConfig);
  EXPECT_TRUE(bed.wire().empty());
}

// The diagnostic has to carry the 3-key source path. The empty payload also shows that the dump
// then consists of its length line alone.
TEST_F(Driver3k, EraseAnsweredByBadNamesTheThreeKeySource) {
  bed.fw->set_reply(10, {2, {}});
  ::testing::internal::CaptureStderr();
  auto r = k.erase_firmware();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Other);
  EXPECT_EQ(r.error().to_string(), "数据交互时出错");
  EXPECT_THAT(err, ::testing::MatchesRegex("\\[kestrin3k/src/kestrin\\.cpp:[0-9]+:[0-9]+\\] packet\\.id = 2\n"
                                           "\\[kestrin3k/src/kestrin\\.cpp:[0-9]+:[0-9]+\\] "
                                           "packet\\.data\\.hex_dump\\(\\) = Length: 0 \\(0x0\\) bytes\n"));
}

// Uses the model's fault setting in place of a canned reply. It is limited to request 16,
// get_status, which the name request at the end confirms.
TEST_F(Driver3k, BadIdFaultIsUnexpectedResponse) {
  bed.fw->set_faults(sim::ReplyFaults::bad_id(2, 16));
  ::testing::internal::CaptureStderr();
  auto r = k.get_status();
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "unexcepted_response, packet_id: 2");
  EXPECT_TRUE(k.get_device_name());  // other requests are answered normally
}

// The reply keeps a valid id but its payload is cut, so the failure comes from the decoder
// (ReadFailed), not from the id check.
TEST_F(Driver3k, ShortPayloadFaultIsReadFailed) {
  bed.fw->set_faults(sim::ReplyFaults::short_payload(3, 16));
  auto r = k.get_status();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::ReadFailed);
}

}  // namespace three_key

}  // namespace
