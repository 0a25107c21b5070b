// Arbitrary text to the JSON text reader and, when it parses, to the JSON value reader.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_records.hpp"
#include "kestrin/record/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto r = kestrin::record::from_json_text<fuzzrec::Board>(text);
  if (r) {
    const auto j = kestrin::record::to_json(*r);
    auto again = kestrin::record::from_json<fuzzrec::Board>(j);
    if (!again || kestrin::record::to_json(*again) != j) std::abort();
  }
  const auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
  if (!parsed.is_discarded()) (void)kestrin::record::from_json<fuzzrec::Board>(parsed);
  return 0;
}
