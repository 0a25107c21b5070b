// device_list and refresh_devices over the simulated bus.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "devices_fixture.hpp"
#include "cmdkbd/find_devices.hpp"
#include "kestrin/record/json.hpp"

namespace {

using namespace devices_test;

// Flattens an entry to one text line so that a whole list can be compared at once. A present
// serial is quoted and an absent one prints as null, which keeps an empty serial ('') distinct
// from none. Vendor id and interface number are left out, so a wrong value there does not show in
// these comparisons.
std::string summary(const DeviceInfoSerdi& e) {
  return e.path.bytes + " " + std::to_string(e.product_id) + " " + e.device_name + " " + e.firmware_version + " " +
         (e.serial_number ? "'" + *e.serial_number + "'" : "null");
}

std::vector<std::string> summaries(const std::vector<DeviceInfoSerdi>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(summary(e));
  return out;
}

// With no devices the cache is empty before and after each refresh, and empty against empty is no
// change.
TEST(DevicesList, NothingAttached) {
  DeviceBench b;
  b.start();
  EXPECT_TRUE(b.list().empty());
  EXPECT_FALSE(dv::refresh_devices(b.api()));
  EXPECT_FALSE(dv::refresh_devices(b.api()));
}

TEST(DevicesList, FamiliesInOrderThenBootloaders) {
  DeviceBench b;
  // Plugged (and so enumerated) in an order unlike the list's.
  const auto fa00 = b.plug_bootkb("sim/fa00");
  b.plug_kb("sim/kb-a", "SN-A");
  b.plug_3k("sim/3k-a");
  const auto fe08 = b.plug_boot4k("sim/fe08");
  b.plug_4k("sim/4k-a", "keypad serials are not listed");
  b.plug_other(foreign_record("sim/mouse"));
  // 0x5D3E is 23870, the vendor id in the JSON below, so this record can only be dropped for its
  // product id.
  b.plug_other(foreign_record("sim/near", 0x5D3E, 0x1234));  // our vendor, no product of ours
  b.plug_kb("sim/kb-b");
  b.plug_4k("sim/4k-b");
  const auto fe08b = b.plug_boot4k("sim/fe08-b");
  b.start();

  // The last entry, sim/fa00, is checked again as JSON further down. Its path is written there as
  // byte numbers, 115 being 's' and 47 being '/'.
  const auto list = b.list();
  // The ids are decimal: 65031 is 0xFE07, 65047 is 0xFE17, 64257 is 0xFB01, 65032 is 0xFE08 and
  // 64000 is 0xFA00. Within one product id the entries keep plug order, so 4k-a precedes 4k-b
  // although both were plugged after the keyboard. The mouse and the near miss must be absent.
  EXPECT_EQ(summaries(list), (std::vector<std::string>{
                                 "sim/4k-a 65031 Kestrin 0.1.1 null",
                                 "sim/4k-b 65031 Kestrin 0.1.1 null",
                                 "sim/3k-a 65047 Kestrin SE v2 0.1.1 null",
                                 "sim/kb-a 64257 Zendra 0.2.0 'SN-A'",
                                 "sim/kb-b 64257 Zendra 0.2.0 null",
                                 "sim/fe08 65032 Kestrin IAP null",
                                 "sim/fe08-b 65032 Kestrin IAP null",
                                 "sim/fa00 64000 Zendra IAP null",
                             }));
  // Bootloaders are listed straight from the enumeration, never opened.
  EXPECT_EQ(b.bus.opens(fe08), 0u);
  EXPECT_EQ(b.bus.opens(fe08b), 0u);
  EXPECT_EQ(b.bus.opens(fa00), 0u);
  // The probes' handles are all closed again.
  for (sim::DeviceId id = 0; id < 10; ++id) EXPECT_EQ(b.bus.open_handles(id), 0u) << id;

  // The JSON form the page receives.
  EXPECT_EQ(kestrin::record::to_json(list.back()).dump(),
            R"({"path":[115,105,109,47,102,97,48,48],"vendor_id":23870,"product_id":64000,"interface_number":0,)"
            R"("device_name":"Zendra","firmware_version":"IAP","serial_number":null})");
}

// Sets a device that fails its probe entirely against one that merely refuses its name. The first
// kind disappears from the list, the second stays.
TEST(DevicesList, SilentUnopenableAndNamelessDevices) {
  DeviceBench b;
  const auto silent = b.plug_4k("sim/silent");
  b.bus.set_faults(silent, sim::DeviceFaults::silence());
  const auto locked = b.plug_3k("sim/locked");
  b.bus.set_faults(locked, sim::DeviceFaults::cannot_open());
  const auto nameless = b.plug_3k("sim/nameless");
  b.bus.firmware_as<sim::KeypadFirmware>(nameless)->set_reply(8, {2, {}});  // refuses the name request
  const auto kb = b.plug_kb("sim/kb-silent");
  b.bus.set_faults(kb, sim::DeviceFaults::silence());
  b.start();

  // The two spaces after 65047 enclose an empty device_name. The refused name costs the entry only
  // that field, and its firmware version is still read.
  EXPECT_EQ(summaries(b.list()), (std::vector<std::string>{"sim/nameless 65047  0.1.1 null"}));
}

TEST(DevicesList, ListsTheCacheWithoutEnumerating) {
  DeviceBench b;
  b.plug_4k("sim/4k-a");
  b.start();
  // Plugged after start, so the cache does not know it yet. The list must stay at one entry and
  // leave this device unopened until refresh_devices picks it up.
  const auto late = b.plug_3k("sim/3k-late");
  EXPECT_EQ(b.list().size(), 1u);
  EXPECT_EQ(b.bus.opens(late), 0u);
  EXPECT_TRUE(dv::refresh_devices(b.api()));
  EXPECT_EQ(b.list().size(), 2u);
}

// Every held driver sees the probes' replies on its own handle; the list discards them, so
// the held driver's next request reads its own answer.
TEST(DevicesList, HeldDriversAreDrained) {
  DeviceBench b;
  const auto k4 = b.plug_4k("sim/4k");
  const auto k3 = b.plug_3k("sim/3k");
  const auto kb = b.plug_kb("sim/kb");
  // Three different names, so a reply left over from a probe or meant for another device cannot
  // pass for the right answer below.
  b.bus.firmware_as<sim::KeypadFirmware>(k4)->set_name("four");
  b.bus.firmware_as<sim::KeypadFirmware>(k3)->set_name("three");
  b.bus.firmware_as<sim::KeyboardFirmware>(kb)->set_name("board");
  b.start();
  for (const auto& e : b.list()) {
    DeviceInfoSerdi info = e;
    // Whatever name the list reported, connect is given the fixed model name for the product id:
    // 0xFE07 becomes "Kestrin", 0xFE17 "Kestrin SE v2", anything else "Zendra".
    info.device_name = e.product_id == 0xFE07 ? "Kestrin" : e.product_id == 0xFE17 ? "Kestrin SE v2" : "Zendra";
    ASSERT_TRUE(b.connect(info));
  }
  // Fatal on failure, because the code below dereferences the driver in each of the first three
  // slots.
  ASSERT_EQ(b.held(), "4k 3k kb -");

  // This is the call under test: it probes the devices while all three drivers are held, which is
  // when their handles collect replies they did not ask for.
  ASSERT_EQ(b.list().size(), 3u);

  auto h4 = b.s4().lock();
  // The return value tells only whether the request worked. The text that was read lands in the
  // driver's name, so a stale reply would show up in the comparison that follows.
  ASSERT_TRUE((*h4)->get_device_name());
  EXPECT_EQ((*h4)->name, "four");
  auto h3 = b.s3().lock();
  ASSERT_TRUE((*h3)->get_device_name());
  EXPECT_EQ((*h3)->name, "three");
  auto hk = b.kb().lock();
  ASSERT_TRUE((*hk)->get_device_name());
  EXPECT_EQ((*hk)->name, "board");
}

// The rows pin down these rules. A different count is a change. With equal counts, a new record
// with a path is known only by that path, whatever its serial or ids. A new record with an empty
// path is known by an equal serial, and if it has no serial, by equal vendor and product ids.
// Order plays no part.
TEST(DevicesList, ChangeRules) {
  // Fixes the vendor so that rows differ only in path, product id and serial. An empty serial and
  // std::nullopt are separate inputs with different results; the row about another vendor calls
  // foreign_record directly.
  auto rec = [](std::string path, std::uint16_t pid, std::optional<std::string> serial) {
    hid::DeviceRecord r = foreign_record(std::move(path), 0x5D3E, pid, std::move(serial));
    return r;
  };
  using L = std::vector<hid::DeviceRecord>;
  struct Case {
    const char* what;
    L before;
    L now;
    bool changed;
  };
  const Case cases[] = {
      {"both empty", {}, {}, false},
      {"same devices in another order",
       {rec("a", 1, "s1"), rec("b", 2, std::nullopt)},
       {rec("b", 2, std::nullopt), rec("a", 1, "s1")},
       false},
      {"one unplugged", {rec("a", 1, std::nullopt), rec("b", 2, std::nullopt)}, {rec("a", 1, std::nullopt)}, true},
      {"one plugged", {rec("a", 1, std::nullopt)}, {rec("a", 1, std::nullopt), rec("b", 2, std::nullopt)}, true},
      {"same path, other serial and ids", {rec("a", 1, "s1")}, {rec("a", 9, "s9")}, false},
      {"new path, new serial, same ids", {rec("a", 1, "s1")}, {rec("b", 1, "s2")}, true},
      {"new path, same serial", {rec("a", 1, "s1")}, {rec("b", 7, "s1")}, true},
      {"new path, empty serial meets empty serial", {rec("a", 1, "")}, {rec("b", 2, "")}, true},
      {"new path, empty serial meets no serial", {rec("a", 1, std::nullopt)}, {rec("b", 1, "")}, true},
      {"new path, no serial, same ids: one replaced by its kind",
       {rec("a", 1, std::nullopt)},
       {rec("b", 1, std::nullopt)},
       true},
      {"new path, no serial, other ids", {rec("a", 1, std::nullopt)}, {rec("b", 2, std::nullopt)}, true},
      {"empty path, same serial", {rec("a", 1, "s1")}, {rec("", 7, "s1")}, false},
      {"empty path, empty serial meets empty serial", {rec("a", 1, "")}, {rec("", 2, "")}, false},
      {"empty path, empty serial meets no serial", {rec("a", 1, std::nullopt)}, {rec("", 1, "")}, true},
      {"empty path, no serial, same ids", {rec("a", 3, std::nullopt)}, {rec("", 3, std::nullopt)}, false},
      {"empty path, no serial, other vendor", {rec("a", 3, std::nullopt)}, {foreign_record("", 0x1111, 3)}, true},
      {"empty path never matches an empty path by itself", {rec("", 1, "x")}, {rec("", 2, "y")}, true},
      {"two swapped devices with empty serials are seen",
       {rec("a", 1, ""), rec("b", 2, "")},
       {rec("c", 3, ""), rec("d", 4, "")},
       true},
  };
  // The row's description is printed on failure, since the records themselves would not identify
  // it.
  for (const auto& c : cases) EXPECT_EQ(dv::devices_changed(c.before, c.now), c.changed) << c.what;
}

TEST(DevicesList, RefreshFollowsTheBus) {
  DeviceBench b;
  const auto a = b.plug_4k("sim/a");
  b.plug_kb("sim/kb", "");
  b.start();
  // start has already filled the cache, so the first refresh finds nothing new.
  EXPECT_FALSE(dv::refresh_devices(b.api()));
  b.bus.unplug(a);
  EXPECT_TRUE(dv::refresh_devices(b.api()));
  // The refresh before this one replaced the cache, so the same unplug is reported once and not
  // again.
  EXPECT_FALSE(dv::refresh_devices(b.api()));
  b.bus.replug(a);
  EXPECT_TRUE(dv::refresh_devices(b.api()));
  EXPECT_EQ(b.api().lock()->devices().size(), 2u);

  // A failed enumeration leaves an empty cache: a change, and nothing listed.
  b.bus.set_enumerate_fails(true);
  EXPECT_TRUE(dv::refresh_devices(b.api()));
  EXPECT_TRUE(b.list().empty());
  // Still failing, but the cache is already empty, so empty meets empty and no change is reported.
  // Once enumeration works again the count goes from 0 to 2, which is one.
  EXPECT_FALSE(dv::refresh_devices(b.api()));
  b.bus.set_enumerate_fails(false);
  EXPECT_TRUE(dv::refresh_devices(b.api()));
  EXPECT_EQ(b.list().size(), 2u);
}

}  // namespace

