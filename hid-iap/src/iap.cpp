#include "hid_iap/iap.hpp"

#include <algorithm>
#include <string>

namespace hid_iap::iap {
namespace {

using error::Error;

Error hid_error(std::string text) { return Error(error::Hid{std::move(text)}); }

}  // namespace

bool is_valid_image(std::span<const std::uint8_t> image) {
  if (image.size() < kMinImageLength || image.size() > kMaxImageLength) return false;
  return std::equal(kImageMark.begin(), kImageMark.end(), image.begin() + kImageMarkOffset);
}

Report build_report(Command command, std::uint16_t offset, std::span<const std::uint8_t> data) {
  Report r{};
  const std::size_t n = std::min(data.size(), kChunkLength);
  r[1] = static_cast<std::uint8_t>(command);
  r[2] = static_cast<std::uint8_t>(n);
  r[3] = static_cast<std::uint8_t>(offset & 0xFF);
  r[4] = static_cast<std::uint8_t>(offset >> 8);
  std::copy_n(data.begin(), n, r.begin() + 5);
  return r;
}

Report erase_report() {
  Report r{};
  r[1] = static_cast<std::uint8_t>(Command::Erase);
  return r;
}

Report end_report() {
  Report r{};
  r[1] = static_cast<std::uint8_t>(Command::End);
  r[2] = 0x02;
  return r;
}

kestrin::Result<void, Error> IAP::exchange(const Report& report, Command command, std::chrono::milliseconds limit) {
  hid::Handle& device = *device_;
  // The status is the first two bytes of the reply; the rest of the report is ignored.
  std::array<std::uint8_t, 64> reply{};
  std::string failure;
  const auto settled = link_.settle(
      limit,
      [&](std::chrono::milliseconds wait) {
        reply.fill(0);
        return device.read_timeout(reply, ::kestrin::timing::to_ms(wait));  // an earlier command's status
      },
      [&] { (void)hid::drain(device); },  // errors ignored: a device that has gone fails the write
      [&](std::string e) { failure = std::move(e); });
  if (settled == ::kestrin::link::Settled::Failed) return kestrin::Err(hid_error(std::move(failure)));
  if (settled == ::kestrin::link::Settled::NotInStep) {
    return kestrin::Err(hid_error("the status of an earlier command may still come"));
  }

  auto written = device.write(report);
  // A handle that fails has lost its device: nothing will answer on it.
  if (!written) {
    link_.gone();
    return kestrin::Err(hid_error(written.error()));
  }
  if (command == Command::End) return kestrin::Ok{};  // answered with no status
  link_.wrote();

  reply.fill(0);
  auto n = device.read_timeout(reply, ::kestrin::timing::to_ms(limit));
  if (!n) {
    link_.gone();
    return kestrin::Err(hid_error(n.error()));
  }
  // A status that does not come in time stays expected: the next command waits it out.
  if (*n == 0) return kestrin::Err(hid_error("no status reply in time"));
  link_.answered();
  if (reply[0] != 0 || reply[1] != 0) return kestrin::Err(Error(error::CommandFailed{command}));
  return kestrin::Ok{};
}

kestrin::Result<std::size_t, Error> IAP::start_program(std::vector<std::uint8_t> image) {
  firmware_ = std::move(image);
  auto erased = exchange(erase_report(), Command::Erase, erase_limit_);
  if (!erased) {
    // Whatever phase an earlier upload was in, it cannot go on over an unerased device.
    cursor_.reset();
    done_ = 0;
    state_ = State::Idle;
    return kestrin::Err(std::move(erased).error());
  }
  cursor_ = 0;
  done_ = 0;
  state_ = State::Programming;
  return firmware_->size();
}

kestrin::Result<std::uint16_t, Error> IAP::send_chunk(Command command) {
  const std::vector<std::uint8_t>& image = *firmware_;
  const std::size_t at = *cursor_;
  const std::size_t n = std::min(kChunkLength, image.size() - at);
  const auto chunk = std::span<const std::uint8_t>(image).subspan(at, n);
  KESTRIN_TRY_VOID(exchange(build_report(command, done_, chunk), command, status_limit_));
  // The cursor moves only once the device accepted the chunk.
  cursor_ = at + n;
  done_ = static_cast<std::uint16_t>(done_ + n);
  return done_;
}

kestrin::Result<std::uint16_t, Error> IAP::program() {
  if (state_ != State::Programming) {
    return kestrin::Err(Error(error::WrongState{std::string(error::kNotProgramming)}));
  }
  if (!cursor_ || !firmware_) return kestrin::Err(Error(error::NoFirmwareData{}));
  if (*cursor_ >= firmware_->size()) {
    cursor_ = 0;
    done_ = 0;
    state_ = State::Verifying;
    return std::uint16_t{0};
  }
  return send_chunk(Command::Program);
}

kestrin::Result<std::uint16_t, Error> IAP::verify() {
  if (state_ != State::Verifying) {
    return kestrin::Err(Error(error::WrongState{std::string(error::kNotVerifying)}));
  }
  if (!cursor_ || !firmware_) return kestrin::Err(Error(error::NoFirmwareData{}));
  if (*cursor_ >= firmware_->size()) {
    state_ = State::Idle;
    KESTRIN_TRY_VOID(exchange(end_report(), Command::End, status_limit_));
    return done_;
  }
  return send_chunk(Command::Verify);
}

}  // namespace hid_iap::iap
