// Feeds arbitrary bytes to the keyboard configuration readers: the device form in CBOR and
// the raw editor's TOML document. What they accept must convert and write back.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cmdkbd/config.hpp"
#include "tallowmir/cbor.hpp"
#include "tallowmir/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto device = tallowmir::cbor::from_cbor({data, size})) {
    auto page = tallowmir::config::Device::try_from(*device);
    if (page) (void)tallowmir::cbor::to_cbor(tallowmir::cbor::Device::from(*page));
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto config = kestrin_configurator::cmdkbd::from_toml_text(text)) {
    (void)kestrin_configurator::cmdkbd::to_toml_text(*config);
  }
  return 0;
}
