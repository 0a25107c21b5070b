// Arbitrary text to the raw configuration documents of the three families, as the raw
// editor's check and save commands read them. The first byte chooses the document (taken
// modulo 3), the rest is the TOML text:
//
//   0  cmd4k::Config     1  cmd3k::Config     2  cmdkbd::Config
//
// A document that reads must write a text that reads back and writes the same text again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cmd3k/cmd3k.hpp"
#include "cmd4k/cmd4k.hpp"
#include "cmdkbd/config.hpp"
#include "kestrin/record/toml.hpp"

namespace {

using namespace kestrin_configurator;

void check(bool holds) {
  if (!holds) std::abort();
}

template <typename Config>
void keypad_document(std::string_view text) {
  auto read = kestrin::record::from_toml_text<Config>(text);
  if (!read) return;
  const std::string written = kestrin::record::to_toml_text(*read);
  auto again = kestrin::record::from_toml_text<Config>(written);
  check(again && kestrin::record::to_toml_text(*again) == written);
}

void keyboard_document(std::string_view text) {
  auto read = cmdkbd::from_toml_text(text);
  if (!read) return;
  auto again = cmdkbd::from_toml_text(cmdkbd::to_toml_text(*read));
  check(again && *again == *read);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: keypad_document<cmd4k::Config>(text); break;
    case 1: keypad_document<cmd3k::Config>(text); break;
    default: keyboard_document(text); break;
  }
  return 0;
}
