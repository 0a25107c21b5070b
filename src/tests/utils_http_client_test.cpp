#include "utils/http_client.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "utils_loopback_server.hpp"

namespace {

using kestrin_configurator::utils::HttpClient;
using test_support::LoopbackHttpServer;
using namespace std::chrono_literals;

TEST(HttpClient, AnswersTheBodyWhateverTheStatus) {
  struct Case {
    int status;
    const char* body;
  };
  const Case cases[] = {{200, "[]"}, {404, "<html>not found</html>"}, {500, "[{\"a\":1}]"}, {200, ""}};
  for (const Case& c : cases) {
    LoopbackHttpServer server(LoopbackHttpServer::response(c.status, c.body));
    auto r = HttpClient().get(server.url("/device/app/?from=00"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.body);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].rfind("GET /device/app/?from=00 HTTP/1.1\r\n", 0), 0u);
  }
}

TEST(HttpClient, SilentServerFailsAtTheLimit) {
  LoopbackHttpServer server("");
  const auto start = std::chrono::steady_clock::now();
  auto r = HttpClient(200ms).get(server.url());
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  EXPECT_GE(took, 190ms);
  EXPECT_LT(took, 3s);
}

TEST(HttpClient, NoServerFails) {
  std::string url;
  {
    LoopbackHttpServer server("x");
    url = server.url();
  }  // closed: nothing listens on the port now
  auto r = HttpClient(1s).get(url);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
}

TEST(HttpClient, RedirectsOnlyToHttps) {
  LoopbackHttpServer target(LoopbackHttpServer::response(200, "[]"));
  LoopbackHttpServer server(LoopbackHttpServer::response(302, "", "Location: " + target.url() + "\r\n"));
  auto r = HttpClient(2s).get(server.url());
  EXPECT_FALSE(r);
  EXPECT_TRUE(target.requests().empty());
}

TEST(HttpClient, DefaultLimitIsFiveSeconds) {
  EXPECT_EQ(HttpClient().limit(), 5000ms);
}

}  // namespace
