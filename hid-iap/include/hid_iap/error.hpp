#pragma once
// hid_iap::error::Error: why a firmware upload step failed.
//
// Its display text reaches the page as the `data` of an "iap" error:
//
//   Error{CommandFailed{Command::Erase}}  ->  "command failed Erase"
//   Error{Hid{"..."}}                     ->  "device_disconnected" (the HID text is dropped)
//   Error{NoFirmwareData{}}               ->  "no_firmware_data"
//   Error{WrongState{"IAP is not in verifying state"}} -> the text itself

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

namespace hid_iap::iap {

/// The command byte of a bootloader report.
enum class Command : std::uint8_t {
  Program = 0x80,
  Erase = 0x81,
  Verify = 0x82,
  End = 0x83,
};

/// The command's debug form: "Program", "Erase", "Verify", "End".
std::string_view to_string(Command command);

}  // namespace hid_iap::iap

namespace hid_iap::error {

/// The device answered a command with a non-zero status.
struct CommandFailed {
  iap::Command command = iap::Command::Program;
  friend bool operator==(const CommandFailed&, const CommandFailed&) = default;
};
/// A write or read of the HID library failed; its own text is kept for the log only.
struct Hid {
  std::string message;
  friend bool operator==(const Hid&, const Hid&) = default;
};
/// A programming or verifying step without an image.
struct NoFirmwareData {
  friend bool operator==(const NoFirmwareData&, const NoFirmwareData&) = default;
};
/// A step called in the wrong phase; `text` is one of the two fixed texts below.
struct WrongState {
  std::string text;
  friend bool operator==(const WrongState&, const WrongState&) = default;
};

inline constexpr std::string_view kNotProgramming = "IAP is not in programming state";
inline constexpr std::string_view kNotVerifying = "IAP is not in verifying state";

class Error {
public:
  using Variant = std::variant<CommandFailed, Hid, NoFirmwareData, WrongState>;

  Error() = default;
  Error(CommandFailed e) : v_(e) {}
  Error(Hid e) : v_(std::move(e)) {}
  Error(NoFirmwareData e) : v_(e) {}
  Error(WrongState e) : v_(std::move(e)) {}

  const Variant& variant() const noexcept { return v_; }
  template <typename T>
  bool is() const noexcept {
    return std::holds_alternative<T>(v_);
  }

  /// The display text (see the top of this file).
  std::string to_string() const;

  friend bool operator==(const Error&, const Error&) = default;

private:
  Variant v_;
};

}  // namespace hid_iap::error

template <>
struct fmt::formatter<hid_iap::error::Error> : fmt::formatter<std::string_view> {
  template <typename Ctx>
  auto format(const hid_iap::error::Error& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
  }
};
