// Arbitrary bytes to the CBOR readers of the device records. The first byte chooses the
// record, the rest are the CBOR bytes as a device would send them:
//
//   0  kestrin4k::cbor::Keyboard     1  kestrin4k::cbor::Light
//   2  kestrin3k::cbor::Keyboard     3  kestrin3k::cbor::Light
//   4  tallowmir::cbor::Device       (the choice is taken modulo 5)
//
// A record that reads must write CBOR that reads back as the same record, print its debug
// text, and go through the conversion to the page's form and back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "kestrin3k/cbor.hpp"
#include "kestrin3k/config.hpp"
#include "kestrin4k/cbor.hpp"
#include "kestrin4k/config.hpp"
#include "tallowmir/cbor.hpp"
#include "tallowmir/config.hpp"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

// A keypad record: Keyboard or Light of either family, with its page form `Page`.
template <typename Record, typename Page>
void keypad_record(std::span<const std::uint8_t> bytes) {
  auto read = Record::from_cbor(bytes);
  if (!read) return;
  auto again = Record::from_cbor(read->to_cbor());
  check(again && *again == *read);
  (void)read->debug_text();
  // The device form of a page record is normalised (key codes through the six-key
  // report); normalising twice changes nothing.
  if (auto page = Page::try_from(*read)) {
    const Record device = Record::from(*page);
    auto back = Page::try_from(device);
    check(back && Record::from(*back) == device);
  }
}

void keyboard_record(std::span<const std::uint8_t> bytes) {
  auto read = tallowmir::cbor::from_cbor(bytes);
  if (!read) return;
  auto again = tallowmir::cbor::from_cbor(tallowmir::cbor::to_cbor(*read));
  check(again && *again == *read);
  if (auto page = tallowmir::config::Device::try_from(*read)) {
    const auto device = tallowmir::cbor::Device::from(*page);
    auto back = tallowmir::config::Device::try_from(device);
    check(back && tallowmir::cbor::Device::from(*back) == device);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0: keypad_record<kestrin4k::cbor::Keyboard, kestrin4k::config::Key>(bytes); break;
    case 1: keypad_record<kestrin4k::cbor::Light, kestrin4k::config::Light>(bytes); break;
    case 2: keypad_record<kestrin3k::cbor::Keyboard, kestrin3k::config::Key>(bytes); break;
    case 3: keypad_record<kestrin3k::cbor::Light, kestrin3k::config::Light>(bytes); break;
    default: keyboard_record(bytes); break;
  }
  return 0;
}
