// The 3-key keypad driver against the simulated 3-key keypad.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "kestrin/log.hpp"
#include "kestrin3k/kestrin.hpp"
#include "sim/testbed.hpp"
#include "keypad_test_helpers.hpp"

namespace {

using kestrin::error::ErrorKind;
using kestrin::models::KeyRTStatus;
using kestrin::models::KeyState;
using keypad_test::kFast;
using keypad_test::words;
using Driver = kestrin3k::kestrin::Kestrin<sim::HandleDevice>;
using Bytes = std::vector<std::uint8_t>;

// gtest builds a new fixture for each test, so replies, faults and cached records set in one test
// do not reach the next.
struct Driver3k : ::testing::Test {
  sim::Testbed bed{sim::KeypadKind::ThreeKey, kestrin3k::cbor::Keyboard::defaults().to_cbor(),
                   kestrin3k::cbor::Light::defaults().to_cbor()};
  // Declared after `bed` because its initialiser calls `bed.open()`; members are built in
  // declaration order and destroyed in reverse.
  Driver k{bed.open(), kFast};
};

TEST_F(Driver3k, PingNameAndVersion) {
  EXPECT_TRUE(*k.ping());
  ASSERT_TRUE(k.get_device_name());
  ASSERT_TRUE(k.get_firmware_version());
  EXPECT_EQ(k.name, "Kestrin SE v2");
  EXPECT_EQ(k.version, "0.1.1");
}

TEST_F(Driver3k, EachOperationSendsItsPacketId) {
  // The set operations upload these cached records and fail with EmptyConfig when theirs is unset,
  // so both are filled before the table runs.
  k.keyboard = kestrin3k::cbor::Keyboard::defaults();
  k.light = kestrin3k::cbor::Light::defaults();
  struct Case {
    const char* name;
    std::function<bool(Driver&)> op;
    std::uint8_t id;
  };
  const Case cases[] = {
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the ids of earlier cases; without this the second case would see 7 and 8 instead of 8
    // alone.
    bed.fw->clear_requests();
    EXPECT_TRUE(c.op(k));
    // ElementsAre with one id also proves that the operation sent exactly one request.
    EXPECT_THAT(bed.fw->request_ids(), ::testing::ElementsAre(c.id));
  }
}

TEST_F(Driver3k, DebugValueDecoding) {
  {
    // Thirteen words, 26 bytes: four for each of the three keys (analog value, linearised value,
    // percentage, state), then the side button's state. States 0, 1 and 2 read as Pressed,
    // Released and Calibrating.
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
  // A missing or half word gives ReadFailed, a state above 2 InvalidPacket. The state is judged as
  // a whole word, so 0x0200 is refused although its low byte is 0, and before the missing side
  // button is noticed. In 25 bytes, twelve words are complete and the thirteenth has one byte.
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
  // No fixed reply is set here, so the simulated firmware builds the payload from its live values;
  // index 1 is the second key.
  bed.fw->set_live(1, {1500, 700, 66, 0});
  bed.fw->set_side_button(0);
  auto r = k.get_debug_value();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first[1], (KeyRTStatus{1500, 700, 66.0f, KeyState::Pressed}));
  EXPECT_EQ(r->second, KeyState::Pressed);
}

TEST_F(Driver3k, LightUploadIsALargeFrameLoggedAtInfo) {
  const auto light = kestrin3k::cbor::Light::defaults();
  const Bytes cbor = light.to_cbor();
  // Fixes the size that the expected frame below depends on: 33 is under 62, so the large frame
  // must pad.
  ASSERT_EQ(cbor.size(), 33u);
  k.light = light;

  kestrin::log::CaptureSink sink;
  const auto before = kestrin::log::level_filter();
  kestrin::log::set_sinks({sink.sink()});
  kestrin::log::set_level_filter(kestrin::log::LevelFilter::Info);
  auto r = k.set_light_config();
  // The level and sinks outlast this test, so they are put back before the first assertion that
  // could leave it early.
  kestrin::log::set_level_filter(before);
  kestrin::log::set_sinks({});
  ASSERT_TRUE(r);

  // At Info the exchange's debug lines are filtered out, which leaves the upload's own line.
  ASSERT_EQ(sink.lines().size(), 1u);
  EXPECT_EQ(sink.lines()[0].level, kestrin::log::Level::Info);
  EXPECT_EQ(sink.lines()[0].target, "kestrin3k::kestrin");
  EXPECT_EQ(sink.lines()[0].text, "写入灯光配置：" + light.debug_text());

  // Byte 0 stays zero, then come the id (0x67 = 103) and the big-endian length (0x003E = 62). A
  // 65-byte report has room for 61 payload bytes after these four, so the 62nd, a zero of the
  // padding, needs a second report.
  sim::OutputReport first{}, second{};
  first[1] = 0x67, first[2] = 0x00, first[3] = 0x3E;
  std::copy(cbor.begin(), cbor.end(), first.begin() + 4);
  second[1] = 0xFE;
  EXPECT_THAT(bed.wire(), ::testing::ElementsAre(first, second));
  // The model keeps the record without the padding.
  EXPECT_EQ(bed.fw->working_light_config(), cbor);
}

TEST_F(Driver3k, KeyUploadRoundTrip) {
  auto keyboard = kestrin3k::cbor::Keyboard::defaults();
  // A changed field tells the uploaded record from the defaults the simulated keypad started with.
  keyboard.JittersEliminationTime = 7;
  k.keyboard = keyboard;
  ASSERT_TRUE(k.set_key_config());
  const auto wire = bed.wire();
  ASSERT_GE(wire.size(), 2u);
  EXPECT_EQ(wire[0][1], 0x66);
  const std::size_t n = keyboard.to_cbor().size();
  // The length counts the padding: a record of 33 bytes would announce 62, one of 70 bytes 70.
  EXPECT_EQ((wire[0][2] << 8) | wire[0][3], static_cast<int>(std::max<std::size_t>(n, 62)));
  ASSERT_TRUE(k.save_key_config());
  EXPECT_EQ(bed.fw->stored_key_config(), keyboard.to_cbor());
  // Empties the cache so that the comparison below can only pass on what the load brought back.
  k.keyboard.reset();
  ASSERT_TRUE(k.load_key_config());
  EXPECT_EQ(k.keyboard, keyboard);
}

TEST_F(Driver3k, LightCommandsReadTheLightingThroughWriteAndRead) {
  // Sends the raw packet and reads its reply as two separate steps, outside the driver's named
  // operations.
  ASSERT_TRUE(k.write(kestrin::packet::Packet{101, {}}));
  auto reply = k.read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->data, kestrin3k::cbor::Light::defaults().to_cbor());
}

