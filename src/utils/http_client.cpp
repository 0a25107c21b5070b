#include "utils/http_client.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace kestrin_configurator::utils {
namespace {

CURLcode global_init() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return code;
}

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

HttpClient::HttpClient(std::chrono::milliseconds limit) : limit_(limit) { global_init(); }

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
  std::string body;
  char errbuf[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limit_.count()));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &append_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    return kestrin::Err(std::string(errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc)));
  }
  return body;
}

}  // namespace kestrin_configurator::utils
