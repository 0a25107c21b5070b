// Arbitrary text to the preset file reader. A text that reads must write back to a compact
// text that reads to the same preset and writes the same bytes again; the same text parsed
// as a value goes to the argument reader.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "device_preset/device_preset.hpp"

namespace dp = kestrin_configurator::device_preset;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto preset = dp::from_file_text(text);
  if (preset) {
    const std::string written = dp::to_file_text(*preset);
    auto again = dp::from_file_text(written);
    if (!again || !(*again == *preset) || dp::to_file_text(*again) != written) std::abort();
  }
  const auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
  if (!parsed.is_discarded()) (void)dp::from_json(parsed);
  return 0;
}
