// Arbitrary text as the `config` argument of the set commands: the text is parsed as the
// bridge parses the page's arguments, then handed to the argument readers of both keypads
// and of the keyboard. Each refusal must be the complete answer text; a record that reads
// must read back from its own JSON form as the same record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "dispatcher/encode.hpp"
#include "dispatcher/readers.hpp"
#include "kestrin3k/config.hpp"
#include "kestrin4k/config.hpp"
#include "tallowmir/config.hpp"

namespace {

using Json = nlohmann::ordered_json;
using namespace kestrin_configurator;

void check(bool holds) {
  if (!holds) std::abort();
}

// A keypad reader: read_*_config_arg_{4k,3k}(command, key, args).
template <typename Record, typename Reader>
void keypad_arg(Reader read, std::string_view command, const Json& args) {
  auto r = read(command, "config", args);
  if (!r) {
    check(r.error().rfind("invalid args `config` for command `" + std::string(command) + "`: ", 0) == 0);
    return;
  }
  auto again = read(command, "config", Json{{"config", dispatcher::encode(*r)}});
  check(again && *again == *r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;
  const Json args{{"config", value}};
  keypad_arg<kestrin4k::config::Key>(kestrin4k::config::read_key_config_arg_4k, "set_key_config_4k", args);
  keypad_arg<kestrin4k::config::Light>(kestrin4k::config::read_light_config_arg_4k, "set_light_config_4k", args);
  keypad_arg<kestrin3k::config::Key>(kestrin3k::config::read_key_config_arg_3k, "set_key_config_3k", args);
  keypad_arg<kestrin3k::config::Light>(kestrin3k::config::read_light_config_arg_3k, "set_light_config_3k", args);
  if (auto device = dispatcher::read_json<tallowmir::config::Device>(value)) {
    auto again = dispatcher::read_json<tallowmir::config::Device>(dispatcher::encode(*device));
    check(again && *again == *device);
  }
  return 0;
}
