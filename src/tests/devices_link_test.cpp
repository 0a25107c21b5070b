// Every answer its own request's, by the links' rule of time, for the drivers of all three
// families: a late reply is waited for and discarded before the next request, a reply that
// its request rules out leaves its own expected, a device that answers again is usable at
// once, the device list asks a held device in step through its own driver and lists one
// with a reply expected from what its driver knows, taking only that device's slot, and a
// new connection to a path waits out what the one it replaces still expected.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <type_traits>
#include <vector>

#include "devices_fixture.hpp"
#include "support/memory_device.hpp"

namespace devices_link_test {

using namespace devices_test;
using std::chrono::milliseconds;
using Bytes = std::vector<std::uint8_t>;

struct Fam4k {
  template <typename D>
  using Driver = kestrin4k::kestrin::Kestrin<D>;
  static constexpr const char* kSuffix = "4k";
  static constexpr const char* kName = "Kestrin";
  static constexpr const char* kTarget = "kestrin4k::kestrin";
  static sim::DeviceId plug(DeviceBench& b, const std::string& path) { return b.plug_4k(path); }
  static sim::DeviceId plug_at_node(DeviceBench& b, const std::string& stem) {
    return b.bus.plug_at_node(stem, sim::keypad_4k_record(stem),
                              std::make_shared<sim::KeypadFirmware>(sim::KeypadKind::FourKey));
  }
  static auto& slot(DeviceBench& b) { return b.s4(); }
};

struct Fam3k {
  template <typename D>
  using Driver = kestrin3k::kestrin::Kestrin<D>;
  static constexpr const char* kSuffix = "3k";
  static constexpr const char* kName = "Kestrin SE v2";
  static constexpr const char* kTarget = "kestrin3k::kestrin";
  static sim::DeviceId plug(DeviceBench& b, const std::string& path) { return b.plug_3k(path); }
  static sim::DeviceId plug_at_node(DeviceBench& b, const std::string& stem) {
    return b.bus.plug_at_node(stem, sim::keypad_3k_record(stem),
                              std::make_shared<sim::KeypadFirmware>(sim::KeypadKind::ThreeKey));
  }
  static auto& slot(DeviceBench& b) { return b.s3(); }
};

struct FamKb {
  template <typename D>
  using Driver = tallowmir::tallowmir::Tallowmir<D>;
  static constexpr const char* kSuffix = "kb";
  static constexpr const char* kName = "Zendra";
  static constexpr const char* kTarget = "tallowmir::tallowmir";
  static sim::DeviceId plug(DeviceBench& b, const std::string& path) { return b.plug_kb(path, ""); }
  static sim::DeviceId plug_at_node(DeviceBench& b, const std::string& stem) {
    return b.bus.plug_at_node(stem, sim::keyboard_record(stem, ""), std::make_shared<sim::KeyboardFirmware>());
  }
  static auto& slot(DeviceBench& b) { return b.kb(); }
};

struct FamName {
  template <typename T>
  static std::string GetName(int) {
    return T::kSuffix;
  }
};

template <typename T>
class LinkStep : public ::testing::Test {};
using Families = ::testing::Types<Fam4k, Fam3k, FamKb>;
TYPED_TEST_SUITE(LinkStep, Families, FamName);

/// A 65-byte output report starting with `head`.
Bytes out(std::initializer_list<std::uint8_t> head) {
  Bytes r(65, 0);
  std::copy(head.begin(), head.end(), r.begin());
  return r;
}

/// A 64-byte input report starting with `head`.
Bytes in(std::initializer_list<std::uint8_t> head, std::uint8_t fill = 0) {
  Bytes r(64, fill);
  std::copy(head.begin(), head.end(), r.begin());
  return r;
}

template <typename R>
std::string outcome(const R& r) {
  return r ? "ok" : r.error().to_string();
}

// 7 s after its request: after the read's 5 s limit, within the 10 s a reply may take.
constexpr milliseconds kLate{7000};

/// Sets the reply of request `id` on a keypad's or the keyboard's firmware.
void set_reply(const std::shared_ptr<sim::Firmware>& fw, std::uint8_t id, std::uint8_t reply_id) {
  if (auto* keypad = dynamic_cast<sim::KeypadFirmware*>(fw.get())) keypad->set_reply(id, {reply_id, {}});
  if (auto* keyboard = dynamic_cast<sim::KeyboardFirmware*>(fw.get())) keyboard->set_reply(id, {reply_id, {}});
}

// In simulated time: a device of the family plugged at "sim/a", and its listed entry.
struct Listed {
  sim::DeviceId id;
  DeviceInfoSerdi entry;
};
template <typename F>
Listed plug_listed(DeviceBench& b) {
  b.use_simulated_time();
  const auto id = F::plug(b, "sim/a");
  b.start();
  return {id, b.list().at(0)};
}

// Connects the family's device by the family's connect or by its listed entry.
template <typename F>
void connect_by(DeviceBench& b, bool by_family, const DeviceInfoSerdi& entry) {
  if (by_family) {
    ASSERT_EQ(b.call(std::string("connect_") + F::kSuffix, kestrin_configurator::dispatcher::Json::object()),
              "ok true");
  } else {
    ASSERT_TRUE(b.connect(entry));
  }
}

// In simulated time: a device of the family plugged at "sim/a", listed, connected, and
// asked for its name and version as the page does once connected.
template <typename F>
sim::DeviceId connect_held(DeviceBench& b) {
  const auto [id, entry] = plug_listed<F>(b);
  EXPECT_TRUE(b.connect(entry));
  auto held = F::slot(b).lock();
  EXPECT_TRUE((*held)->get_device_name());
  EXPECT_TRUE((*held)->get_firmware_version());
  return id;
}

// The late reply to a name request that was cut short (a continuation of another reply
// that begins with 03 05, then a name) is read and discarded before the next request goes
// out: that request, and no Ping, is all the wire carries, and its own reply is its answer.
TYPED_TEST(LinkStep, ALateReplyIsWaitedForAndNeverTakenForTheNextRequests) {
  DeviceBench b;
  typename TypeParam::template Driver<support::MemoryDevice> d{support::MemoryDevice{}};
  ASSERT_FALSE(d.get_device_name());  // nothing came: its reply is expected
  d.device.clear_outputs();
  d.device.push_input(in({3, 5}, 0x41));  // comes while the next request waits
  d.device.set_responder([](std::span<const std::uint8_t> w, support::MemoryDevice& dev) {
    if (w[1] == 8) dev.push_input(in({1, 0, 3, 'o', 'w', 'n'}));
  });
  ASSERT_EQ(outcome(d.get_device_name()), "ok");
  EXPECT_EQ(d.name, "own");
  EXPECT_THAT(d.device.outputs(), ::testing::ElementsAre(out({0, 8})));
}

// A reply whose id the request rules out (a Ping's answer to a name request) fails the
// request as before, and the name request's own reply stays expected: the next request
// waits for it and discards it.
TYPED_TEST(LinkStep, AReplyItsRequestRulesOutLeavesItsOwnExpected) {
  DeviceBench b;
  typename TypeParam::template Driver<support::MemoryDevice> d{support::MemoryDevice{}};
  d.device.push_input(in({3, 0, 0}));
  EXPECT_EQ(outcome(d.get_device_name()), "unexcepted_response, packet_id: 3");
  EXPECT_TRUE(d.link().expected());
  d.device.clear_outputs();
  d.device.push_input(in({1, 0, 3, 'o', 'w', 'n'}));  // the name request's own, late
  d.device.set_responder([](std::span<const std::uint8_t> w, support::MemoryDevice& dev) {
    if (w[1] == 7) dev.push_input(in({1, 0, 5, '0', '.', '2', '.', '0'}));
  });
  ASSERT_EQ(outcome(d.get_firmware_version()), "ok");
  EXPECT_EQ(d.version, "0.2.0");
  EXPECT_THAT(d.device.outputs(), ::testing::ElementsAre(out({0, 7})));

  // A refusal (Bad) is the request's own answer: the link stays in step.
  d.device.clear_outputs();
  d.device.set_responder([](std::span<const std::uint8_t>, support::MemoryDevice& dev) { dev.push_input(in({2})); });
  EXPECT_FALSE(d.reset_device());
  ASSERT_FALSE(d.reset_device());
  EXPECT_THAT(d.device.outputs(), ::testing::ElementsAre(out({0, 15}), out({0, 15})));
}

// A device that stops answering (silent), whose answers come late, or whose answer comes
// later than any device may (overdue) and then stops answering, while a driver holds it:
// once the device answers again the held device is listed, the family's connect finds it,
// and every request gets its own answer, without a new connect. Before, a device heard from
// again after a silent spell could miss the list, and one overdue and then silent stayed
// stuck for good.
TYPED_TEST(LinkStep, TheLinkComesBackOnceTheDeviceAnswersAgain) {
  struct Case {
    const char* name;
    std::vector<sim::DeviceFaults> faults;  // one request under each
  };
  // What the page asks once connected: the name and version its driver then knows.
  const std::vector<Case> cases{
      {"silent", {sim::DeviceFaults::silence(), sim::DeviceFaults::silence(), sim::DeviceFaults::silence()}},
      {"late",
       {sim::DeviceFaults::delayed(kLate), sim::DeviceFaults::delayed(kLate), sim::DeviceFaults::delayed(kLate)}},
      {"overdue, then silent", {sim::DeviceFaults::overdue_by(milliseconds(1)), sim::DeviceFaults::silence()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceBench b;
    const auto id = connect_held<TypeParam>(b);
    for (const auto& f : c.faults) {
      b.bus.set_faults(id, f);
      auto held = TypeParam::slot(b).lock();
      (void)(*held)->get_device_name();
    }
    b.bus.set_faults(id, {});
    const auto listed = b.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].device_name, TypeParam::kName);
    std::vector<std::string> results;
    for (int i = 0; i < 6; ++i) {
      auto held = TypeParam::slot(b).lock();
      (*held)->name.reset();
      auto r = (*held)->get_device_name();
      results.push_back(r ? (*held)->name.value_or("") : r.error().to_string());
    }
    EXPECT_THAT(results, ::testing::Each(std::string(TypeParam::kName)));
    EXPECT_EQ(b.call(std::string("connect_") + TypeParam::kSuffix, kestrin_configurator::dispatcher::Json::object()),
              "ok true");
  }
}

// The device list asks a held device through its driver: no second handle is opened to
// it, and the wire carries the Ping, name and version requests as a probe's would.
TYPED_TEST(LinkStep, TheListAsksAHeldDeviceThroughItsDriver) {
  DeviceBench b;
  const auto id = TypeParam::plug(b, "sim/a");
  b.start();
  const auto first = b.list();
  ASSERT_EQ(first.size(), 1u);
  const auto probe_wire = b.bus.wire_log(id);
  ASSERT_TRUE(b.connect(first[0]));
  const auto opens = b.bus.opens(id);
  b.bus.clear_wire_log(id);
  const auto again = b.list();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].device_name, first[0].device_name);
  EXPECT_EQ(again[0].firmware_version, first[0].firmware_version);
  EXPECT_EQ(b.bus.opens(id), opens);
  EXPECT_EQ(b.bus.wire_log(id), probe_wire);
}

