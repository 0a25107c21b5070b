#pragma once
// The faults of a simulated device by name, as the harness's `fault` control and the link
// explorer set them. Each replaces every earlier fault of the device:
//
//   sim::set_fault(bus, id, {sim::FaultMode::Late, std::chrono::milliseconds(400)});
//   sim::set_fault(bus, id, {sim::FaultMode::None});
//
//   silent      the device takes every report and answers nothing
//   disconnect  the `at`-th report from now on (1: the next) fails and the device leaves
//   bad_id      replies carry the id 255, no packet id (keypads and keyboard)
//   reject      replies carry the device's Bad, 2; a keypad bootloader refuses its next Erase
//   late        each reply comes `ms` after its request, whatever the host does
//   overdue     each reply comes only with the host's next report after a read gave up on it
//   none        no fault; replies already on their way keep their time

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

#include "sim/bus.hpp"

namespace sim {

enum class FaultMode { None, Silent, Disconnect, BadId, Reject, Late, Overdue };

struct Fault {
  FaultMode mode = FaultMode::None;
  std::chrono::milliseconds ms{0};  ///< late: the delay of each reply
  std::size_t at = 1;               ///< disconnect: the report that fails
};

/// The mode of a fault's name (`silent`, `late`, ...), if it is one.
std::optional<FaultMode> fault_mode(std::string_view name);

/// Sets the device's fault; false, changing nothing, when its firmware does not simulate it.
bool set_fault(Bus& bus, DeviceId id, const Fault& fault);

}  // namespace sim
