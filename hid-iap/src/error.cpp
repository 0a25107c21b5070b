/*
 * Turns an upload error into its display text by dispatching on the variant's alternative; a
 * rejected command adds its name.
 */
#include "hid_iap/error.hpp"

namespace hid_iap::iap {

std::string_view to_string(Command command) {
  switch (command) {
    case Command::Program: return "Program";
    case Command::Erase: return "Erase";
    case Command::Verify: return "Verify";
    case Command::End: return "End";
  }
  // Reached only by a value outside the enumerators, such as a cast 0x84.
  return "Unknown";
}

}  // namespace hid_iap::iap

namespace hid_iap::error {

namespace {
// Merges the lambdas' call operators into one overload set for std::visit.
template <typename... F>
struct Overload : F... {
  using F::operator()...;
};
template <typename... F>
Overload(F...) -> Overload<F...>;
}  // namespace

// Each lambda must return std::string, as std::visit needs one common type.
std::string Error::to_string() const {
  return std::visit(
      Overload{
          [](const CommandFailed& e) { return fmt::format("command failed {}", iap::to_string(e.command)); },
          [](const Hid&) { return std::string("device_disconnected"); },
          [](const NoFirmwareData&) { return std::string("no_firmware_data"); },
          [](const WrongState& e) { return e.text; },
      },
      v_);
}

}  // namespace hid_iap::error
