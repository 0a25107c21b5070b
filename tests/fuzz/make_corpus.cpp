// Writes the seed corpora of the fuzz targets beside this file: the default records and
// documents of every family, with the selector byte that each target expects first.
//
//   fuzz_make_corpus tests/fuzz/corpus
//
// Run it again after a record gains or loses a field, and commit what it writes.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cmd3k/cmd3k.hpp"
#include "cmd4k/cmd4k.hpp"
#include "cmdkbd/config.hpp"
#include "dispatcher/encode.hpp"
#include "kestrin/record/toml.hpp"
#include "kestrin3k/cbor.hpp"
#include "kestrin4k/cbor.hpp"
#include "tallowmir/cbor.hpp"
#include "tallowmir/config.hpp"

namespace {

using namespace kestrin_configurator;
namespace fs = std::filesystem;

// Builds a seed as the selector byte followed by the payload, the layout a target undoes when it
// switches on data[0] and reads from data + 1. A file of the same name is replaced, so a repeated
// run renews the seeds in place.
void write(const fs::path& dir, const std::string& name, std::uint8_t selector, const std::string& bytes) {
  fs::create_directories(dir);
  // Binary mode keeps a 0x0A byte inside a CBOR payload from being widened to CR LF on Windows.
  std::ofstream out(dir / name, std::ios::binary);
  out.put(static_cast<char>(selector));
  out << bytes;
}

// Takes CBOR bytes. The string is built from the iterator range, so its length is explicit and
// zero bytes inside the record are kept.
void write(const fs::path& dir, const std::string& name, std::uint8_t selector,
           const std::vector<std::uint8_t>& bytes) {
  write(dir, name, selector, std::string(bytes.begin(), bytes.end()));
}

// Writes no selector: fuzz_config_args parses its input from the first byte, and a leading 0 would
// make the JSON parse fail before a record reader is reached.
void write_text(const fs::path& dir, const std::string& name, const std::string& text) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << text;
}

}  // namespace

int main(int argc, char** argv) {
  // argc counts the program name, so 2 means exactly one argument.
  if (argc != 2) {
    std::fputs("usage: fuzz_make_corpus <corpus directory>\n", stderr);
    return 2;
  }
  const fs::path root = argv[1];
  // The page forms are made from the device defaults through try_from; the TOML and JSON seeds
  // below are written from them, the CBOR seeds from the device records themselves.
  const auto key4 = kestrin4k::config::Key::try_from(kestrin4k::cbor::Keyboard::defaults()).value();
  const auto light4 = kestrin4k::config::Light::try_from(kestrin4k::cbor::Light::defaults()).value();
  const auto key3 = kestrin3k::config::Key::try_from(kestrin3k::cbor::Keyboard::defaults()).value();
  const auto light3 = kestrin3k::config::Light::try_from(kestrin3k::cbor::Light::defaults()).value();
  const auto board = tallowmir::config::Device::try_from(tallowmir::cbor::Device{}).value();

  const fs::path records = root / "fuzz_device_records";
  // The selectors must follow the switch in fuzz_device_records: 4 % 5 is 4, which falls to its
  // default branch, the keyboard record. Renumbering the cases there means renumbering here.
  write(records, "keyboard_4k", 0, kestrin4k::cbor::Keyboard::defaults().to_cbor());
  write(records, "light_4k", 1, kestrin4k::cbor::Light::defaults().to_cbor());
  write(records, "keyboard_3k", 2, kestrin3k::cbor::Keyboard::defaults().to_cbor());
  write(records, "light_3k", 3, kestrin3k::cbor::Light::defaults().to_cbor());
  write(records, "device_kb", 4, tallowmir::cbor::to_cbor(tallowmir::cbor::Device{}));

  // Here the target takes the selector modulo 3, so 2 reaches the default branch and the keyboard
  // document.
  const fs::path documents = root / "fuzz_raw_config";
  write(documents, "config_4k", 0, kestrin::record::to_toml_text(cmd4k::Config{key4, light4}));
  write(documents, "config_3k", 1, kestrin::record::to_toml_text(cmd3k::Config{key3, light3}));
  write(documents, "config_kb", 2, cmdkbd::to_toml_text(cmdkbd::Config{board}));

  // The target hands each of these files to all five record readers; the file name does not choose
  // one.
  const fs::path args = root / "fuzz_config_args";
  write_text(args, "key_4k.json", dispatcher::encode(key4).dump());
  write_text(args, "light_4k.json", dispatcher::encode(light4).dump());
  write_text(args, "key_3k.json", dispatcher::encode(key3).dump());
  write_text(args, "light_3k.json", dispatcher::encode(light3).dump());
  write_text(args, "device_kb.json", dispatcher::encode(board).dump());
  return 0;
}
