/*
 * Adapts a HID handle with string errors to an interface that returns Error, turning a failed read
 * or write into Error::disconnect() and dropping the text.
 */
#include "sim/handle_device.hpp"

#include <array>

namespace sim {

namespace {

using kestrin::error::Error;

template <typename T>
kestrin::Result<T, Error> mapped(kestrin::Result<T, std::string> r) {
  if (!r) return kestrin::Err(Error::disconnect());
  return std::move(r).value();
}

}  // namespace

kestrin::Result<std::size_t, Error> HandleDevice::write(std::span<const std::uint8_t> data) {
  return mapped(handle_->write(data));
}

kestrin::Result<std::size_t, Error> HandleDevice::read(std::span<std::uint8_t> buf) {
  return mapped(handle_->read(buf));
}

kestrin::Result<std::size_t, Error> HandleDevice::read_timeout(std::span<std::uint8_t> buf, std::int32_t timeout_ms) {
  return mapped(handle_->read_timeout(buf, timeout_ms));
}

kestrin::Result<void, Error> HandleDevice::clear_buffer() {
  // Without this the read below would wait for a next report once the queue is empty, instead of
  // returning 0 and ending the loop.
  if (!handle_->set_nonblocking(true)) return kestrin::Err(Error::disconnect());
  std::array<std::uint8_t, 64> scratch{};
  for (;;) {
    auto n = handle_->read(scratch);
    if (!n || *n == 0) break;
  }
  if (!handle_->set_nonblocking(false)) return kestrin::Err(Error::disconnect());
  return kestrin::Ok{};
}

}  // namespace sim
