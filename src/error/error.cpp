/*
 * Turns an error into the tag and text a rejected call carries, both chosen by which alternative
 * the variant holds.
 */
#include "error/error.hpp"

#include <array>

namespace kestrin_configurator::error {

namespace {
// Indexed by the variant's position, which is the declaration order of the variants.
constexpr std::array<std::string_view, 6> kTags = {
    "iap", "kestrin", "network", "io", "device_not_found", "device_disconnected",
};
// Compares the counts only, so reordering the variants means reordering the tags by hand.
static_assert(std::variant_size_v<Error::Variant> == kTags.size());
}  // namespace

std::string_view Error::tag() const noexcept { return kTags[v_.index()]; }

std::string Error::data() const {
  if (const auto* e = std::get_if<Iap>(&v_)) return e->error.to_string();
  if (const auto* e = std::get_if<Kestrin>(&v_)) return e->error.to_string();
  if (const auto* e = std::get_if<Network>(&v_)) return e->message;
  if (const auto* e = std::get_if<Io>(&v_)) return e->message;
  return {};
}

nlohmann::ordered_json to_ipc_error(Error error) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["type"] = std::string(error.tag());
  // Decided by type, not by empty text: an Io error with an empty message still gets a data key,
  // holding "".
  if (!error.is<DeviceNotFound>() && !error.is<DeviceDisconnected>()) object["data"] = error.data();
  return object;
}

}  // namespace kestrin_configurator::error
