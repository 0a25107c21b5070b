// connect_device over the simulated bus: slot choice, the three ways of opening, refusals.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "devices_fixture.hpp"
#include "kestrin/record/json.hpp"

namespace {

using namespace devices_test;

// Expected lines have the "LEVEL target text" form that log_lines() builds. This one says that the
// device was connected, the next that connecting failed because no device was found.
const std::string kOpened = "INFO kestrin_configurator 连接到设备";
const std::string kFailed = "WARN kestrin_configurator 连接失败，无法找到设备";

/// A bench with one device of each kind, started; `entries` is its device list.
struct FullBench : DeviceBench {
  // Plugging must come before start(), whose enumeration fills the cache. The list is taken once
  // and kept, so entry() still returns a device's entry after it is unplugged. The logs are
  // cleared last, so a test sees only the messages of its own calls.
  FullBench() {
    k4 = plug_4k("sim/4k");
    k3 = plug_3k("sim/3k");
    kbd = plug_kb("sim/kb", "SN-KB");
    boot4 = plug_boot4k("sim/fe08");
    bootkb = plug_bootkb("sim/fa00");
    start();
    entries = list();
    logs.clear();
  }
  // Returns a copy that a test may alter. An unknown product id marks the test as failed but does
  // not stop it, and the caller goes on with a default entry.
  DeviceInfoSerdi entry(std::uint16_t product_id) const {
    for (const auto& e : entries)
      if (e.product_id == product_id) return e;
    ADD_FAILURE() << "not listed: " << product_id;
    return {};
  }
  sim::DeviceId k4 = 0, k3 = 0, kbd = 0, boot4 = 0, bootkb = 0;
  std::vector<DeviceInfoSerdi> entries;
};

// The path stays that of the listed device in every case, so an overridden name or version changes
// the slot and not the device that is opened. For example, the 0xFE07 keypad renamed "Kestrin SE
// v2" ends up in the 3k slot. The version matters only next to the name "Kestrin", where exactly
// "IAP" selects the bootloader slot and "iap" does not.
TEST(DevicesConnect, SlotChosenByName) {
  struct Case {
    const char* what;
    std::uint16_t product_id;
    std::optional<std::string> name;     // overrides the listed name
    std::optional<std::string> version;  // overrides the listed version
    std::string held;
  };
  const Case cases[] = {
      {"4-key keypad", 0xFE07, {}, {}, "4k - - -"},
      {"3-key keypad", 0xFE17, {}, {}, "- 3k - -"},
      {"keyboard", 0xFB01, {}, {}, "- - kb -"},
      {"keypad bootloader", 0xFE08, {}, {}, "- - - iap"},
      {"keyboard bootloader goes to the keyboard slot", 0xFA00, {}, {}, "- - kb -"},
      {"the name decides, not the ids", 0xFE07, "Kestrin SE v2", {}, "- 3k - -"},
      {"Kestrin with IAP is the bootloader", 0xFE07, {}, "IAP", "- - - iap"},
      {"Kestrin with another version is the 4-key keypad", 0xFE08, {}, "iap", "4k - - -"},
      {"Zendra with any version", 0xFB01, {}, "", "- - kb -"},
  };
  for (const auto& c : cases) {
    // A new bench for each case starts with four empty slots, so held() shows the effect of this
    // one connect.
    FullBench b;
    DeviceInfoSerdi info = b.entry(c.product_id);
    if (c.name) info.device_name = *c.name;
    if (c.version) info.firmware_version = *c.version;
    EXPECT_TRUE(b.connect(info)) << c.what;
    EXPECT_EQ(b.held(), c.held) << c.what;
    EXPECT_EQ(b.log_lines(), std::vector<std::string>{kOpened}) << c.what;
  }
}

TEST(DevicesConnect, NewDriverReplacesTheOldOneAndSendsNothing) {
  FullBench b;
  // The listing in the bench's constructor has already put its probe's requests on the wire. They
  // are cleared so that the log shows only what connecting sends, which must be nothing.
  b.bus.clear_wire_log(b.k4);
  ASSERT_TRUE(b.connect(b.entry(0xFE07)));
  ASSERT_TRUE(b.connect(b.entry(0xFE07)));
  EXPECT_EQ(b.bus.open_handles(b.k4), 1u);  // the first driver's handle is closed
  EXPECT_TRUE(b.bus.wire_log(b.k4).empty());
  // Connecting another family leaves the keypad held.
  ASSERT_TRUE(b.connect(b.entry(0xFB01)));
  EXPECT_EQ(b.held(), "4k - kb -");
}

// Names are compared exactly: an empty name, another case, a trailing space or an added suffix is
// refused. The name is looked at only after the device has been opened, hence the two log lines,
// opened and then failed. The handle must be closed again, and the 4-key driver held from before
// must stay.
TEST(DevicesConnect, UnknownNameOpensThenRefuses) {
  for (const char* name : {"", "kestrin", "Kestrin ", "Zendra IAP"}) {
    FullBench b;
    ASSERT_TRUE(b.connect(b.entry(0xFE07)));
    b.logs.clear();
    DeviceInfoSerdi info = b.entry(0xFE17);
    info.device_name = name;
    EXPECT_FALSE(b.connect(info)) << name;
    EXPECT_EQ(b.log_lines(), (std::vector<std::string>{kOpened, kFailed})) << name;
    EXPECT_EQ(b.bus.opens(b.k3), 2u) << name;  // the scan's probe, then this open
    EXPECT_EQ(b.bus.open_handles(b.k3), 0u) << name;
    EXPECT_EQ(b.held(), "4k - - -") << name;
  }
}

// Nothing is opened and every slot keeps its content, with the warning alone.
TEST(DevicesConnect, RefusedWithoutOpening) {
  FullBench b;
  const auto mouse = b.plug_other(foreign_record("sim/mouse", 0x046D, 0xC52B, "M-1"));
  const auto near = b.plug_other(foreign_record("sim/near", 0x5D3E, 0x1234, "N-1"));
  // True means that the set of devices changed: the two foreign ones were plugged after start().
  // Without this refresh their cases below would be refused merely for being absent from the
  // cache.
  ASSERT_TRUE(dv::refresh_devices(b.api()));  // the foreign devices are in the cache now
  for (const auto& e : b.list()) EXPECT_TRUE(e.path.bytes != "sim/mouse" && e.path.bytes != "sim/near");
  const auto late = b.plug_4k("sim/4k-late");  // present, but not in the cache
  // A held driver in the 3k slot makes it visible if a refusal empties or replaces a slot.
  ASSERT_TRUE(b.connect(b.entry(0xFE17)));
  b.logs.clear();

  // The default name "Kestrin" with the version left empty would select the 4k slot, so a refusal
  // here cannot come from the name.
  auto info = [](std::string path, std::uint16_t vid, std::uint16_t pid, std::int32_t iface,
                 std::optional<std::string> serial, std::string name = "Kestrin") {
    DeviceInfoSerdi d;
    d.path.bytes = std::move(path);
    d.vendor_id = vid;
    d.product_id = pid;
    d.interface_number = iface;
    d.device_name = std::move(name);
    d.serial_number = std::move(serial);
    return d;
  };
  struct Case {
    const char* what;
    DeviceInfoSerdi info;
  };
  // The cases follow the three ways of finding a device: by path when one is given, by serial
  // number when the path is empty, and by ids with the interface when both are missing. A match on
  // one value is not enough: "SN-KB" exists, but on product 0xFB01, so asking for it with 0xFE07
  // fails.
  const Case cases[] = {
      {"path of a device plugged after the last enumeration", info("sim/4k-late", 0x5D3E, 0xFE07, 0, {})},
      {"path no device has", info("sim/none", 0x5D3E, 0xFE07, 0, {})},
      {"foreign device by path", info("sim/mouse", 0x5D3E, 0xFE07, 0, {})},
      {"foreign device by path, its own ids", info("sim/mouse", 0x046D, 0xC52B, 0, {})},
      {"our vendor, no product of ours", info("sim/near", 0x5D3E, 0x1234, 0, {}, "Zendra")},
      {"foreign device by serial", info("", 0x046D, 0xC52B, 0, "M-1")},
      {"our vendor, unknown product, by serial", info("", 0x5D3E, 0x1234, 0, "N-1")},
      {"foreign device by ids", info("", 0x046D, 0xC52B, 0, {})},
      {"our vendor, unknown product, by ids", info("", 0x5D3E, 0x1234, 0, {}, "Zendra")},
      {"serial nobody has", info("", 0x5D3E, 0xFB01, 0, "SN-OTHER", "Zendra")},
      {"serial of another product", info("", 0x5D3E, 0xFE07, 0, "SN-KB", "Zendra")},
      {"ids with an interface no entry has", info("", 0x5D3E, 0xFE07, 5, {})},
  };
  for (const auto& c : cases) {
    b.logs.clear();
    EXPECT_FALSE(b.connect(c.info)) << c.what;
    EXPECT_EQ(b.log_lines(), std::vector<std::string>{kFailed}) << c.what;
    EXPECT_EQ(b.held(), "- 3k - -") << c.what;
  }
  // These counts start at the plugging, so they also show that neither the refresh nor the list
  // probed the foreign devices.
  EXPECT_EQ(b.bus.opens(late), 0u);
  EXPECT_EQ(b.bus.opens(mouse), 0u);
  EXPECT_EQ(b.bus.opens(near), 0u);
}

// The entry was listed before the unplugging and no refresh follows, so the cache still knows the
// path and it is the opening that fails. The old driver stays in its slot although its device is
// gone, because a slot is replaced only by a connection that succeeded.
TEST(DevicesConnect, VanishedPathKeepsTheHeldDriver) {
  FullBench b;
  ASSERT_TRUE(b.connect(b.entry(0xFE07)));
  b.bus.unplug(b.k4);
  b.logs.clear();
  EXPECT_FALSE(b.connect(b.entry(0xFE07)));
  EXPECT_EQ(b.log_lines(), std::vector<std::string>{kFailed});
  EXPECT_EQ(b.held(), "4k - - -");
}

// No list is taken in this test, so no probe has opened anything and a count of 0 opens means that
// connect_device never tried that device. Both requests leave the path empty. Without a path or a
// serial number the interface counts: "sim/3k-0" has the right ids but interface 0, so it is
// passed over.
TEST(DevicesConnect, OpensBySerialOrByIds) {
  DeviceBench b;
  const auto kb_a = b.plug_kb("sim/kb-a", "SN-A");
  const auto kb_b = b.plug_kb("sim/kb-b", "SN-B");
  const auto k3_0 = b.plug_3k("sim/3k-0", 0);
  const auto k3_1 = b.plug_3k("sim/3k-1", 1);
  const auto k3_1b = b.plug_3k("sim/3k-1b", 1);
  b.start();

  DeviceInfoSerdi kb;
  kb.vendor_id = 0x5D3E;
  kb.product_id = 0xFB01;
  kb.interface_number = 7;  // not looked at when the serial number is given
  kb.device_name = "Zendra";
  kb.serial_number = "SN-B";
  ASSERT_TRUE(b.connect(kb));
  EXPECT_EQ(b.bus.opens(kb_a), 0u);
  EXPECT_EQ(b.bus.open_handles(kb_b), 1u);

  DeviceInfoSerdi k3;
  k3.vendor_id = 0x5D3E;
  k3.product_id = 0xFE17;
  k3.interface_number = 1;
  k3.device_name = "Kestrin SE v2";
  ASSERT_TRUE(b.connect(k3));  // the first cached entry with these ids and interface
  EXPECT_EQ(b.bus.opens(k3_0), 0u);
  EXPECT_EQ(b.bus.open_handles(k3_1), 1u);
  EXPECT_EQ(b.bus.opens(k3_1b), 0u);
  EXPECT_EQ(b.held(), "- 3k kb -");
}

// The page may poll the held keypad while the same keypad is connected again: the replies
// of that exchange reach the new handle too, and must not answer the new driver's requests.
TEST(DevicesConnect, NewTransportIsDrainedOfTheHeldDriversReplies) {
  FullBench b;
  ASSERT_TRUE(b.connect(b.entry(0xFE07)));
  std::thread connecting;
  {
    // Holding the slot stops connect_device between opening its handle and storing the new driver,
    // which is the moment this test needs.
    auto held = b.s4().lock();
    connecting = std::thread([&] { EXPECT_TRUE(b.connect(b.entry(0xFE07))); });
    // Wait until connect_device has opened its handle and waits for the slot.
    for (int i = 0; i < 30000 && b.bus.open_handles(b.k4) < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(b.bus.open_handles(b.k4), 2u);
    // The reply to this version request reaches both handles. If the new one kept it, the name
    // request below would read a version reply first.
    ASSERT_TRUE((*held)->get_firmware_version());
  }
  // The slot lock was released at the end of the block above. Joining while still holding it would
  // wait forever, since the connecting thread needs that slot.
  connecting.join();
  auto held = b.s4().lock();
  ASSERT_TRUE((*held)->get_device_name());
  EXPECT_EQ((*held)->name, "Kestrin");
}

TEST(DevicesConnect, ThroughTheCommandTable) {
  FullBench b;
  const std::string k3 = kestrin::record::to_json(b.entry(0xFE17)).dump();
  const auto api_locks = b.api().lock_count();
  struct Case {
    std::string name;
    std::string args;
    std::string answer;
  };
  // Each argument is refused by the reader before the command runs. In the last case "sim/3k"
  // fills positions 0 to 5, so the nul byte is reported at position 6. The ids are decimal here:
  // 23870 is 0x5D3E and 65047 is 0xFE17.
  const Case cases[] = {
      {"connect_device", "{}",
       R"(err "invalid args `deviceInfo` for command `connect_device`: command connect_device missing required key deviceInfo")"},
      {"connect_device", R"({"deviceInfo":{"path":"sim/3k"}})",
       R"(err "invalid args `deviceInfo` for command `connect_device`: missing field `vendor_id`")"},
      {"connect_device", R"({"deviceInfo":"sim/3k"})",
       R"(err "invalid args `deviceInfo` for command `connect_device`: invalid type: string \"sim/3k\", expected struct DeviceInfoSerdi")"},
      {"connect_device",
       R"({"deviceInfo":{"path":"sim/3k\u0000","vendor_id":23870,"product_id":65047,"interface_number":0,"device_name":"Kestrin SE v2","firmware_version":""}})",
       R"(err "invalid args `deviceInfo` for command `connect_device`: nul byte found in provided data at position: 6")"},
  };
  for (const auto& c : cases) EXPECT_EQ(b.call(c.name, nlohmann::ordered_json::parse(c.args)), c.answer) << c.args;
  EXPECT_EQ(b.api().lock_count(), api_locks);  // refused before anything was locked

  // The path may come as a string.
  EXPECT_EQ(
      b.call("connect_device", nlohmann::ordered_json::parse(
                                   R"({"deviceInfo":{"path":"sim/3k","vendor_id":23870,"product_id":65047,)"
                                   R"("interface_number":0,"device_name":"Kestrin SE v2","firmware_version":""}})")),
      "ok true");
  // This is the listed entry exactly as written, with its path as an array of bytes, so what the
  // list gives out can be sent back unchanged.
  EXPECT_EQ(b.call("connect_device", nlohmann::ordered_json{{"deviceInfo", nlohmann::ordered_json::parse(k3)}}),
            "ok true");
  EXPECT_EQ(b.call("refresh_devices", nlohmann::ordered_json::object()), "ok false");
  const std::string listed = b.call("device_list", nlohmann::ordered_json::object());
  ASSERT_EQ(listed.rfind("ok [", 0), 0u) << listed;
  // The first three characters are the "ok " that call() puts before the value.
  EXPECT_EQ(nlohmann::ordered_json::parse(listed.substr(3)).size(), 5u);
  // The 3-key keypad is held by now and was only probed when k3 was taken, yet its entry must be
  // the same text both times.
  EXPECT_NE(listed.find(k3), std::string::npos);
}

}  // namespace
