/*
 * Forwards each transport call to the owned handle and reduces its failures to a disconnect error.
 * Failed reads and writes go through failure(), which also sets a flag that nothing here clears; a
 * refused empty write or a failed clear_buffer reports the same error but leaves the flag as it
 * was.
 */
#include "device/hid_device.hpp"

#include <array>
#include <utility>

#include "kestrin/fatal.hpp"

namespace kestrin_configurator::device {

using kestrin::Err;
using kestrin::error::Error;

HidDevice::HidDevice(std::unique_ptr<hid::Handle> handle, std::string path)
    : handle_(std::move(handle)), path_(std::move(path)) {
  // Checks the member, since the parameter has been moved from by now and is null.
  KESTRIN_ASSERT(handle_ != nullptr);
}

kestrin::Result<std::size_t, Error> HidDevice::write(std::span<const std::uint8_t> data) {
  // Without even a report id there is nothing to send.
  if (data.empty()) return Err(Error::disconnect());
  auto n = handle_->write(data);
  if (!n) return failure();
  return *n;
}

kestrin::Result<std::size_t, Error> HidDevice::read(std::span<std::uint8_t> buf) {
  auto n = handle_->read(buf);
  if (!n) return failure();
  return *n;
}

kestrin::Result<std::size_t, Error> HidDevice::read_timeout(std::span<std::uint8_t> buf, std::int32_t timeout_ms) {
  auto n = handle_->read_timeout(buf, timeout_ms);
  if (!n) return failure();
  return *n;
}

kestrin::Result<std::size_t, Error> HidDevice::failure() {
  failed_ = true;
  return Err(Error::disconnect());
}

kestrin::Result<void, Error> HidDevice::clear_buffer() {
  if (!hid::drain(*handle_)) return Err(Error::disconnect());
  return kestrin::Ok{};
}

}  // namespace kestrin_configurator::device