// A held device whose link expects a reply is listed from what its driver knows, without a
// question and without a wait; the list takes no other family's slot, so it ends while
// another command holds those.
TYPED_TEST(LinkStep, AHeldDeviceWithAReplyExpectedIsListedWithoutAQuestion) {
  DeviceBench b;
  const auto id = connect_held<TypeParam>(b);
  {
    auto held = TypeParam::slot(b).lock();
    b.bus.set_faults(id, sim::DeviceFaults::silence());
    ASSERT_FALSE((*held)->get_device_name());
    ASSERT_TRUE((*held)->link().expected());
  }
  b.bus.clear_wire_log(id);
  const auto before = b.bus.clock().now();
  // Every other family's slot is busy meanwhile.
  auto s4 = std::is_same_v<TypeParam, Fam4k> ? std::nullopt : std::optional(b.s4().lock());
  auto s3 = std::is_same_v<TypeParam, Fam3k> ? std::nullopt : std::optional(b.s3().lock());
  auto kb = std::is_same_v<TypeParam, FamKb> ? std::nullopt : std::optional(b.kb().lock());
  auto listing = std::async(std::launch::async, [&] { return b.list(); });
  ASSERT_EQ(listing.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the list waits on a slot";
  const auto listed = listing.get();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].device_name, TypeParam::kName);
  EXPECT_FALSE(listed[0].firmware_version.empty());
  EXPECT_TRUE(b.bus.wire_log(id).empty());
  EXPECT_EQ(b.bus.clock().now(), before);
}

