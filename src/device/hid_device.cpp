#include "device/hid_device.hpp"

#include <array>
#include <utility>

#include "kestrin/fatal.hpp"

namespace kestrin_configurator::device {

using kestrin::Err;
using kestrin::error::Error;

HidDevice::HidDevice(std::unique_ptr<hid::Handle> handle) : handle_(std::move(handle)) {
  KESTRIN_ASSERT(handle_ != nullptr);
}

kestrin::Result<std::size_t, Error> HidDevice::write(std::span<const std::uint8_t> data) {
  // Without even a report id there is nothing to send.
  if (data.empty()) return Err(Error::disconnect());
  auto n = handle_->write(data);
  if (!n) return Err(Error::disconnect());
  return *n;
}

kestrin::Result<std::size_t, Error> HidDevice::read(std::span<std::uint8_t> buf) {
  auto n = handle_->read(buf);
  if (!n) return Err(Error::disconnect());
  return *n;
}

kestrin::Result<std::size_t, Error> HidDevice::read_timeout(std::span<std::uint8_t> buf,
                                                           std::int32_t timeout_ms) {
  auto n = handle_->read_timeout(buf, timeout_ms);
  if (!n) return Err(Error::disconnect());
  return *n;
}

kestrin::Result<void, Error> HidDevice::clear_buffer() {
  if (!handle_->set_nonblocking(true)) return Err(Error::disconnect());
  std::array<std::uint8_t, kDrainReportSize> scratch{};
  // A device sends at most one report a millisecond, which this loop outpaces, so it
  // ends; a failed read (an unplugged device) ends it too and is left to the next call.
  for (;;) {
    auto n = handle_->read(scratch);
    if (!n || *n == 0) break;
  }
  if (!handle_->set_nonblocking(false)) return Err(Error::disconnect());
  return kestrin::Ok{};
}

}  // namespace kestrin_configurator::device
