// Prints the command schema (dispatcher/schema.hpp) of the full command table and the family
// table as JSON text: to the file named by the one argument, or to the standard output.

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>

#include "commands/command_table.hpp"

int main(int argc, char** argv) {
  using namespace kestrin_configurator;
  try {
    const std::string text = commands::command_schema().dump(2) + "\n";
    if (argc < 2) {
      std::cout << text;
      return 0;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << text;
    return out ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the command schema: %s\n", e.what());
    return 1;
  }
}
