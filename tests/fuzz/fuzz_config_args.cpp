// Arbitrary text as the `config` argument of the set commands: the text is parsed as the
// bridge parses the page's arguments, then handed to the command table's argument reader
// for the records of both keypads and of the keyboard. A record that reads must read back
// from its own JSON form as the same record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

// The command table's reader of a set command's `config` (dispatcher::read_json, as the
// rows use it): a refusal is a complaint, a record reads back from its own JSON form.
template <typename Record>
void arg(const Json& value) {
  auto r = dispatcher::read_json<Record>(value);
  if (!r) {
    check(!r.error().empty());
    return;
  }
  auto again = dispatcher::read_json<Record>(dispatcher::encode(*r));
  check(again && *again == *r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;
  arg<kestrin4k::config::Key>(value);
  arg<kestrin4k::config::Light>(value);
  arg<kestrin3k::config::Key>(value);
  arg<kestrin3k::config::Light>(value);
  arg<tallowmir::config::Device>(value);
  return 0;
}
