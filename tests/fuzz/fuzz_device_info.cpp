// Arbitrary text, parsed as JSON, to the reader of the `deviceInfo` argument. An entry that
// reads must write back to a value that reads to the same entry; a path never holds a zero
// byte. The text itself also goes to the text reader (repeated keys refused).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "devices/device_info_serdi.hpp"
#include "kestrin/record/json.hpp"

namespace dv = kestrin_configurator::device;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
  if (!parsed.is_discarded()) {
    auto info = dv::read_device_info(parsed);
    if (info) {
      if (info->path.bytes.find('\0') != std::string::npos) std::abort();
      auto again = dv::read_device_info(kestrin::record::to_json(*info));
      if (!again || !(*again == *info)) std::abort();
    }
  }
  (void)kestrin::record::from_json_text<dv::DeviceInfoSerdi>(text);
  return 0;
}
