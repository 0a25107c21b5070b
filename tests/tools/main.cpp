// kestrin-harness: runs the command dispatcher over simulated devices, one JSON line in,
// one JSON line out; with --serve it also serves the page and its bridge (page_server.hpp).
// Logs are kept for the "logs" control and never reach standard output.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "dispatcher/nesting.hpp"
#include "harness.hpp"
#include "line_reader.hpp"
#include "page_server.hpp"

int main(int argc, char** argv) {
  auto options = kestrin_harness::parse_options(argc, argv);
  if (!options) {
    std::cerr << "kestrin-harness: " << options.error() << '\n';
    return 2;
  }
  if (options->serve) {
    auto loop = std::make_unique<kestrin_harness::GlibLoop>();
    auto& served = *loop;
    // Lives until the process ends: detached workers may still be using it.
    auto* harness = new kestrin_harness::Harness(std::move(*options), std::move(loop));
    const int status = kestrin_harness::serve_page(*harness, served);
    std::fflush(nullptr);
    std::_Exit(status);
  }
  // Lives until the process ends: detached workers may still be using it.
  auto* harness = new kestrin_harness::Harness(std::move(*options));
  const auto answer = [harness](std::string_view line) {
    std::cout << harness->handle_line(line) << '\n' << std::flush;
  };
  kestrin_harness::LineReader lines(kestrin_configurator::dispatcher::kMaxMessageBytes);
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    lines.feed(std::string_view(buffer, static_cast<std::size_t>(n)), answer);
  }
  if (auto last = lines.finish()) answer(*last);
  std::cout.flush();
  std::fflush(nullptr);
  std::_Exit(0);
}
