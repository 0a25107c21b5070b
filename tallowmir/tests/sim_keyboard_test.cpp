// The driver against the simulated keyboard on the simulated bus.

#include <gtest/gtest.h>

#include <memory>

#include "helpers.hpp"
#include "sim/bus.hpp"
#include "sim/keyboard.hpp"
#include "sim/keyboard_bootloader.hpp"
#include "sim/other.hpp"

namespace {

using namespace tallowmir_test;
using kestrin::error::ErrorKind;
using kestrin::models::KeyState;

using SimDriver = tallowmir::tallowmir::Tallowmir<HandleDevice>;

// An empty optional leaves that part of the fault unset; without only_for the fault is not tied to
// one request, as ReplyFaults uses for both a status and a live-value read.
sim::ReplyFaults reply_faults(std::optional<std::uint8_t> only_for, std::optional<std::uint8_t> reply_id,
                              std::optional<std::size_t> payload_limit, std::size_t overstate = 0) {
  sim::ReplyFaults f;
  f.only_for = only_for;
  f.reply_id = reply_id;
  f.payload_limit = payload_limit;
  f.overstate = overstate;
  return f;
}

class SimKeyboardTest : public testing::Test {
protected:
  // The keyboard must be plugged in before its path can be opened. It starts with an encoded
  // default configuration. The shorter limits are set on this driver alone, so the shared timing
  // stays as it is and no restore is needed.
  void SetUp() override {
    firmware = std::make_shared<sim::KeyboardFirmware>(tallowmir::cbor::to_cbor(tallowmir::cbor::Device{}));
    id = bus.plug(sim::keyboard_record("sim/zendra-0"), firmware);
    auto handle = bus.open_path("sim/zendra-0");
    ASSERT_TRUE(handle);
    driver = std::make_unique<SimDriver>(HandleDevice(std::move(*handle)));
    driver->timing().pause = nullptr;
    driver->timing().reply_timeout_ms = 200;
    driver->timing().ping_timeout_ms = 100;
  }

  // Members are destroyed in reverse order, so the driver and the handle it owns go before the bus
  // that the handle was opened on. Keep the bus declared first.
  sim::Bus bus;
  std::shared_ptr<sim::KeyboardFirmware> firmware;
  sim::DeviceId id = 0;
  std::unique_ptr<SimDriver> driver;
};

TEST_F(SimKeyboardTest, IdentifiesItself) {
  auto ping = driver->ping();
  ASSERT_TRUE(ping);
  EXPECT_TRUE(*ping);
  ASSERT_TRUE(driver->get_device_name());
  ASSERT_TRUE(driver->get_firmware_version());
  // The two calls above leave their answers in the driver's name and version fields, which is why
  // only their success is checked there.
  EXPECT_EQ(driver->name, "Zendra");
  EXPECT_EQ(driver->version, "0.2.0");
  auto status = driver->get_status();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (kestrin::models::DeviceStatus{true, std::nullopt, true, true}));
}

TEST_F(SimKeyboardTest, ConfigurationTravelsIn25ReportsOutAnd24In) {
  driver->config = tallowmir::cbor::Device{};
  // A value unlike the default, so that the check at the end can tell the configuration sent from
  // a fresh one.
  driver->config->mb = 99;
  bus.clear_wire_log(id);
  ASSERT_TRUE(driver->set_key_config());
  EXPECT_EQ(bus.wire_log(id).size(), 25u);
  EXPECT_EQ(firmware->working_config(), tallowmir::cbor::to_cbor(*driver->config));

  // Setting changes the working configuration; the stored one is compared only after this separate
  // save.
  ASSERT_TRUE(driver->save_key_config());
  EXPECT_EQ(firmware->stored_config(), firmware->working_config());

  // With the cache emptied, the 99 checked below can come only from the keyboard's reply.
  driver->config.reset();
  bus.clear_wire_log(id);
  // The firmware's count runs on from the earlier commands, so the load is measured as a
  // difference. Of its 24 input reports each but the last is acknowledged, giving 23, and with the
  // request the driver writes 24.
  const std::size_t inputs = firmware->input_reports();
  ASSERT_TRUE(driver->load_key_config());
  EXPECT_EQ(firmware->input_reports() - inputs, 24u);
  EXPECT_EQ(firmware->acknowledgements(), 23u);
  EXPECT_EQ(bus.wire_log(id).size(), 24u);  // the request and 23 acknowledgements
  ASSERT_TRUE(driver->config);
  EXPECT_EQ(driver->config->mb, 99);
}

