#pragma once
// kestrin_configurator::error::Error: the error of every fallible command, and
// to_ipc_error, the JSON object with which the page's call is then rejected.
//
//   to_ipc_error(kestrin::error::Error::invalid_packet())  -> {"type":"kestrin","data":"invalid_packet"}
//   to_ipc_error(hid_iap::error::NoFirmwareData{})         -> {"type":"iap","data":"no_firmware_data"}
//   to_ipc_error(Error::device_disconnected())             -> {"type":"device_disconnected"}
//
// `type` always comes first; `data` (the display text of the carried error) is present
// only for Iap, Kestrin, Network and Io.

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "hid_iap/error.hpp"
#include "kestrin/error.hpp"

namespace kestrin_configurator::error {

/// A failure of the firmware upload.
struct Iap {
  hid_iap::error::Error error;
};
/// A failure of a device operation or of the transport.
struct Kestrin {
  kestrin::error::Error error;
};
/// The HTTP client's failure, with its own one-line description.
struct Network {
  std::string message;
};
/// An operating-system input/output error, with the system's description.
struct Io {
  std::string message;
};
/// No device of the wanted kind could be found or opened.
struct DeviceNotFound {};
/// The addressed device slot holds no device.
struct DeviceDisconnected {};

class Error {
public:
  using Variant = std::variant<Iap, Kestrin, Network, Io, DeviceNotFound, DeviceDisconnected>;

  /// A default error (needed by Result<void, Error>) is DeviceDisconnected.
  Error() : v_(DeviceDisconnected{}) {}
  Error(Iap e) : v_(std::move(e)) {}
  Error(Kestrin e) : v_(std::move(e)) {}
  Error(Network e) : v_(std::move(e)) {}
  Error(Io e) : v_(std::move(e)) {}
  Error(DeviceNotFound e) : v_(e) {}
  Error(DeviceDisconnected e) : v_(e) {}
  /// Every protocol error is a Kestrin error, every upload error an Iap error.
  Error(kestrin::error::Error e) : v_(Kestrin{std::move(e)}) {}
  Error(hid_iap::error::Error e) : v_(Iap{std::move(e)}) {}

  static Error device_not_found() { return Error(DeviceNotFound{}); }
  static Error device_disconnected() { return Error(DeviceDisconnected{}); }
  static Error network(std::string message) { return Error(Network{std::move(message)}); }
  static Error io(std::string message) { return Error(Io{std::move(message)}); }

  const Variant& variant() const noexcept { return v_; }
  template <typename T>
  bool is() const noexcept {
    return std::holds_alternative<T>(v_);
  }

  /// The tag the page sees: "iap", "kestrin", "network", "io", "device_not_found",
  /// "device_disconnected".
  std::string_view tag() const noexcept;
  /// The display text of the carried error; empty for the two variants without one.
  std::string data() const;

private:
  Variant v_;
};

/// The error object of a rejected call: {"type": TAG} or {"type": TAG, "data": TEXT}.
nlohmann::ordered_json to_ipc_error(Error error);

}  // namespace kestrin_configurator::error
