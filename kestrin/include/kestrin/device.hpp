#pragma once
// kestrin::device::Device: the transport interface that every driver is generic over.
//
// Drivers frame, send and read packets through these four operations and never touch HID
// themselves, so one driver runs over the application's HID transport or an in-memory one.
// Every failure of the underlying device (removed, closed, an I/O error) is reported as
// `Error::disconnect()`.
//
// Drivers are templates over a transport type (`Kestrin<D>`); `DeviceLike` names what they
// need. `Device` is the same set as a virtual interface, for code that holds a reference.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "kestrin/error.hpp"
#include "kestrin/result.hpp"

namespace kestrin::device {

class Device {
public:
  virtual ~Device() = default;

  /// Sends the bytes as one HID output report (first byte: the report id). Returns the
  /// number of bytes written.
  virtual Result<std::size_t, error::Error> write(std::span<const std::uint8_t> data) = 0;

  /// Waits without a time limit for the next input report and copies it to the start of
  /// `buf` (at most buf.size() bytes). Returns the number of bytes received.
  virtual Result<std::size_t, error::Error> read(std::span<std::uint8_t> buf) = 0;

  /// As read(), but returns 0 (not an error) when nothing arrives within `timeout_ms`
  /// milliseconds; `buf` is then untouched.
  virtual Result<std::size_t, error::Error> read_timeout(std::span<std::uint8_t> buf, std::int32_t timeout_ms) = 0;

  /// Discards every input report already waiting, without waiting for new ones.
  virtual Result<void, error::Error> clear_buffer() = 0;

protected:
  Device() = default;
  Device(const Device&) = default;
  Device(Device&&) = default;
  Device& operator=(const Device&) = default;
  Device& operator=(Device&&) = default;
};

/// A type with the four transport operations (a Device subclass or any other type).
template <typename D>
concept DeviceLike = requires(D& d, std::span<const std::uint8_t> out, std::span<std::uint8_t> in, std::int32_t ms) {
  { d.write(out) } -> std::same_as<Result<std::size_t, error::Error>>;
  { d.read(in) } -> std::same_as<Result<std::size_t, error::Error>>;
  { d.read_timeout(in, ms) } -> std::same_as<Result<std::size_t, error::Error>>;
  { d.clear_buffer() } -> std::same_as<Result<void, error::Error>>;
};

/// The path the transport was opened by, where it knows one; empty otherwise.
template <typename D>
std::string path_of(const D& d) {
  if constexpr (requires { d.path(); }) {
    return std::string(d.path());
  } else {
    return {};
  }
}

}  // namespace kestrin::device
