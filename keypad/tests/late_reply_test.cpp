// Both keypad drivers when a reply comes after its read gave up (within its lifetime, in
// simulated time): the request after it first waits for that reply and discards it, so every
// answer belongs to its own request, whatever that request is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "kestrin3k/kestrin.hpp"
#include "kestrin4k/kestrin.hpp"
#include "sim/testbed.hpp"
#include "support/test_clock.hpp"
#include "keypad_test_helpers.hpp"

namespace {

using kestrin::error::ErrorKind;
using kestrin::packet::Packet;
using std::chrono::milliseconds;

struct Late4k {
  using Driver = kestrin4k::kestrin::Kestrin<sim::HandleDevice>;
  using Keyboard = kestrin4k::cbor::Keyboard;
  using Light = kestrin4k::cbor::Light;
  static constexpr sim::KeypadKind kKind = sim::KeypadKind::FourKey;
  static constexpr bool kLoadsLight = true;
};

struct Late3k {
  using Driver = kestrin3k::kestrin::Kestrin<sim::HandleDevice>;
  using Keyboard = kestrin3k::cbor::Keyboard;
  using Light = kestrin3k::cbor::Light;
  static constexpr sim::KeypadKind kKind = sim::KeypadKind::ThreeKey;
  static constexpr bool kLoadsLight = false;
};

struct LateName {
  template <typename T>
  static std::string GetName(int) {
    return std::is_same_v<T, Late4k> ? "Kestrin4k" : "Kestrin3k";
  }
};

// 7 s after its request: after the read's 5 s limit, within the 10 s a reply may take.
constexpr milliseconds kLate{7000};

template <typename V>
std::uint16_t first_adc(const V& value) {
  if constexpr (requires { value.first; }) {
    return value.first[0].adc_value;
  } else {
    return value[0].adc_value;
  }
}

template <typename R>
std::string outcome(const R& r) {
  return r ? "ok" : r.error().to_string();
}

template <typename T>
class KeypadLateReply : public ::testing::Test {
protected:
  using Driver = typename T::Driver;
  sim::Testbed bed{T::kKind, T::Keyboard::defaults().to_cbor(), T::Light::defaults().to_cbor()};
  support::SimulatedTime<sim::Bus> time{bed.bus};
  Driver k{bed.open(), keypad_test::kFast};

  // A version request whose reply (Ok, "0.1.1") comes after the read gave up: it is on its
  // way when the next request is made.
  static void cut_short(sim::Testbed& bed, Driver& k) {
    bed.bus.set_faults(bed.id, sim::DeviceFaults::delayed(kLate));
    auto r = k.get_firmware_version();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::Disconnect);
    bed.bus.set_faults(bed.id, {});  // the late reply keeps its time
  }
};
using LateFamilies = ::testing::Types<Late4k, Late3k>;
TYPED_TEST_SUITE(KeypadLateReply, LateFamilies, LateName);