// A held device whose first question after connecting (the name, as the page asks) got no
// answer is listed with the name and version its connect learned, without a question while
// that reply is expected: connected by the family's connect (its own scan asked them) or by
// the listed entry. Before, its driver knew neither, and the list showed both empty.
TYPED_TEST(LinkStep, AHeldDeviceNeverAnsweredIsListedWithWhatItsConnectLearned) {
  for (const bool by_family : {true, false}) {
    SCOPED_TRACE(by_family ? "family connect" : "connect_device");
    DeviceBench b;
    const auto [id, entry] = plug_listed<TypeParam>(b);
    ASSERT_FALSE(entry.firmware_version.empty());
    connect_by<TypeParam>(b, by_family, entry);
    {
      auto held = TypeParam::slot(b).lock();
      b.bus.set_faults(id, sim::DeviceFaults::silence());
      ASSERT_FALSE((*held)->get_device_name());
      ASSERT_TRUE((*held)->link().expected());
    }
    b.bus.set_faults(id, {});
    b.bus.clear_wire_log(id);
    const auto listed = b.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].device_name, entry.device_name);
    EXPECT_EQ(listed[0].device_name, TypeParam::kName);
    EXPECT_EQ(listed[0].firmware_version, entry.firmware_version);
    EXPECT_TRUE(b.bus.wire_log(id).empty());
  }
}

