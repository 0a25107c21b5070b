#pragma once
// The device side of a simulated HID link.
//
// A firmware model receives the host's output reports and queues the input reports it
// sends back. The simulated bus (sim/bus.hpp) wraps a model in a device with a path,
// identity and fault knobs, and hands every open handle its own copy of each input report.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

namespace sim {

/// A 65-byte output report as the host writes it: report id (0) first.
using OutputReport = std::array<std::uint8_t, 65>;
/// A 64-byte input report as the device sends it.
using InputReport = std::array<std::uint8_t, 64>;

class Firmware {
public:
  virtual ~Firmware() = default;

  /// One output report written by the host.
  virtual void on_output(const OutputReport& report) = 0;

  /// The next input report the device sends now, if one is ready. A model that holds back
  /// the further reports of a reply until they are acknowledged returns nothing meanwhile.
  virtual std::optional<InputReport> poll_input() = 0;
};

}  // namespace sim
