// Every answer its own request's, for the drivers of all three families: the Ping's answer
// is known by its whole header, a resync that gets no answer gives up and the link comes
// back, a reply that its request does not accept puts the link out of step, the device
// list asks a held device through its own driver, and a new connection continues the link
// of the one it replaces.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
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
  static auto& slot(DeviceBench& b) { return b.s4(); }
};

struct Fam3k {
  template <typename D>
  using Driver = kestrin3k::kestrin::Kestrin<D>;
  static constexpr const char* kSuffix = "3k";
  static constexpr const char* kName = "Kestrin SE v2";
  static constexpr const char* kTarget = "kestrin3k::kestrin";
  static sim::DeviceId plug(DeviceBench& b, const std::string& path) { return b.plug_3k(path); }
  static auto& slot(DeviceBench& b) { return b.s3(); }
};

struct FamKb {
  template <typename D>
  using Driver = tallowmir::tallowmir::Tallowmir<D>;
  static constexpr const char* kSuffix = "kb";
  static constexpr const char* kName = "Zendra";
  static constexpr const char* kTarget = "tallowmir::tallowmir";
  static sim::DeviceId plug(DeviceBench& b, const std::string& path) { return b.plug_kb(path, ""); }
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

// A late continuation report that begins with 03 05 comes ahead of the Ping's own answer:
// only 03 00 00 is that answer, and the name request after it gets its own reply.
TYPED_TEST(LinkStep, APingsAnswerIsKnownByItsWholeHeader) {
  DeviceBench b;
  typename TypeParam::template Driver<support::MemoryDevice> d{support::MemoryDevice{}};
  ASSERT_FALSE(d.get_device_name());  // nothing came: out of step
  d.device.clear_outputs();
  d.device.set_responder([](std::span<const std::uint8_t> w, support::MemoryDevice& dev) {
    if (w[1] == 3) {
      dev.push_input(in({3, 5}, 0x41));
      dev.push_input(in({3, 0, 0}));
    } else if (w[1] == 8) {
      dev.push_input(in({1, 0, 3, 'o', 'w', 'n'}));
    }
  });
  ASSERT_EQ(outcome(d.get_device_name()), "ok");
  EXPECT_EQ(d.name, "own");
  EXPECT_THAT(d.device.outputs(), ::testing::ElementsAre(out({0, 3}), out({0, 8})));
}

// A reply whose id the request does not accept (a Ping's answer to a name request) fails
// the request as before, and the next request first brings the link back in step.
TYPED_TEST(LinkStep, AReplyItsRequestDoesNotAcceptPutsTheLinkOutOfStep) {
  DeviceBench b;
  typename TypeParam::template Driver<support::MemoryDevice> d{support::MemoryDevice{}};
  d.device.push_input(in({3, 0, 0}));
  EXPECT_EQ(outcome(d.get_device_name()), "unexcepted_response, packet_id: 3");
  d.device.clear_outputs();
  d.device.set_responder([](std::span<const std::uint8_t> w, support::MemoryDevice& dev) {
    if (w[1] == 3) dev.push_input(in({3, 0, 0}));
    if (w[1] == 7) dev.push_input(in({1, 0, 5, '0', '.', '2', '.', '0'}));
  });
  ASSERT_EQ(outcome(d.get_firmware_version()), "ok");
  EXPECT_EQ(d.version, "0.2.0");
  EXPECT_THAT(d.device.outputs(), ::testing::ElementsAre(out({0, 3}), out({0, 7})));

  // A refusal (Bad) is the request's own answer: the link stays in step.
  d.device.clear_outputs();
  d.device.set_responder([](std::span<const std::uint8_t>, support::MemoryDevice& dev) { dev.push_input(in({2})); });
  EXPECT_FALSE(d.reset_device());
  ASSERT_FALSE(d.reset_device());
  EXPECT_THAT(d.device.outputs(), ::testing::ElementsAre(out({0, 15}), out({0, 15})));
}

// A device that stops answering (silent), or whose answers come late, while a driver holds
// it: each resync gives up within its limit and says so in the log, and once the device
// answers again the second request at the latest, and every one after it, gets its own
// answer, without a new connect; a device list between them lists the device.
TYPED_TEST(LinkStep, TheLinkComesBackOnceTheDeviceAnswersAgain) {
  for (const bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "silent" : "late");
    DeviceBench b;
    const auto id = TypeParam::plug(b, "sim/a");
    b.start();
    ASSERT_TRUE(b.connect(b.list().at(0)));
    b.bus.set_faults(id, silent ? sim::DeviceFaults::silence() : sim::DeviceFaults::late_by(milliseconds(400)));
    for (int i = 0; i < 3; ++i) {
      auto held = TypeParam::slot(b).lock();
      EXPECT_FALSE((*held)->get_device_name()) << i;
    }
    b.bus.set_faults(id, {});
    // A device heard from again after it went silent may miss this one list.
    const auto listed = b.list();
    if (!silent) {
      EXPECT_EQ(listed.size(), 1u);
    }
    std::vector<std::string> results;
    for (int i = 0; i < 6; ++i) {
      auto held = TypeParam::slot(b).lock();
      (*held)->name.reset();
      auto r = (*held)->get_device_name();
      results.push_back(r ? (*held)->name.value_or("") : r.error().to_string());
    }
    for (std::size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], TypeParam::kName) << i;
    const auto lines = b.log_lines();
    EXPECT_THAT(lines, ::testing::Contains(::testing::HasSubstr(
                           "WARN " + std::string(TypeParam::kTarget) +
                           " link not back in step: sent Ping (03 00 00) and waited 5000 ms for the answers (03 00 "
                           "00) to 1 unanswered Ping(s)")));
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

// A late answer to the list's Ping of a held device is its driver's to account for: the
// requests after it get their own answers, and a save the device refuses fails.
TYPED_TEST(LinkStep, ALateAnswerToTheListsPingShiftsNothing) {
  DeviceBench b;
  const auto id = TypeParam::plug(b, "sim/a");
  b.start();
  ASSERT_TRUE(b.connect(b.list().at(0)));
  b.bus.set_faults(id, sim::DeviceFaults::late_by(milliseconds(50)));
  EXPECT_TRUE(b.list().empty());
  b.bus.set_faults(id, {});
  for (int i = 0; i < 3; ++i) {
    auto held = TypeParam::slot(b).lock();
    (*held)->name.reset();
    ASSERT_EQ(outcome((*held)->get_device_name()), "ok") << i;
    EXPECT_EQ((*held)->name, TypeParam::kName) << i;
  }
  auto fw = b.bus.firmware(id);
  if (auto* keypad = dynamic_cast<sim::KeypadFirmware*>(fw.get())) keypad->set_reply(104, {2, {}});
  if (auto* keyboard = dynamic_cast<sim::KeyboardFirmware*>(fw.get())) keyboard->set_reply(104, {2, {}});
  auto held = TypeParam::slot(b).lock();
  EXPECT_EQ(outcome((*held)->save_key_config()), "unexcepted_response, packet_id: 2");
}

// A reply that the replaced connection still awaited reaches the new connection's handle
// too: the new connection's first request, after connect_device or the family's connect,
// gets its own answer.
TYPED_TEST(LinkStep, AReconnectStartsInStep) {
  for (const bool by_family : {false, true}) {
    SCOPED_TRACE(by_family ? "family connect" : "connect_device");
    DeviceBench b;
    const auto id = TypeParam::plug(b, "sim/a");
    b.start();
    const auto entry = b.list().at(0);
    ASSERT_TRUE(b.connect(entry));
    b.bus.set_faults(id, sim::DeviceFaults::late_by(milliseconds(0)));
    {
      auto held = TypeParam::slot(b).lock();
      ASSERT_FALSE((*held)->get_firmware_version());  // its answer, the version, comes late
    }
    b.bus.set_faults(id, {});
    if (by_family) {
      ASSERT_EQ(b.call(std::string("connect_") + TypeParam::kSuffix, kestrin_configurator::dispatcher::Json::object()),
                "ok true");
    } else {
      ASSERT_TRUE(b.connect(entry));
    }
    auto held = TypeParam::slot(b).lock();
    ASSERT_FALSE((*held)->name.has_value());  // a new driver
    ASSERT_EQ(outcome((*held)->get_device_name()), "ok");
    EXPECT_EQ((*held)->name, TypeParam::kName);
    ASSERT_EQ(outcome((*held)->get_firmware_version()), "ok");
    EXPECT_EQ((*held)->version, entry.firmware_version);
  }
}

}  // namespace devices_link_test
