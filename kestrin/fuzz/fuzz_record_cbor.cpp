// Arbitrary bytes to the CBOR record reader; what decodes must encode and decode the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_records.hpp"
#include "kestrin/record/cbor.hpp"
#include "kestrin/record/debug_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto r = kestrin::record::from_cbor<fuzzrec::DeviceBoard>(std::span<const std::uint8_t>(data, size));
  if (!r) return 0;
  const auto bytes = kestrin::record::to_cbor(*r);
  auto again = kestrin::record::from_cbor<fuzzrec::DeviceBoard>(bytes);
  if (!again || kestrin::record::to_cbor(*again) != bytes) std::abort();
  (void)kestrin::record::debug_text(*r);
  return 0;
}
