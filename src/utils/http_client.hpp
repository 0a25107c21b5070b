#pragma once
// The application's HTTP client: one GET at a time per call, safe to share between threads.
//
// Every request has a limit on its whole duration, verifies the server's certificate and host
// name, and follows redirects only to HTTPS addresses.

#include <chrono>
#include <string>

#include "kestrin/result.hpp"

namespace kestrin_configurator::utils {

class HttpClient {
public:
  /// The limit on a whole request, connection and body included.
  static constexpr std::chrono::milliseconds kRequestLimit{5000};

  explicit HttpClient(std::chrono::milliseconds limit = kRequestLimit);

  /// Initialises the HTTP library for the whole process (once; later calls answer the
  /// first outcome). The application calls it at start-up, where a failure is fatal.
  static kestrin::Result<void, std::string> init();

  /// GETs `url` and answers the whole body, whatever the HTTP status; or the client's
  /// one-line description of the failure (no connection, TLS, the time limit, ...).
  kestrin::Result<std::string, std::string> get(const std::string& url) const;

  std::chrono::milliseconds limit() const { return limit_; }

private:
  std::chrono::milliseconds limit_;
};

}  // namespace kestrin_configurator::utils
