#pragma once
// A device that takes every report and never answers: any HID device that is no keypad,
// keyboard or bootloader of ours, or one of ours that has stopped talking.

#include "sim/firmware.hpp"

namespace sim {

class OtherFirmware final : public Firmware {
public:
  void on_output(const OutputReport&) override {}
  std::optional<InputReport> poll_input() override { return std::nullopt; }
};

}  // namespace sim
