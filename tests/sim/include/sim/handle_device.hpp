#pragma once
// sim::HandleDevice: a kestrin::device::Device over an opened hid::Handle, for driver tests
// that run against the simulated bus without the application's transport. Every failure
// of the handle is Disconnect; clear_buffer drains the queued reports in non-blocking mode.
//
//   sim::HandleDevice dev(std::move(bus.open_path("sim/kestrin-0")).value());
//   kestrin4k::kestrin::Kestrin<sim::HandleDevice> k(std::move(dev));

#include <memory>

#include "hid/bus.hpp"
#include "kestrin/device.hpp"

namespace sim {

class HandleDevice final : public kestrin::device::Device {
public:
  explicit HandleDevice(std::unique_ptr<hid::Handle> handle) : handle_(std::move(handle)) {}
  HandleDevice(HandleDevice&&) = default;
  HandleDevice& operator=(HandleDevice&&) = default;

  kestrin::Result<std::size_t, kestrin::error::Error> write(std::span<const std::uint8_t> data) override;
  kestrin::Result<std::size_t, kestrin::error::Error> read(std::span<std::uint8_t> buf) override;
  kestrin::Result<std::size_t, kestrin::error::Error> read_timeout(std::span<std::uint8_t> buf,
                                                                   std::int32_t timeout_ms) override;
  kestrin::Result<void, kestrin::error::Error> clear_buffer() override;

private:
  std::unique_ptr<hid::Handle> handle_;
};

}  // namespace sim
