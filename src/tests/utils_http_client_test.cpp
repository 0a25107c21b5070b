/*
 * Runs HttpClient::get over real sockets against a server thread in this process and checks the
 * result: either the body or an error text. A server has to exist before the fetch, because its
 * constructor opens the port and also turns on the setting that lets the client use plain http to
 * loopback. Several tests then look at the server's recorded requests, which tell a fetch refused
 * before sending from one that failed later.
 */
#include "utils/http_client.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "utils_loopback_server.hpp"

namespace {

using kestrin_configurator::utils::HttpClient;
using test_support::LoopbackHttpServer;
using namespace std::chrono_literals;

// The limit for a server that answers: room for a loaded machine, since only a silent
// server's case is about the limit.
constexpr auto kAnswered = 20s;

// Any status counts as an answer, so the 404 and 500 cases still give a value. An empty body is a
// value too, not an error.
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
    // The server records the request before it sends the response, so the count is settled once
    // get has returned a body.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].rfind("GET /device/app/?from=00 HTTP/1.1\r\n", 0), 0u);
  }
}

TEST(HttpClient, SilentServerFailsAtTheLimit) {
  // The empty response makes the server hold the connection open, so only the client's own limit
  // can end the call.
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
    // Lends a port that was free a moment ago. It also leaves the loopback setting on after it is
    // gone, so the plain http address itself is not what makes get fail.
    LoopbackHttpServer server("x");
    url = server.url();
  }  // closed: nothing listens on the port now
  auto r = HttpClient(1s).get(url);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
}

TEST(HttpClient, RedirectsOnlyToHttps) {
  // Made first because its address goes into the other server's Location header. A direct get of
  // that address would be allowed; reached by redirect it must see no request.
  LoopbackHttpServer target(LoopbackHttpServer::response(200, "[]"));
  LoopbackHttpServer server(LoopbackHttpServer::response(302, "", "Location: " + target.url() + "\r\n"));
  auto r = HttpClient(kAnswered).get(server.url());
  EXPECT_FALSE(r);
  EXPECT_TRUE(target.requests().empty());
}

TEST(HttpClient, AnswerOverOneMebibyteFails) {
  struct Case {
    std::size_t size;
    // Sent without Content-Length, so the body ends where the connection closes and the client has
    // to count bytes as they come.
    bool chunked;
    bool ok;
  } cases[] = {
      {HttpClient::kBodyLimit, false, true},
      {HttpClient::kBodyLimit + 1, false, false},  // refused from its length
      {HttpClient::kBodyLimit + 1, true, false},   // no length: refused once the body passes the limit
      {8 * HttpClient::kBodyLimit, true, false},
  };
  for (const auto& c : cases) {
    const std::string body(c.size, 'x');
    std::string raw;
    if (c.chunked) {
      raw = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body;
    } else {
      raw = LoopbackHttpServer::response(200, body);
    }
    LoopbackHttpServer server(raw);
    auto r = HttpClient(kAnswered).get(server.url());
    EXPECT_EQ(bool(r), c.ok) << c.size << (c.chunked ? " without length" : "");
    if (r) {
      EXPECT_EQ(r->size(), c.size);
    } else {
      EXPECT_EQ(r.error(), "the answer is larger than 1048576 bytes");
    }
  }
}

TEST(HttpClient, PlainHttpOnlyToTheLoopbackTestServer) {
  LoopbackHttpServer server(LoopbackHttpServer::response(200, "[]"));
  const std::string url = server.url();
  const std::string local_name = "http://localhost:" + std::to_string(server.port()) + "/";
  EXPECT_TRUE(HttpClient(kAnswered).get(url));
  EXPECT_TRUE(HttpClient(kAnswered).get(local_name));
  // Without the test setting, as in the product: only https addresses are fetched.
  HttpClient::allow_loopback_http(false);
  auto refused = HttpClient(kAnswered).get(url);
  // Back on before the next fetches, so that they fail for their host and not for the missing
  // setting.
  HttpClient::allow_loopback_http(true);
  EXPECT_FALSE(refused);
  // With it, other hosts still need https.
  EXPECT_FALSE(HttpClient(1s).get("http://127.0.0.1.example:" + std::to_string(server.port()) + "/"));
  // Both hosts begin with an allowed one, so comparing only the start of the address would let
  // them through.
  EXPECT_FALSE(HttpClient(1s).get("http://localhostx/"));
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(HttpClient, TheLoopbackTestSettingReadsTheHostAsTheHttpLibraryDoes) {
  // 127.0.0.2 is no address the setting names: a server there must see no request.
  LoopbackHttpServer elsewhere(LoopbackHttpServer::response(200, "[]"), INADDR_LOOPBACK + 1);
  const std::string port = std::to_string(elsewhere.port());
  for (const std::string& url :
       {"http://127.0.0.1:1@127.0.0.2:" + port + "/", "http://127.0.0.1@127.0.0.2:" + port + "/",
        "http://localhost:x@127.0.0.2:" + port + "/", "http://[::1]@127.0.0.2:" + port + "/"}) {
    EXPECT_FALSE(HttpClient(kAnswered).get(url)) << url;
  }
  EXPECT_EQ(elsewhere.requests().size(), 0u);
}

TEST(HttpClient, DefaultLimitIsFiveSeconds) { EXPECT_EQ(HttpClient().limit(), 5000ms); }

}  // namespace
