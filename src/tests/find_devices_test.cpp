// The keypad scans over an enumeration context of the simulated bus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "cmd3k/find_devices.hpp"
#include "cmd4k/find_devices.hpp"
#include "device/hid_device.hpp"
#include "kestrin/log.hpp"
#include "kestrin4k/kestrin.hpp"
#include "keypad/exchange.hpp"
#include "sim/bus.hpp"
#include "sim/keypad.hpp"
#include "sim/other.hpp"

namespace {

using kestrin_configurator::device::DeviceInfoExtened;
using kestrin_configurator::device::HidApi;
using std::chrono::milliseconds;

// The log sinks, the log level and the default exchange timing are set through free functions and
// outlive a single test, so the fixture replaces them on construction and puts the level and
// timing back on destruction. The bus and the sink belong to the test itself, which gives each
// test an empty log and no devices.
struct FindDevices : ::testing::Test {
  sim::Bus bus;
  kestrin::log::CaptureSink sink;
  // Read by a member initialiser, which runs before the constructor body, so this holds the level
  // from before the fixture changed it. The same goes for timing_before.
  kestrin::log::LevelFilter level_before = kestrin::log::level_filter();
  keypad::exchange::Timing timing_before = keypad::exchange::default_timing();

  FindDevices() {
    bus.set_time_scale(0.01);  // the 1000 ms ping wait takes 10 ms
    auto fast = timing_before;
    // Only the pause between reports is set to zero. The other timing values are copied from the
    // defaults and stay as they were.
    fast.report_pause = milliseconds(0);
    keypad::exchange::set_default_timing(fast);
    kestrin::log::set_sinks({sink.sink()});
    kestrin::log::set_level_filter(kestrin::log::LevelFilter::Debug);
  }
  // The destructor body runs before the members are destroyed, so the sink is taken out of the
  // logger while the object behind it still exists.
  ~FindDevices() override {
    kestrin::log::set_level_filter(level_before);
    kestrin::log::set_sinks({});
    keypad::exchange::set_default_timing(timing_before);
  }

  // Plugs in a keypad and returns its firmware, which the test can still alter afterwards, as the
  // scans only talk to it later. The kind decides both the firmware and the bus record. The device
  // id is handed out through the pointer for tests that need to set faults or count handles.
  std::shared_ptr<sim::KeypadFirmware> keypad(sim::KeypadKind kind, const std::string& path,
                                              sim::DeviceId* id = nullptr) {
    auto fw = std::make_shared<sim::KeypadFirmware>(kind);
    const auto d =
        bus.plug(kind == sim::KeypadKind::FourKey ? sim::keypad_4k_record(path) : sim::keypad_3k_record(path), fw);
    if (id) *id = d;
    return fw;
  }

  // The tests call this after plugging in their devices, so that the enumeration starts from the
  // complete bus.
  HidApi api() { return std::move(HidApi::create(bus)).value(); }

