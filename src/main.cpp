// kestrin-configurator: the desktop application over the system's HID devices.

#include "hid/hidapi_bus.hpp"
#include "shell/application.hpp"

int main(int argc, char** argv) {
  kestrin_configurator::shell::ShellConfig config;
  config.make_bus = []() -> kestrin::Result<hid::Bus*, std::string> {
    auto bus = hid::HidapiBus::create();
    if (!bus) return kestrin::Err(std::move(bus).error());
    return bus->release();  // lives until the process ends
  };
  kestrin_configurator::shell::run_application(argc, argv, std::move(config));
}