// A held device unplugged and plugged in again on the same path: the driver's handle is
// dead, so a probe asks the device, and the list and the family's connect find it. Held
// again by that connection, the device is asked through its new driver: the next list
// opens no handle to it.
TYPED_TEST(LinkStep, AHeldDevicePluggedInAgainIsProbed) {
  DeviceBench b;
  const auto id = TypeParam::plug(b, "sim/a");
  b.start();
  ASSERT_TRUE(b.connect(b.list().at(0)));
  b.bus.unplug(id);
  b.bus.replug(id);
  const auto opens = b.bus.opens(id);
  EXPECT_EQ(b.list().size(), 1u);
  EXPECT_EQ(b.bus.opens(id), opens + 1);
  ASSERT_EQ(b.call(std::string("connect_") + TypeParam::kSuffix, kestrin_configurator::dispatcher::Json::object()),
            "ok true");
  const auto held_opens = b.bus.opens(id);
  EXPECT_EQ(b.list().size(), 1u);
  EXPECT_EQ(b.bus.opens(id), held_opens);
  auto held = TypeParam::slot(b).lock();
  ASSERT_EQ(outcome((*held)->get_device_name()), "ok");
  EXPECT_EQ((*held)->name, TypeParam::kName);
}

// A late answer to the list's Ping of a held device (after the ping's 1 s, within the
// lifetime) is its driver's to wait for: the list still lists the device, the requests
// after it get their own answers, and a save the device refuses fails.
TYPED_TEST(LinkStep, ALateAnswerToTheListsPingShiftsNothing) {
  DeviceBench b;
  const auto id = connect_held<TypeParam>(b);
  b.bus.set_faults(id, sim::DeviceFaults::delayed(milliseconds(1500)));
  EXPECT_EQ(b.list().size(), 1u);
  b.bus.set_faults(id, {});
  for (int i = 0; i < 3; ++i) {
    auto held = TypeParam::slot(b).lock();
    (*held)->name.reset();
    ASSERT_EQ(outcome((*held)->get_device_name()), "ok") << i;
    EXPECT_EQ((*held)->name, TypeParam::kName) << i;
  }
  set_reply(b.bus.firmware(id), 104, 2);
  auto held = TypeParam::slot(b).lock();
  EXPECT_EQ(outcome((*held)->save_key_config()), "unexcepted_response, packet_id: 2");
}

