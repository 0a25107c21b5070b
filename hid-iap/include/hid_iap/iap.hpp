#pragma once
// hid_iap::iap::IAP: the connection to one keypad in bootloader mode and the state of
// the firmware upload to it.
//
//   auto handle = bus.open_path(record.path);          // an opened bootloader device
//   hid_iap::iap::IAP iap = hid_iap::iap::IAP::new_(std::move(*handle));
//   iap.state();                                       // State::Idle, no image yet

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "hid/bus.hpp"
#include "hid_iap/error.hpp"

namespace hid_iap::iap {

/// The phase of an upload.
enum class State : std::uint8_t {
  Idle = 0,
  Programming = 1,
  Verifying = 2,
};

class IAP {
public:
  /// A new connection over an opened device: no image, no cursor, nothing done, Idle.
  explicit IAP(std::unique_ptr<hid::Handle> device) : device_(std::move(device)) {}
  /// Same as the constructor (the connection's `new`).
  static IAP new_(std::unique_ptr<hid::Handle> device) { return IAP(std::move(device)); }

  IAP(IAP&&) noexcept = default;
  IAP& operator=(IAP&&) noexcept = default;

  State state() const noexcept { return state_; }
  /// Bytes acknowledged in the current phase; the offset of the next chunk.
  std::uint16_t done() const noexcept { return done_; }
  const std::optional<std::vector<std::uint8_t>>& firmware() const noexcept { return firmware_; }
  /// The offset in the image of the part not yet sent in this phase; none before an upload.
  std::optional<std::size_t> cursor() const noexcept { return cursor_; }
  hid::Handle& device() noexcept { return *device_; }

private:
  std::optional<std::vector<std::uint8_t>> firmware_;
  std::unique_ptr<hid::Handle> device_;
  std::optional<std::size_t> cursor_;
  std::uint16_t done_ = 0;
  State state_ = State::Idle;
};

}  // namespace hid_iap::iap
