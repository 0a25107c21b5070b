#pragma once
// HidDevice: the application's HID transport, one opened HID device behind the
// transport interface that every driver is generic over.
//
//   auto handle = bus.open_path(record.path);
//   if (!handle) ...;
//   kestrin4k::kestrin::Kestrin<HidDevice> driver(HidDevice(std::move(*handle)));
//
// Each operation makes exactly one call on the handle (clear_buffer several) and never
// retries. Every failure of the handle becomes Error::disconnect(); the handle's own
// text is dropped. Successful counts pass through unchanged, short ones included: the
// drivers judge them. The handle starts in blocking mode and only clear_buffer changes
// it, restoring blocking mode before it succeeds. Destroying the HidDevice closes the
// handle. Used by one thread at a time (its driver's slot serialises it).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "hid/bus.hpp"
#include "kestrin/device.hpp"

namespace kestrin_configurator::device {

class HidDevice final : public kestrin::device::Device {
public:
  /// Wraps a freshly opened handle; no I/O. The handle must not be null. `path`: the
  /// enumeration path it was opened by (empty when it was opened by its ids).
  explicit HidDevice(std::unique_ptr<hid::Handle> handle, std::string path = {});

  HidDevice(HidDevice&&) = default;
  HidDevice& operator=(HidDevice&&) = default;

  /// One output report: data[0] is the report id. An empty buffer is refused.
  kestrin::Result<std::size_t, kestrin::error::Error> write(std::span<const std::uint8_t> data) override;
  /// One input report, waiting without limit.
  kestrin::Result<std::size_t, kestrin::error::Error> read(std::span<std::uint8_t> buf) override;
  /// One input report, waiting at most `timeout_ms` (negative: no limit); 0 when none came.
  kestrin::Result<std::size_t, kestrin::error::Error> read_timeout(std::span<std::uint8_t> buf,
                                                                   std::int32_t timeout_ms) override;
  /// Discards every queued input report: non-blocking mode, 64-byte reads until one
  /// returns 0 or fails (that failure is not reported), blocking mode again. Only a
  /// failure to switch the mode fails; when the first switch fails nothing is read.
  kestrin::Result<void, kestrin::error::Error> clear_buffer() override;

  /// The enumeration path the handle was opened by; empty when unknown.
  const std::string& path() const noexcept { return path_; }
  /// True once a write or read of the handle has failed: the device it was opened to has
  /// gone (a device plugged in again is another one). A read that times out is no failure.
  bool failed() const noexcept { return failed_; }

  /// The size of the scratch buffer clear_buffer reads into.
  static constexpr std::size_t kDrainReportSize = 64;

private:
  kestrin::Result<std::size_t, kestrin::error::Error> failure();

  std::unique_ptr<hid::Handle> handle_;
  std::string path_;
  bool failed_ = false;
};

static_assert(kestrin::device::DeviceLike<HidDevice>);

}  // namespace kestrin_configurator::device