// A reply that the replaced connection still awaited reaches the new connection's handle
// too: the new connection, at the same path, waits it out before its first request, after
// connect_device or the family's connect, which gets its own answer.
TYPED_TEST(LinkStep, AReconnectStartsInStep) {
  for (const bool by_family : {false, true}) {
    SCOPED_TRACE(by_family ? "family connect" : "connect_device");
    DeviceBench b;
    const auto [id, entry] = plug_listed<TypeParam>(b);
    ASSERT_TRUE(b.connect(entry));
    b.bus.set_faults(id, sim::DeviceFaults::delayed(kLate));
    {
      auto held = TypeParam::slot(b).lock();
      ASSERT_FALSE((*held)->get_firmware_version());  // its answer, the version, comes late
    }
    b.bus.set_faults(id, {});
    const auto opens = b.bus.opens(id);
    connect_by<TypeParam>(b, by_family, entry);
    // A new driver over a handle of its own (the replaced one's is closed), which knows the
    // name its connect learned and waits out the reply the replaced one still expects.
    EXPECT_GT(b.bus.opens(id), opens);
    EXPECT_EQ(b.bus.open_handles(id), 1u);
    auto held = TypeParam::slot(b).lock();
    EXPECT_EQ((*held)->name, TypeParam::kName);
    EXPECT_TRUE((*held)->link().expected());
    (*held)->name.reset();
    (*held)->version.reset();
    ASSERT_EQ(outcome((*held)->get_device_name()), "ok");
    EXPECT_EQ((*held)->name, TypeParam::kName);
    ASSERT_EQ(outcome((*held)->get_firmware_version()), "ok");
    EXPECT_EQ((*held)->version, entry.firmware_version);
  }
}

// A device that answered slowly, unplugged and plugged in again while its old handle is
// still open, comes back at another node: the connection to it starts in step, and every
// request gets its own answer. Before, the new connection took over a count of Pings whose
// answers could never reach its handle, and stayed dead.
TYPED_TEST(LinkStep, AReconnectAfterASlowReplyAndAReplugIsInStep) {
  DeviceBench b;
  b.use_simulated_time();
  const auto id = TypeParam::plug_at_node(b, "sim/a");
  b.start();
  ASSERT_TRUE(b.connect(b.list().at(0)));
  b.bus.set_faults(id, sim::DeviceFaults::delayed(kLate));
  for (int i = 0; i < 2; ++i) {
    auto held = TypeParam::slot(b).lock();
    EXPECT_FALSE((*held)->get_status()) << i;
  }
  b.bus.set_faults(id, {});
  b.bus.unplug(id);
  b.bus.replug(id);
  ASSERT_EQ(b.call("refresh_devices", kestrin_configurator::dispatcher::Json::object()), "ok true");
  const auto listed = b.list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].path.bytes, b.bus.record(id).path);
  EXPECT_NE(b.bus.record(id).path, "sim/a");
  ASSERT_TRUE(b.connect(listed[0]));
  for (int i = 0; i < 5; ++i) {
    auto held = TypeParam::slot(b).lock();
    (*held)->name.reset();
    ASSERT_EQ(outcome((*held)->get_device_name()), "ok") << i;
    EXPECT_EQ((*held)->name, TypeParam::kName) << i;
  }
  EXPECT_EQ(b.list().size(), 1u);
}

}  // namespace devices_link_test