  // Keeps the lines of one log target in the order they were written. Lines logged by other
  // modules under another target do not disturb the comparisons.
  std::vector<std::string> texts(std::string_view target) const {
    std::vector<std::string> out;
    for (const auto& l : sink.lines()) {
      if (l.target == target) out.push_back(l.text);
    }
    return out;
  }
};

// A device with foreign ids must be passed over by its record alone: the open count of zero shows
// that neither scan touched the mouse, and the empty log that neither one described it.
TEST_F(FindDevices, NoKeypadOfTheFamily) {
  hid::DeviceRecord mouse;
  mouse.path = "sim/mouse";
  mouse.vendor_id = 0x046D;
  mouse.product_id = 0xC077;
  const auto m = bus.plug(mouse, std::make_shared<sim::OtherFirmware>());
  const auto a = api();
  EXPECT_TRUE(kestrin_configurator::cmd4k::find_devices(a).empty());
  EXPECT_TRUE(kestrin_configurator::cmd3k::find_devices(a).empty());
  EXPECT_EQ(bus.opens(m), 0u);
  EXPECT_TRUE(sink.lines().empty());
}

TEST_F(FindDevices, OneKeypadWithItsFourLines) {
  sim::DeviceId id = 0;
  keypad(sim::KeypadKind::FourKey, "sim/hidraw3", &id);
  const auto a = api();
  const auto found = kestrin_configurator::cmd4k::find_devices(a);
  ASSERT_EQ(found.size(), 1u);
  // The whole entry is compared, including the bus record, so the scan has to pass on the record
  // as the bus listed it. The third field stays empty for a keypad found this way.
  EXPECT_EQ(found[0], (DeviceInfoExtened{"Kestrin", "0.1.1", std::nullopt, bus.record(id)}));
  EXPECT_THAT(texts("kestrin_configurator::cmd4k"),
              ::testing::ElementsAre("Name: Kestrin", "Manufacturer: Kestrin", "Addr: sim/hidraw3",
                                     "HidDeviceInfo { vendor_id: 23870, product_id: 65031 }"));
  EXPECT_EQ(bus.open_handles(id), 0u);  // the probe's handle is closed
}

// The product id is what differs here: 65047 for this keypad against 65031 for the four-key one,
// with the same vendor id 23870 in both log lines.
TEST_F(FindDevices, ThreeKeyScanShowsItsProductId) {
  keypad(sim::KeypadKind::ThreeKey, "sim/hidraw5");
  const auto a = api();
  const auto found = kestrin_configurator::cmd3k::find_devices(a);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].device_name, "Kestrin SE v2");
  EXPECT_THAT(texts("kestrin_configurator::cmd3k"),
              ::testing::Contains("HidDeviceInfo { vendor_id: 23870, product_id: 65047 }"));
}

// The three-key pad is plugged in between the two four-key ones. The four-key scan must therefore
// skip a device in the middle and still return sim/a before sim/c, while the other scan picks out
// just sim/b.
TEST_F(FindDevices, TwoKeypadsInEnumerationOrderAndNoCrossFamilyHits) {
  keypad(sim::KeypadKind::FourKey, "sim/a")->set_name(std::string_view("first"));
  keypad(sim::KeypadKind::ThreeKey, "sim/b");
  keypad(sim::KeypadKind::FourKey, "sim/c")->set_name(std::string_view("second"));
  const auto a = api();
  const auto four = kestrin_configurator::cmd4k::find_devices(a);
  ASSERT_EQ(four.size(), 2u);
  EXPECT_EQ(four[0].device_name, "first");
  EXPECT_EQ(four[0].hid_info.path, "sim/a");
  EXPECT_EQ(four[1].device_name, "second");
  EXPECT_EQ(four[1].hid_info.path, "sim/c");
  const auto three = kestrin_configurator::cmd3k::find_devices(a);
  ASSERT_EQ(three.size(), 1u);
  EXPECT_EQ(three[0].hid_info.path, "sim/b");
}

// Four devices carry the four-key record and none may be listed: one never answers, one cannot be
// opened, one runs other firmware, and one answers request 3 with packet id 1. The variable good
// names the last of these, which is left out as well. A matching record is thus not enough; the
// ping must be answered with the right packet.
TEST_F(FindDevices, DevicesThatAreLeftOut) {
  sim::DeviceId silent = 0, locked = 0, other = 0, good = 0;
  keypad(sim::KeypadKind::FourKey, "sim/silent", &silent);
  bus.set_faults(silent, sim::DeviceFaults::silence());
  keypad(sim::KeypadKind::FourKey, "sim/locked", &locked);
  bus.set_faults(locked, sim::DeviceFaults::cannot_open());
  other = bus.plug(sim::keypad_4k_record("sim/other"), std::make_shared<sim::OtherFirmware>());
  keypad(sim::KeypadKind::FourKey, "sim/good", &good)->set_reply(3, {1, {}});  // answers Ok, not Ping
  const auto a = api();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(kestrin_configurator::cmd4k::find_devices(a).empty());
  // Every wait here is a few milliseconds on this clock: the bound only catches a hang.
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(5000));
  // The count stays at 0 for the device that refuses to open, whereas the silent and the foreign
  // one were each opened once, without a second try.
  EXPECT_EQ(bus.opens(locked), 0u);
  EXPECT_EQ(bus.opens(silent), 1u);
  EXPECT_EQ(bus.opens(other), 1u);
  // Devices that fail the probe leave no lines under the scan's target, so the log describes
  // listed keypads only.
  EXPECT_TRUE(texts("kestrin_configurator::cmd4k").empty());
}

