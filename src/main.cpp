// kestrin-configurator: the desktop application over the system's HID devices.

#include <iostream>

#include "hid/hidapi_bus.hpp"
#include "shell/application.hpp"
#include "shell/command_line.hpp"

int main(int argc, char** argv) {
  // --help, --version and unknown options are answered before anything else is done.
  if (auto status = kestrin_configurator::shell::answer_command_line(argc, argv, std::cout, std::cerr)) {
    return *status;
  }
  kestrin_configurator::shell::ShellConfig config;
  config.make_bus = []() -> kestrin::Result<hid::Bus*, std::string> {
    auto bus = hid::HidapiBus::create();
    if (!bus) return kestrin::Err(std::move(bus).error());
    return bus->release();  // lives until the process ends
  };
  kestrin_configurator::shell::run_application(argc, argv, std::move(config));
}
