// kestrin-harness: runs the command dispatcher over simulated devices, one JSON line in,
// one JSON line out. Logs are kept for the "logs" control and never reach standard output.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "harness.hpp"

int main(int argc, char** argv) {
  auto options = kestrin_harness::parse_options(argc, argv);
  if (!options) {
    std::cerr << "kestrin-harness: " << options.error() << '\n';
    return 2;
  }
  // Lives until the process ends: detached workers may still be using it.
  auto* harness = new kestrin_harness::Harness(std::move(*options));
  std::string line;
  while (std::getline(std::cin, line)) {
    std::cout << harness->handle_line(line) << '\n' << std::flush;
  }
  std::cout.flush();
  std::fflush(nullptr);
  std::_Exit(0);
}