// Once the ping is answered the keypad is listed, whatever becomes of the later requests. A
// refused name or an undecodable version costs that one field, which stays empty, and the other
// field is still filled in.
TEST_F(FindDevices, NameOrVersionThatFailsLeavesTheEmptyText) {
  auto fw = keypad(sim::KeypadKind::FourKey, "sim/a");
  fw->set_faults(sim::ReplyFaults::bad_id(2, 8));  // the name request is refused
  auto fw2 = keypad(sim::KeypadKind::FourKey, "sim/b");
  fw2->set_version(std::vector<std::uint8_t>{0xFF, 0xFE});  // not UTF-8
  const auto a = api();
  ::testing::internal::CaptureStderr();
  // What the scan writes to stderr is captured and dropped, to keep the provoked failures out of
  // the test output.
  const auto found = kestrin_configurator::cmd4k::find_devices(a);
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].device_name, "");
  EXPECT_EQ(found[0].firmware_version, "0.1.1");  // asked for even though the name failed
  EXPECT_EQ(found[1].device_name, "Kestrin");
  EXPECT_EQ(found[1].firmware_version, "");
  // The ping is request 3, followed by the name with 8 and the version with 7. Each id appears
  // once, so the refused name request is not repeated.
  EXPECT_EQ(fw->request_ids(), (std::vector<std::uint8_t>{3, 8, 7}));
}

// The scan has to cope with a keypad that the program already holds open. It opens a handle of its
// own for the probe, and the driver holding the first one must remain usable afterwards.
TEST_F(FindDevices, HeldKeypadIsFoundThroughASecondHandle) {
  sim::DeviceId id = 0;
  keypad(sim::KeypadKind::FourKey, "sim/held", &id);
  auto held_handle = bus.open_path("sim/held");
  ASSERT_TRUE(held_handle);
  // The driver takes over the handle, which stays open until held goes out of scope at the end of
  // the test.
  kestrin4k::kestrin::Kestrin<kestrin_configurator::device::HidDevice> held{
      kestrin_configurator::device::HidDevice(std::move(held_handle).value())};
  const auto a = api();
  EXPECT_EQ(kestrin_configurator::cmd4k::find_devices(a).size(), 1u);
  // The one remaining handle is the held one; the probe's own was closed when the scan ended.
  EXPECT_EQ(bus.open_handles(id), 1u);
  // The held driver got its own copies of the probe's replies; once drained it works on.
  ASSERT_TRUE(held.device.clear_buffer());
  // This works only after the buffer has been cleared. Otherwise the driver could read a reply
  // meant for the probe as the answer to its own name request.
  ASSERT_TRUE(held.get_device_name());
  EXPECT_EQ(held.name, "Kestrin");
}

// The byte 0xFF cannot occur in UTF-8. The keypad must be found all the same, and the log line
// shows the replacement character U+FFFD, the bytes EF BF BD, in its place.
TEST_F(FindDevices, PathThatIsNotUtf8AndNoLinesWithDebugOff) {
  keypad(sim::KeypadKind::FourKey, std::string("sim/\xFF", 5));
  const auto a = api();
  EXPECT_EQ(kestrin_configurator::cmd4k::find_devices(a).size(), 1u);
  EXPECT_THAT(texts("kestrin_configurator::cmd4k"), ::testing::Contains("Addr: sim/\xEF\xBF\xBD"));
  // The lines of the first scan are dropped, so that the empty log below speaks for the second
  // scan alone. That scan still finds the keypad: the level affects the lines and not the result.
  sink.clear();
  kestrin::log::set_level_filter(kestrin::log::LevelFilter::Info);
  EXPECT_EQ(kestrin_configurator::cmd4k::find_devices(a).size(), 1u);
  EXPECT_TRUE(sink.lines().empty());
}

}  // namespace
