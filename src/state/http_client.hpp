#pragma once
// The shared HTTP client of the update check: one object that every request uses. It is
// safe to share between threads and has no lock of its own; every request is limited to
// `timeout` in total.

#include "utils/http_client.hpp"

namespace kestrin_configurator::state {

using HttpClient = utils::HttpClient;

}  // namespace kestrin_configurator::state
