// The keyboard driver when a reply comes after its read gave up (within its lifetime, in
// simulated time): the request after it first waits for that reply and discards it, so every
// answer belongs to its own request.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "helpers.hpp"
#include "sim/bus.hpp"
#include "sim/keyboard.hpp"
#include "support/test_clock.hpp"

namespace {

using namespace tallowmir_test;
using kestrin::error::ErrorKind;
using kestrin::models::KeyState;
using kestrin::packet::Packet;
using std::chrono::milliseconds;

using SimDriver = tallowmir::tallowmir::Tallowmir<HandleDevice>;
using Fw = sim::KeyboardFirmware;

// 7 s after its request: after the read's 5 s limit, within the 10 s a reply may take.
constexpr milliseconds kLate{7000};

template <typename R>
std::string outcome(const R& r) {
  return r ? "ok" : r.error().to_string();
}

// One keyboard on a bus in simulated time, with the product's limits.
struct Bed {
  sim::Bus bus;
  support::SimulatedTime<sim::Bus> time{bus};
  std::shared_ptr<Fw> fw = std::make_shared<Fw>(tallowmir::cbor::to_cbor(tallowmir::cbor::Device{}));
  sim::DeviceId id = bus.plug(sim::keyboard_record("sim/zendra-0"), fw);
  std::unique_ptr<SimDriver> kb;

  Bed() {
    kb = std::make_unique<SimDriver>(HandleDevice(std::move(bus.open_path("sim/zendra-0")).value()));
    kb->timing().pause = nullptr;
  }

  // A version request whose reply comes after the read gave up: it is on its way when the
  // next request is made.
  void cut_short() {
    bus.set_faults(id, sim::DeviceFaults::delayed(kLate));
    auto r = kb->get_firmware_version();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::Disconnect);
    bus.set_faults(id, {});  // the late reply keeps its time
  }
};

