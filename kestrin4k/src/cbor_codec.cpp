// The CBOR and debug forms of the device records, derived from their field lists.
#include "kestrin4k/cbor.hpp"

#include "kestrin/record/cbor.hpp"
#include "kestrin/record/debug_text.hpp"

namespace kestrin4k::cbor {

std::vector<std::uint8_t> Keyboard::to_cbor() const { return kestrin::record::to_cbor(*this); }

// A failure comes back as plain text, which load_key_config wraps in config_cbor_parse_failed.
// Entries with unknown names are skipped and bytes after the map ignored, but a missing or
// repeated field fails the whole record.
kestrin::Result<Keyboard, std::string> Keyboard::from_cbor(std::span<const std::uint8_t> bytes) {
  return kestrin::record::from_cbor<Keyboard>(bytes);
}

std::string Keyboard::debug_text() const { return kestrin::record::debug_text(*this); }

std::vector<std::uint8_t> Light::to_cbor() const { return kestrin::record::to_cbor(*this); }

// Only the form and integer widths are checked here; a led_mode of 255 decodes, and
// config::Light::try_from does the range check.
kestrin::Result<Light, std::string> Light::from_cbor(std::span<const std::uint8_t> bytes) {
  return kestrin::record::from_cbor<Light>(bytes);
}

std::string Light::debug_text() const { return kestrin::record::debug_text(*this); }

}  // namespace kestrin4k::cbor
