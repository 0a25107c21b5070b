#pragma once
// One simulated keypad on a bus of its own, for driver tests.
//
//   sim::Testbed bed(sim::KeypadKind::FourKey);
//   kestrin4k::kestrin::Kestrin<sim::HandleDevice> k(bed.open());
//   bed.fw->set_reply(16, {1, {1, 0, 1, 1}});
//   bed.wire();   // the output reports the keypad received

#include <memory>
#include <vector>

#include "sim/bus.hpp"
#include "sim/handle_device.hpp"
#include "sim/keypad.hpp"

namespace sim {

struct Testbed {
  /// `time_scale`: the bus clock (0.002 turns the 5 s reply limit into 10 ms).
  explicit Testbed(KeypadKind kind, std::vector<std::uint8_t> factory_key = {},
                   std::vector<std::uint8_t> factory_light = {}, double time_scale = 0.002)
      : fw(std::make_shared<KeypadFirmware>(kind, std::move(factory_key), std::move(factory_light))) {
    bus.set_time_scale(time_scale);
    id =
        bus.plug(kind == KeypadKind::FourKey ? keypad_4k_record("sim/keypad-0") : keypad_3k_record("sim/keypad-0"), fw);
  }

  HandleDevice open() { return HandleDevice(std::move(bus.open_path("sim/keypad-0")).value()); }
  std::vector<OutputReport> wire() const { return bus.wire_log(id); }

  Bus bus;
  std::shared_ptr<KeypadFirmware> fw;
  DeviceId id = 0;
};

}  // namespace sim