TEST(KeyboardLateReply, EveryKindOfRequestAfterALateReplyGetsItsOwnAnswer) {
  const std::string bad = "unexcepted_response, packet_id: 2";
  struct Case {
    const char* name;
    std::vector<std::uint8_t> ids;  // the requests the operation sends
    std::function<void(Fw&)> arrange;
    std::function<std::string(SimDriver&, Fw&)> run;
    std::string expect;
  };
  const auto refused = [](std::uint8_t id) { return [id](Fw& fw) { fw.set_reply(id, {2, {}}); }; };
  const auto nothing = [](Fw&) {};
  const auto first_key = [](Fw& fw) {
    fw.set_live(0, {.adc_value = 2100, .state = 0});
    fw.set_hall(0, {.adc_min = 500});
  };
  const std::vector<Case> cases = {
      {"get_firmware_version",
       {7},
       [](Fw& fw) { fw.set_version("0.3.0"); },
       [](SimDriver& d, Fw&) { return d.get_firmware_version() ? d.version.value_or("") : "failed"; },
       "0.3.0"},
      {"get_device_name",
       {8},
       [](Fw& fw) { fw.set_name("own name"); },
       [](SimDriver& d, Fw&) { return d.get_device_name() ? d.name.value_or("") : "failed"; },
       "own name"},
      {"get_status",
       {16},
       [](Fw& fw) { fw.set_enabled(false); },
       [](SimDriver& d, Fw&) {
         auto s = d.get_status();
         if (!s) return s.error().to_string();
         return std::string(s->enabled ? "enabled" : "disabled");
       },
       "disabled"},
      {"get_keystates",
       {51, 51},
       first_key,
       [](SimDriver& d, Fw&) {
         auto s = d.get_keystates();
         if (!s) return s.error().to_string();
         return std::string((*s)[0] == KeyState::Pressed ? "pressed" : "not pressed");
       },
       "pressed"},
      {"get_key_calibrate_status",
       {52, 52},
       nothing,
       [](SimDriver& d, Fw&) {
         auto s = d.get_key_calibrate_status();
         if (!s) return s.error().to_string();
         return std::to_string(std::count(s->begin(), s->end(), true)) + " calibrated";
       },
       "64 calibrated"},
      {"get_keyvalues",
       {50, 50, 50},
       first_key,
       [](SimDriver& d, Fw&) {
         auto v = d.get_keyvalues();
         return v ? std::to_string((*v)[0]) : v.error().to_string();
       },
       "2100"},
      {"get_hall_config",
       {108, 108, 108, 108, 108, 108, 108, 108},
       first_key,
       [](SimDriver& d, Fw&) {
         auto v = d.get_hall_config();
         return v ? std::to_string((*v)[0].adc_min) : v.error().to_string();
       },
       "500"},
      {"get_debug_value_part",
       {11},
       first_key,
       [](SimDriver& d, Fw&) {
         auto v = d.get_debug_value_part(0);
         return v ? std::to_string((*v)[0].adc_value) : v.error().to_string();
       },
       "2100"},
      {"get_debug_value",
       {11, 11, 11, 11, 11, 11, 11, 11},
       first_key,
       [](SimDriver& d, Fw&) {
         auto v = d.get_debug_value();
         return v ? std::to_string((*v)[0].adc_value) : v.error().to_string();
       },
       "2100"},
      {"load_key_config",
       {100},
       nothing,
       [](SimDriver& d, Fw&) {
         d.config.reset();
         auto r = d.load_key_config();
         return r ? std::string(d.config ? "loaded" : "none") : r.error().to_string();
       },
       "loaded"},
      {"write and read",
       {16},
       nothing,
       [](SimDriver& d, Fw&) {
         if (auto w = d.write(Packet{16, {}}); !w) return w.error().to_string();
         auto r = d.read();
         if (!r) return r.error().to_string();
         return std::to_string(r->data.size()) + " status bytes";
       },
       "3 status bytes"},
      // The ping waits its own limit (1 s) for the late reply, which comes later: it fails
      // unsent.
      {"ping",
       {},
       nothing,
       [](SimDriver& d, Fw&) {
         auto r = d.ping();
         return r ? std::string(*r ? "true" : "false") : r.error().to_string();
       },
       "device_disconnected"},
      {"set_key_config",
       {102},
       refused(102),
       [](SimDriver& d, Fw&) {
         d.config = tallowmir::cbor::Device{};
         return outcome(d.set_key_config());
       },
       bad},
      {"save_key_config", {104}, refused(104), [](SimDriver& d, Fw&) { return outcome(d.save_key_config()); }, bad},
      {"clear_key_config", {106}, refused(106), [](SimDriver& d, Fw&) { return outcome(d.clear_key_config()); }, bad},
      {"clear_hall_config", {109}, refused(109), [](SimDriver& d, Fw&) { return outcome(d.clear_hall_config()); }, bad},
      {"reset_device", {15}, refused(15), [](SimDriver& d, Fw&) { return outcome(d.reset_device()); }, bad},
      {"calibration_key",
       {9},
       refused(9),
       [](SimDriver& d, Fw&) { return outcome(d.calibration_key({0})); },
       "校准轴体出错"},
      {"erase_firmware",
       {10},
       refused(10),
       [](SimDriver& d, Fw&) { return outcome(d.erase_firmware()); },
       "数据交互时出错"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bed bed;
    const auto asked = bed.bus.clock().now();
    bed.cut_short();
    c.arrange(*bed.fw);
    bed.fw->clear_requests();
    EXPECT_EQ(c.run(*bed.kb, *bed.fw), c.expect);
    // On the wire: the operation's own requests alone, no Ping, once the late reply had come.
    EXPECT_EQ(bed.fw->request_ids(), c.ids);
    if (!c.ids.empty()) {
      EXPECT_GE(bed.bus.clock().now(), asked + kLate);
    }
  }
}

TEST(KeyboardLateReply, LivePollsAfterALateReplyReadTheirOwnPages) {
  // A poll whose answer comes late is followed by polls that read their own pages; the first
  // of them waits for the late answer, and no Ping goes out.
  Bed bed;
  bed.fw->set_live(0, {.state = 0});
  bed.cut_short();
  bed.fw->clear_requests();
  for (int poll = 0; poll < 3; ++poll) {
    auto s = bed.kb->get_keystates();
    ASSERT_TRUE(s) << poll << ": " << s.error().to_string();
    EXPECT_EQ((*s)[0], KeyState::Pressed);
    EXPECT_EQ((*s)[32], KeyState::Released);
  }
  EXPECT_EQ(bed.fw->request_ids(), (std::vector<std::uint8_t>{51, 51, 51, 51, 51, 51}));
}

}  // namespace