TYPED_TEST(KeypadLateReply, EveryKindOfRequestAfterALateReplyGetsItsOwnAnswer) {
  using Driver = typename TypeParam::Driver;
  using Fw = sim::KeypadFirmware;
  const std::string bad = "unexcepted_response, packet_id: 2";
  struct Case {
    const char* name;
    std::uint8_t id;
    // Sets the device's own answer apart from the late one (a refusal where only Ok
    // would pass).
    std::function<void(Fw&)> arrange;
    std::function<std::string(Driver&, Fw&)> run;
    std::string expect;
    // Whether the request goes out: a ping, whose own limit (1 s) ends before the late
    // reply comes, fails unsent.
    bool sent = true;
  };
  const auto refused = [](std::uint8_t id) { return [id](Fw& fw) { fw.set_reply(id, {2, {}}); }; };
  const auto nothing = [](Fw&) {};
  std::vector<Case> cases = {
      {"get_firmware_version", 7, [](Fw& fw) { fw.set_version("0.2.0"); },
       [](Driver& d, Fw&) { return d.get_firmware_version() ? d.version.value_or("") : "failed"; }, "0.2.0"},
      {"get_device_name", 8, [](Fw& fw) { fw.set_name("own name"); },
       [](Driver& d, Fw&) { return d.get_device_name() ? d.name.value_or("") : "failed"; }, "own name"},
      {"get_status", 16, nothing,
       [](Driver& d, Fw&) {
         auto s = d.get_status();
         if (!s) return s.error().to_string();
         return std::string(s->key ? "key " : "no key ") + (s->hall ? "hall " : "no hall ") +
                (s->enabled ? "enabled" : "disabled");
       },
       "no key hall enabled"},
      {"get_debug_value", 11, [](Fw& fw) { fw.set_live(0, {.adc_value = 2100}); },
       [](Driver& d, Fw&) {
         auto v = d.get_debug_value();
         return v ? std::to_string(first_adc(*v)) : v.error().to_string();
       },
       "2100"},
      {"load_key_config", 100, nothing,
       [](Driver& d, Fw& fw) {
         auto r = d.load_key_config();
         if (!r) return r.error().to_string();
         return d.keyboard->to_cbor() == fw.working_key_config() ? std::string("loaded") : std::string("other");
       },
       "loaded"},
      {"write and read", 101, nothing,
       [](Driver& d, Fw& fw) {
         if (auto w = d.write(Packet{101, {}}); !w) return w.error().to_string();
         auto r = d.read();
         if (!r) return r.error().to_string();
         return r->data == fw.working_light_config() ? std::string("light") : std::string("other");
       },
       "light"},
      {"ping", 3, nothing,
       [](Driver& d, Fw&) {
         auto r = d.ping();
         return r ? std::string(*r ? "true" : "false") : r.error().to_string();
       },
       "device_disconnected", false},
      {"set_key_config", 102, refused(102), [](Driver& d, Fw&) { return outcome(d.set_key_config()); }, bad},
      {"set_light_config", 103, refused(103), [](Driver& d, Fw&) { return outcome(d.set_light_config()); }, bad},
      {"save_key_config", 104, refused(104), [](Driver& d, Fw&) { return outcome(d.save_key_config()); }, bad},
      {"save_light_config", 105, refused(105), [](Driver& d, Fw&) { return outcome(d.save_light_config()); }, bad},
      {"clear_key_config", 106, refused(106), [](Driver& d, Fw&) { return outcome(d.clear_key_config()); }, bad},
      {"clear_light_config", 107, refused(107), [](Driver& d, Fw&) { return outcome(d.clear_light_config()); }, bad},
      {"clear_hall_config", 109, refused(109), [](Driver& d, Fw&) { return outcome(d.clear_hall_config()); }, bad},
      {"reset_device", 15, refused(15), [](Driver& d, Fw&) { return outcome(d.reset_device()); }, bad},
      {"calibration_key", 9, refused(9), [](Driver& d, Fw&) { return outcome(d.calibration_key()); },
       "在校准轴体时出错"},
      {"erase_firmware", 10, refused(10), [](Driver& d, Fw&) { return outcome(d.erase_firmware()); }, "数据交互时出错"},
  };
  if constexpr (TypeParam::kLoadsLight) {
    cases.push_back({"load_light_config", 101, nothing,
                     [](Driver& d, Fw& fw) {
                       auto r = d.load_light_config();
                       if (!r) return r.error().to_string();
                       return d.light->to_cbor() == fw.working_light_config() ? std::string("loaded")
                                                                              : std::string("other");
                     },
                     "loaded"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Testbed bed{TypeParam::kKind, TypeParam::Keyboard::defaults().to_cbor(),
                     TypeParam::Light::defaults().to_cbor()};
    support::SimulatedTime<sim::Bus> time{bed.bus};
    Driver k{bed.open(), keypad_test::kFast};
    k.keyboard = TypeParam::Keyboard::defaults();
    k.light = TypeParam::Light::defaults();
    const auto asked = bed.bus.clock().now();
    this->cut_short(bed, k);

    c.arrange(*bed.fw);
    bed.fw->clear_requests();
    EXPECT_EQ(c.run(k, *bed.fw), c.expect);
    if (c.sent) {
      // On the wire: the request itself, no Ping, once the late reply had come.
      EXPECT_THAT(bed.fw->request_ids(), ::testing::ElementsAre(c.id));
      EXPECT_GE(bed.bus.clock().now(), asked + kLate);
    } else {
      EXPECT_THAT(bed.fw->request_ids(), ::testing::IsEmpty());
    }
  }
}

TYPED_TEST(KeypadLateReply, ASaveIsNeitherSentOutOfStepNorDoneOnAnotherReply) {
  auto& bed = this->bed;
  auto& k = this->k;
  k.light = TypeParam::Light::defaults();
  // The upload's Ok comes late, and so does every answer while the device stays late.
  bed.bus.set_faults(bed.id, sim::DeviceFaults::delayed(kLate));
  auto set = k.set_light_config();
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().kind(), ErrorKind::Disconnect);
  bed.fw->clear_requests();
  for (int i = 0; i < 3; ++i) {
    // Each save goes out only once the reply before it has come (and is discarded); its
    // own Ok comes late again, so it fails: none answers ok on another's reply.
    const auto asked = bed.bus.clock().now();
    auto save = k.save_light_config();
    ASSERT_FALSE(save) << i;
    EXPECT_EQ(save.error().kind(), ErrorKind::Disconnect);
    EXPECT_GE(bed.bus.clock().now(), asked + keypad_test::kFast.reply_limit) << i;
  }
  EXPECT_THAT(bed.fw->request_ids(), ::testing::ElementsAre(105, 105, 105));

  // Answering in time again: the save waits for the last late Ok and discards it before it
  // goes out, so the device's refusal is what it answers.
  bed.bus.set_faults(bed.id, {});
  bed.fw->set_reply(105, {2, {}});
  auto refused = k.save_light_config();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "unexcepted_response, packet_id: 2");
  bed.fw->clear_replies();
  ASSERT_TRUE(k.save_light_config());
  EXPECT_EQ(bed.fw->stored_light_config(), bed.fw->working_light_config());
  EXPECT_THAT(bed.fw->request_ids(), ::testing::ElementsAre(105, 105, 105, 105, 105));
}

}  // namespace