TEST_F(Driver3k, EmptyConfigPerCache) {
  // Only the key cache is filled; it must not stand in for the empty light cache, and the refusal
  // must come before anything is sent.
  k.keyboard = kestrin3k::cbor::Keyboard::defaults();
  auto r = k.set_light_config();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::EmptyConfig);
  EXPECT_TRUE(bed.wire().empty());
}

TEST_F(Driver3k, EraseAnsweredByBadNamesTheThreeKeySource) {
  // Id 2 replaces the Ok id 1, and the empty payload accounts for the dump's "Length: 0".
  bed.fw->set_reply(10, {2, {}});
  ::testing::internal::CaptureStderr();
  auto r = k.erase_firmware();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Other);
  EXPECT_EQ(r.error().to_string(), "数据交互时出错");
  // The pattern must match all captured output, so exactly these two lines may appear; line and
  // column numbers are left open.
  EXPECT_THAT(err, ::testing::MatchesRegex("\\[kestrin3k/src/kestrin\\.cpp:[0-9]+:[0-9]+\\] packet\\.id = 2\n"
                                           "\\[kestrin3k/src/kestrin\\.cpp:[0-9]+:[0-9]+\\] "
                                           "packet\\.data\\.hex_dump\\(\\) = Length: 0 \\(0x0\\) bytes\n"));
}

TEST_F(Driver3k, BadIdFaultIsUnexpectedResponse) {
  // Only request 16, the status request, gets the reply id 2. The capture keeps the diagnostic
  // lines out of the test output.
  bed.fw->set_faults(sim::ReplyFaults::bad_id(2, 16));
  ::testing::internal::CaptureStderr();
  auto r = k.get_status();
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "unexcepted_response, packet_id: 2");
  EXPECT_TRUE(k.get_device_name());  // other requests are answered normally
}

TEST_F(Driver3k, ShortPayloadFaultIsReadFailed) {
  // Status decoding needs four bytes, so a payload of three is one short.
  bed.fw->set_faults(sim::ReplyFaults::short_payload(3, 16));
  auto r = k.get_status();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::ReadFailed);
}

}  // namespace
