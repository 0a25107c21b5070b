// Feeds arbitrary text to the reader of the update server's release list, then sorts what
// it read newest first the way check_update does: neither may crash or hang, whatever the
// versions look like.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kestrin/record/json.hpp"
#include "utils/version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto list = kestrin::record::from_json_text<std::vector<kestrin_configurator::Version>>(text);
  if (list) {
    (void)kestrin::record::to_json(*list);
    (void)kestrin_configurator::check_update(*list);
  }
  return 0;
}