TEST_F(SimKeyboardTest, BadConfigurationReplyKeepsTheCache) {
  driver->config = tallowmir::cbor::Device{};
  driver->config->hf = 7;
  firmware->set_reply(100, {2, {0xA0}});  // an empty map, under the id Bad
  auto r = driver->load_key_config();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "config_cbor_parse_failed");
  EXPECT_EQ(driver->config->hf, 7);

  // The reply id is not looked at.
  firmware->set_reply(100, {2, tallowmir::cbor::to_cbor(tallowmir::cbor::Device{})});
  // Still under id 2, but now with a complete configuration: the load succeeds and the cached 7
  // gives way to the default 1.
  ASSERT_TRUE(driver->load_key_config());
  EXPECT_EQ(driver->config->hf, 1);
}

TEST_F(SimKeyboardTest, CalibrationFlagsTurnTrueWhileCalibrating) {
  firmware->set_calibration_polls(2);
  ASSERT_TRUE(driver->calibration_key({3, 4}));
  auto states = driver->get_keystates();
  ASSERT_TRUE(states);
  EXPECT_EQ((*states)[3], KeyState::Calibrating);
  EXPECT_EQ((*states)[5], KeyState::Released);

  // A flag is false while its key is calibrating and true otherwise. With two polls set, keys 3
  // and 4 read false on the first and second poll and true on the third, while key 5, not being
  // calibrated, reads true at once.
  auto first = driver->get_key_calibrate_status();
  ASSERT_TRUE(first);
  EXPECT_FALSE((*first)[3]);
  EXPECT_FALSE((*first)[4]);
  EXPECT_TRUE((*first)[5]);
  auto second = driver->get_key_calibrate_status();
  ASSERT_TRUE(second);
  EXPECT_FALSE((*second)[3]);  // the poll that finishes it still shows the old flags
  auto done = driver->get_key_calibrate_status();
  ASSERT_TRUE(done);
  EXPECT_TRUE((*done)[3]);
  EXPECT_TRUE((*done)[4]);
  EXPECT_FALSE(firmware->calibrating());
}

TEST_F(SimKeyboardTest, LiveValuesAndHallValues) {
  // The third number is in half units: 81 reads as 40.5 and 200 as 100.0. The fourth is the key
  // state, where 1 is released and 0 is pressed. 256 and 4000 do not fit in one byte, so they also
  // check that both bytes are joined correctly.
  firmware->set_live(24, {256, 255, 81, 1});
  firmware->set_live(63, {4000, 9, 200, 0});
  firmware->set_hall(17, {100, 3000, 1500});
  auto live = driver->get_debug_value();
  ASSERT_TRUE(live);
  EXPECT_EQ((*live)[24], (kestrin::models::KeyRTStatus{256, 255, 40.5f, KeyState::Released}));
  EXPECT_EQ((*live)[63], (kestrin::models::KeyRTStatus{4000, 9, 100.0f, KeyState::Pressed}));
  auto raw = driver->get_keyvalues();
  ASSERT_TRUE(raw);
  EXPECT_EQ((*raw)[63], 4000);
  EXPECT_EQ((*raw)[24], 256);
  auto hall = driver->get_hall_config();
  ASSERT_TRUE(hall);
  EXPECT_EQ((*hall)[17], (kestrin::models::KeyHallConfig{100, 3000, 1500}));
}

