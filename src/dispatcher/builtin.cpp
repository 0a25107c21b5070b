#include "dispatcher/builtin.hpp"

#include <string>

#include "dispatcher/row.hpp"

namespace kestrin_configurator::dispatcher {

void register_builtin(CommandTable& table) {
  struct Version {
    const char* name;
    std::string_view version;
  };
  for (const Version& v : {Version{"get_firmware_4k_version", kFirmware4kVersion},
                           Version{"get_firmware_3k_version", kFirmware3kVersion},
                           Version{"get_firmware_kb_version", kFirmwareKbVersion}}) {
    table.add(command(v.name, Mode::Sync, "string", [version = std::string(v.version)](App&) { return version; },
                      app_arg("app")));
  }
}

}  // namespace kestrin_configurator::dispatcher
