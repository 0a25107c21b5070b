#pragma once
// The shared HTTP client of the update check. It is safe to share between threads and
// has no lock of its own; every request is limited to `timeout` in total.

#include <chrono>

namespace kestrin_configurator::state {

struct HttpClient {
  std::chrono::milliseconds timeout{std::chrono::seconds(5)};
};

}  // namespace kestrin_configurator::state
