// Arbitrary text to the TOML reader; what reads must write and read back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_records.hpp"
#include "kestrin/record/toml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto r = kestrin::record::from_toml_text<fuzzrec::Board>(text);
  if (!r) return 0;
  const auto written = kestrin::record::to_toml_text(*r);
  auto again = kestrin::record::from_toml_text<fuzzrec::Board>(written);
  if (!again || kestrin::record::to_toml_text(*again) != written) std::abort();
  return 0;
}
