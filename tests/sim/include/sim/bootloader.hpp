#pragma once
// A simulated 4-key keypad in bootloader mode (vendor 0x5D3E, product 0xFE08): it takes a
// firmware image through the bootloader report protocol.
//
//   auto fw = std::make_shared<sim::KeypadBootloaderFirmware>();
//   bus.plug(sim::keypad_bootloader_record("sim/iap-0"), fw);
//   ... upload ...
//   fw->image();          // the bytes programmed since the last Erase
//   fw->ends();           // End reports received
//
// Report from the host: [0] report id, [1] command, [2] length n (0 to 60), [3-4] offset
// (little-endian), [5..] n data bytes. Erase, Program and Verify are answered with one input
// report whose first two bytes are the status (0, 0 = accepted); End is not answered.
// Program writes the data at the offset (a chunk before any Erase, or one longer than 60
// bytes, is rejected); Verify compares the data with what was programmed there and rejects
// a difference.
//
// Fault knobs: reject the n-th report of a command (status 0x01, 0x00), or keep silent on it
// (no status is ever sent for it). A device that leaves the bus, answers late or is silent
// for everything is the bus's DeviceFaults.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/firmware.hpp"
#include "sim/keyboard_bootloader.hpp"  // the bootloader identities

namespace sim {

class KeypadBootloaderFirmware : public Firmware {
public:
  enum class Command : std::uint8_t { Program = 0x80, Erase = 0x81, Verify = 0x82, End = 0x83 };

  /// Faults of one command: the `at`-th report of `command` from now on (1 = the next).
  struct Fault {
    Command command;
    std::size_t at = 1;
  };

  void on_output(const OutputReport& report) override;
  std::optional<InputReport> poll_input() override;

  /// The next such report is answered with a non-zero status.
  void reject(Fault fault);
  /// The next such report gets no answer.
  void keep_silent(Fault fault);
  void clear_faults();

  /// The image bytes programmed since the last Erase.
  std::vector<std::uint8_t> image() const;
  std::size_t erases() const;
  std::size_t ends() const;
  /// Verify reports that matched the programmed bytes.
  std::size_t verified_chunks() const;
  /// Statuses queued but not yet read by the host.
  std::size_t pending_replies() const;

private:
  bool hit(std::vector<Fault>& faults, Command command);
  void answer(Command command, bool accepted);

  mutable std::mutex mutex_;
  std::vector<std::uint8_t> image_;
  bool erased_ = false;
  std::size_t erases_ = 0;
  std::size_t ends_ = 0;
  std::size_t verified_ = 0;
  std::vector<Fault> rejects_;
  std::vector<Fault> silences_;
  std::deque<InputReport> replies_;
};

}  // namespace sim
