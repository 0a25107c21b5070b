#pragma once
// The application's HTTP client: one object in the managed state serves every request, from
// any thread (each request has its own transfer; nothing else is shared).
//
// Every request has a limit on its whole duration and on the size of its answer, verifies
// the server's certificate and host name, and goes to HTTPS addresses only, redirects
// included. Tests that run a plain-HTTP server on the loopback interface switch on
// allow_loopback_http(); a product build (KESTRIN_PRODUCT_BUILD) does not honour it.

#include <chrono>
#include <cstddef>
#include <string>

#include "kestrin/result.hpp"

namespace kestrin_configurator::utils {

class HttpClient {
public:
  /// The limit on a whole request, connection and body included.
  static constexpr std::chrono::milliseconds kRequestLimit{5000};
  /// The largest answer taken; a larger one fails the request like a network error.
  static constexpr std::size_t kBodyLimit = std::size_t{1} << 20;

  explicit HttpClient(std::chrono::milliseconds limit = kRequestLimit);

  /// Initialises the HTTP library for the whole process (once; later calls answer the
  /// first outcome). The application calls it at start-up, where a failure is fatal.
  static kestrin::Result<void, std::string> init();

  /// GETs `url` and answers the whole body, whatever the HTTP status; or the client's
  /// one-line description of the failure (no connection, TLS, the time limit, ...).
  kestrin::Result<std::string, std::string> get(const std::string& url) const;

  std::chrono::milliseconds limit() const { return timeout; }

  /// Test setting: also fetch plain http:// addresses of 127.0.0.1, localhost and [::1].
  static void allow_loopback_http(bool allow);

  /// The limit on a whole request (tests shorten it).
  std::chrono::milliseconds timeout;
};

}  // namespace kestrin_configurator::utils