TEST_F(SimKeyboardTest, SimpleCommandsActOnTheKeyboard) {
  ASSERT_TRUE(driver->clear_key_config());
  EXPECT_FALSE(firmware->stored_config());
  ASSERT_TRUE(driver->clear_hall_config());
  // The status reflects both clears: key and hall, true for a fresh keyboard, are now false.
  auto s = driver->get_status();
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->key);
  EXPECT_FALSE(s->hall);
  ASSERT_TRUE(driver->reset_device());
  EXPECT_EQ(firmware->resets(), 1u);
  ASSERT_TRUE(driver->erase_firmware());
  EXPECT_TRUE(firmware->erase_requested());
}

TEST_F(SimKeyboardTest, ReplyFaults) {
  // Request 16 is the status, answered here under id 2. Unlike the configuration load, the status
  // read does check the reply id.
  firmware->set_faults(reply_faults(16, 2, std::nullopt));
  testing::internal::CaptureStderr();
  auto bad = driver->get_status();
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::UnexceptedResponse);

  // A payload cut short must fail as a read error, not give a partly filled result. Clearing the
  // faults afterwards shows that the same driver goes on working without a new connection.
  firmware->set_faults(reply_faults(std::nullopt, std::nullopt, 2));
  EXPECT_EQ(driver->get_status().error().kind(), ErrorKind::ReadFailed);
  firmware->set_faults(reply_faults(std::nullopt, std::nullopt, 47));
  EXPECT_EQ(driver->get_debug_value_part(0).error().kind(), ErrorKind::ReadFailed);
  firmware->set_faults({});
  EXPECT_TRUE(driver->get_status());
}

TEST_F(SimKeyboardTest, ReplyThatStopsHalfwayEndsWithDisconnectAndIsDrained) {
  // The reply to the configuration request announces 200 bytes more than it brings, so the driver
  // waits for the rest until its limit and reports Disconnect. The next request must not be
  // confused by what was left, and the device is cleared exactly once over both calls.
  firmware->set_faults(reply_faults(100, std::nullopt, std::nullopt, 200));
  auto r = driver->load_key_config();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Disconnect);
  firmware->set_faults({});
  EXPECT_TRUE(driver->get_status());
  EXPECT_EQ(driver->device.clears(), 1u);
}

TEST_F(SimKeyboardTest, SilentAndVanishingKeyboard) {
  sim::DeviceFaults silent;
  silent.silent = true;
  bus.set_faults(id, silent);
  // For a ping, silence is an answer: the call succeeds with false. For a status the same silence
  // is an error.
  auto ping = driver->ping();
  ASSERT_TRUE(ping);
  EXPECT_FALSE(*ping);
  EXPECT_EQ(driver->get_status().error().kind(), ErrorKind::Disconnect);

  sim::DeviceFaults vanish;
  vanish.disconnect_at = 1;
  bus.set_faults(id, vanish);
  EXPECT_EQ(driver->get_status().error().kind(), ErrorKind::Disconnect);
  // Asking again once the device has gone gives the same error kind.
  EXPECT_EQ(driver->get_status().error().kind(), ErrorKind::Disconnect);
}

TEST(SimBootloaderTest, BothIdentitiesAreEnumerableAndSilent) {
  sim::Bus bus;
  bus.plug(sim::keypad_bootloader_record("sim/iap-0"), std::make_shared<sim::OtherFirmware>());
  bus.plug(sim::keyboard_bootloader_record("sim/iap-1"), std::make_shared<sim::OtherFirmware>());
  auto list = bus.enumerate();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].vendor_id, 0x5D3E);
  EXPECT_EQ((*list)[0].product_id, 0xFE08);
  EXPECT_EQ((*list)[1].vendor_id, 0x5D3E);
  EXPECT_EQ((*list)[1].product_id, 0xFA00);
  auto handle = bus.open_path("sim/iap-1");
  ASSERT_TRUE(handle);
  // This test has no fixture, so it switches off the pause itself. The ping goes unanswered and
  // waits out its whole limit, hence the short 20 ms.
  SimDriver d{HandleDevice(std::move(*handle))};
  d.timing().pause = nullptr;
  d.timing().ping_timeout_ms = 20;
  auto ping = d.ping();
  ASSERT_TRUE(ping);
  EXPECT_FALSE(*ping);
}

}  // namespace
