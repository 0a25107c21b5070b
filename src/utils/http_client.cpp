/*
 * Fetches a URL with libcurl and returns the body or a one-line error text. The library is set up
 * once per process; each get() then builds its own easy handle, collects the answer through
 * append_body into a local Body, and turns curl's code into a result. Requests share only the
 * outcome of that setup and, outside product builds, the switch that permits plain HTTP to
 * loopback hosts.
 */
#include "utils/http_client.hpp"

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

namespace kestrin_configurator::utils {
namespace {

#if !defined(KESTRIN_PRODUCT_BUILD)
// Atomic because one thread may set it while another is in get(). It guards no other data, so
// relaxed access is enough.
std::atomic<bool> g_loopback_http{false};
#endif

CURLcode global_init() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  // Concurrent first callers wait here until the setup has finished, so each of them reads the
  // final code.
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return code;
}

struct Body {
  std::string text;
  bool too_large = false;
};

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * count;
  // The subtraction cannot wrap, because text never grows past kBodyLimit. With 1048000 bytes
  // held, a chunk of 576 still fits and one of 577 is refused.
  if (n > HttpClient::kBodyLimit - body->text.size()) {
    body->too_large = true;
    return 0;  // ends the transfer with a write error
  }
  body->text.append(data, n);
  return n;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

#if !defined(KESTRIN_PRODUCT_BUILD)
// A plain http:// address of the loopback interface, which only tests serve. The host is
// the one the HTTP library itself reads from the address (user names and the like are no
// host), compared whole.
bool loopback_http(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return false;
  bool loopback = false;
  // Both start as null so that curl_free does nothing for a part that was not fetched because an
  // earlier step failed.
  char* scheme = nullptr;
  char* host = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    const std::string_view h(host);
    loopback = std::string_view(scheme) == "http" && (h == "127.0.0.1" || h == "localhost" || h == "[::1]");
  }
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(parsed);
  return loopback;
}
#endif

/// The protocols a request to `url` may use, redirects aside.
const char* protocols_for(const std::string& url) {
#if defined(KESTRIN_PRODUCT_BUILD)
  // A product build holds no plain-HTTP path at all.
  (void)url;
  return "https";
#else
  return g_loopback_http.load(std::memory_order_relaxed) && loopback_http(url) ? "http,https" : "https";
#endif
}

}  // namespace

// A constructor has no result to report a failed setup in; init() returns the same stored code.
HttpClient::HttpClient(std::chrono::milliseconds limit) : timeout(limit) { global_init(); }

void HttpClient::allow_loopback_http(bool allow) {
#if defined(KESTRIN_PRODUCT_BUILD)
  (void)allow;
#else
  g_loopback_http.store(allow, std::memory_order_relaxed);
#endif
}

kestrin::Result<void, std::string> HttpClient::init() {
  const CURLcode code = global_init();
  if (code != CURLE_OK) {
    return kestrin::Err(std::string("failed to build the HTTP client: ") + curl_easy_strerror(code));
  }
  return kestrin::Ok{};
}

kestrin::Result<std::string, std::string> HttpClient::get(const std::string& url) const {
  // An easy handle is not thread-safe; each request has its own.
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return kestrin::Err(std::string("failed to create an HTTP request"));
  Body body;
  char errbuf[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  // Keeps curl from using signals for its timeouts, which do not mix with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols_for(url));
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Holds even when the first request was allowed plain HTTP: a loopback server can redirect only
  // to an https address.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Lets curl give up early when the server announces a larger size; an answer of unannounced size
  // is caught by append_body as it arrives.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kBodyLimit));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &append_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  const CURLcode rc = curl_easy_perform(c);
  // Tested before the general failure, since a refusal by append_body arrives as a write error
  // whose text would not mention the size.
  if (body.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    return kestrin::Err(fmt::format("the answer is larger than {} bytes", kBodyLimit));
  }
  if (rc != CURLE_OK) {
    // An empty buffer means curl gave no detail, so the generic text for the code stands in.
    return kestrin::Err(std::string(errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc)));
  }
  return std::move(body.text);
}

}  // namespace kestrin_configurator::utils