namespace {

// A device unplugged and one of its kind plugged in on another path between two polls: the
// count is the same, the new entry's path is new. Each kind in turn, the keyboard with the
// empty serial-number text hidapi reports for a device without one.
TEST(DevicesList, OneReplacedByItsKindWithinOnePollIsAChange) {
  using Plug = sim::DeviceId (*)(DeviceBench&, const std::string&);
  // The lambdas capture nothing, so they convert to the plain function pointer Plug. They give all
  // five plug methods one signature and fix the keyboard's serial to the empty text.
  const std::pair<const char*, Plug> kinds[] = {
      {"4k", [](DeviceBench& b, const std::string& p) { return b.plug_4k(p); }},
      {"3k", [](DeviceBench& b, const std::string& p) { return b.plug_3k(p); }},
      {"kb", [](DeviceBench& b, const std::string& p) { return b.plug_kb(p, ""); }},
      {"boot4k", [](DeviceBench& b, const std::string& p) { return b.plug_boot4k(p); }},
      {"bootkb", [](DeviceBench& b, const std::string& p) { return b.plug_bootkb(p); }},
  };
  for (const auto& [kind, plug] : kinds) {
    // A fresh bench for each kind, so the cache starts with exactly one device.
    DeviceBench b;
    const auto old = plug(b, "sim/boot");
    b.start();
    b.bus.unplug(old);
    // No refresh happens between the unplug and this plug. The count stays at 1, and only the path
    // tells the two devices apart.
    plug(b, "sim/again");
    EXPECT_TRUE(dv::refresh_devices(b.api())) << kind;
    EXPECT_FALSE(dv::refresh_devices(b.api())) << kind;
    // Fatal on failure, because the next line indexes the first element.
    ASSERT_EQ(b.api().lock()->devices().size(), 1u) << kind;
    EXPECT_EQ(b.api().lock()->devices()[0].path, "sim/again") << kind;
  }
}

TEST(DevicesList, KeyboardScanDebugLines) {
  using namespace devices_test;
  DeviceBench b;
  // The length 8 covers the seven characters of "sim/kb-" and the byte 0xFF. That byte is not
  // valid UTF-8, so the logged address must show the replacement character, bytes EF BF BD, in its
  // place.
  hid::DeviceRecord r = sim::keyboard_record(std::string("sim/kb-\xff", 8), "S-1");
  b.bus.plug(r, std::make_shared<sim::KeyboardFirmware>());
  b.start();
  // Debug is on only around the one scan, so lines logged at that level during start do not mix
  // in. The filter goes back to Info before the first ASSERT, which could otherwise leave the test
  // early with Debug still set.
  kestrin::log::set_level_filter(kestrin::log::LevelFilter::Debug);
  // The temporary lock guard lives until the end of this full expression, so the api stays locked
  // for the whole scan.
  const auto found = kestrin_configurator::cmdkbd::find_devices(*b.api().lock());
  kestrin::log::set_level_filter(kestrin::log::LevelFilter::Info);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].serial_number, "S-1");
  std::vector<std::string> scan;
  for (const auto& l : b.logs.lines())
    if (l.target == "kestrin_configurator::cmdkbd") scan.push_back(l.text);
  EXPECT_EQ(scan, (std::vector<std::string>{"Name: Zendra", "Manufacturer: Kestrin", "Addr: sim/kb-\xef\xbf\xbd",
                                            "HidDeviceInfo { vendor_id: 23870, product_id: 64257 }"}));
}

}  // namespace
