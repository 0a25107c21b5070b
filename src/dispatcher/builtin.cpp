#include "dispatcher/builtin.hpp"

#include <string>

#include "dispatcher/row.hpp"
#include "kestrin4k/cbor.hpp"
#include "kestrin4k/config.hpp"

namespace kestrin_configurator::dispatcher {

void register_builtin(CommandTable& table) {
  struct Version {
    const char* name;
    std::string_view version;
  };
  for (const Version& v : {Version{"get_firmware_4k_version", kFirmware4kVersion},
                           Version{"get_firmware_3k_version", kFirmware3kVersion},
                           Version{"get_firmware_kb_version", kFirmwareKbVersion}}) {
    table.add(command(v.name, Mode::Sync, [version = std::string(v.version)](App&) { return version; },
                      app_arg("app")));
  }
  // The factory records of the 4-key keypad in the page's form; their lighting modes are
  // in range, so the conversion cannot fail.
  table.add(command("get_default_key_config_4k", Mode::Sync, [] {
    return kestrin4k::config::Key::try_from(kestrin4k::cbor::Keyboard::defaults()).value();
  }));
  table.add(command("get_default_light_config_4k", Mode::Sync, [] {
    return kestrin4k::config::Light::try_from(kestrin4k::cbor::Light::defaults()).value();
  }));
}

}  // namespace kestrin_configurator::dispatcher
