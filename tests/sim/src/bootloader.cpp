/*
 * Models a bootloader that erases, programs and verifies an image held in memory, one command per
 * output report. on_output runs the command and queues its reply, and poll_input hands replies out
 * oldest first. Injected faults change only the reply, not what the command did to the image. One
 * mutex guards the state; hit and answer take no lock and rely on on_output holding it.
 */
#include "sim/bootloader.hpp"

#include <algorithm>

namespace sim {

// Each matching fault counts down, so `at` says which occurrence to hit: with 2, the first Program
// passes and the second fires. A fault fires once and is then dropped.
bool KeypadBootloaderFirmware::hit(std::vector<Fault>& faults, Command command) {
  bool fired = false;
  for (Fault& f : faults) {
    if (f.command != command || f.at == 0) continue;
    if (--f.at == 0) fired = true;
  }
  std::erase_if(faults, [](const Fault& f) { return f.at == 0; });
  return fired;
}

void KeypadBootloaderFirmware::answer(Command command, bool accepted) {
  InputReport reply{};
  if (hit(rejects_, command)) accepted = false;
  if (!accepted) reply[0] = 0x01;
  // Both fault lists are counted on each call, so a silenced command still uses up its reject.
  if (!hit(silences_, command)) replies_.push_back(reply);
}

void KeypadBootloaderFirmware::on_output(const OutputReport& report) {
  std::lock_guard lock(mutex_);
  const std::uint8_t code = report[1];
  const std::size_t n = report[2];
  const std::size_t offset = static_cast<std::size_t>(report[3]) | (static_cast<std::size_t>(report[4]) << 8);
  const auto data_begin = report.begin() + 5;
  switch (static_cast<Command>(code)) {
    case Command::Erase:
      image_.clear();
      erased_ = true;
      ++erases_;
      answer(Command::Erase, true);
      break;
    case Command::Program: {
      const bool ok = erased_ && n <= 60;
      if (ok) {
        // Gaps read as 0xFF: 60 bytes at offset 120 of an empty image make it 180 long, the first
        // 120 filled.
        if (image_.size() < offset + n) image_.resize(offset + n, 0xFF);
        std::copy_n(data_begin, n, image_.begin() + static_cast<std::ptrdiff_t>(offset));
      }
      answer(Command::Program, ok);
      break;
    }
    case Command::Verify: {
      // The size check must come before std::equal, which would otherwise read past the image.
      const bool ok = n <= 60 && offset + n <= image_.size() &&
                      std::equal(data_begin, data_begin + static_cast<std::ptrdiff_t>(n),
                                 image_.begin() + static_cast<std::ptrdiff_t>(offset));
      if (ok) ++verified_;
      answer(Command::Verify, ok);
      break;
    }
    case Command::End:
      // End queues no reply. Program is refused until the next Erase, while the image stays for
      // Verify.
      ++ends_;
      erased_ = false;
      break;
    default: {
      InputReport reply{};
      reply[0] = 0xFF;
      replies_.push_back(reply);
    }
  }
}

std::optional<InputReport> KeypadBootloaderFirmware::poll_input() {
  std::lock_guard lock(mutex_);
  if (replies_.empty()) return std::nullopt;
  InputReport r = replies_.front();
  replies_.pop_front();
  return r;
}

void KeypadBootloaderFirmware::reject(Fault fault) {
  std::lock_guard lock(mutex_);
  rejects_.push_back(fault);
}

void KeypadBootloaderFirmware::keep_silent(Fault fault) {
  std::lock_guard lock(mutex_);
  silences_.push_back(fault);
}

void KeypadBootloaderFirmware::clear_faults() {
  std::lock_guard lock(mutex_);
  rejects_.clear();
  silences_.clear();
}

std::vector<std::uint8_t> KeypadBootloaderFirmware::image() const {
  std::lock_guard lock(mutex_);
  return image_;
}
std::size_t KeypadBootloaderFirmware::erases() const {
  std::lock_guard lock(mutex_);
  return erases_;
}
std::size_t KeypadBootloaderFirmware::ends() const {
  std::lock_guard lock(mutex_);
  return ends_;
}
std::size_t KeypadBootloaderFirmware::verified_chunks() const {
  std::lock_guard lock(mutex_);
  return verified_;
}
std::size_t KeypadBootloaderFirmware::pending_replies() const {
  std::lock_guard lock(mutex_);
  return replies_.size();
}

}  // namespace sim
