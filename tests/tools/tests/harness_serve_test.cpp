// The harness's page server: the page's files over loopback HTTP and the bridge on a
// WebSocket, driven with libsoup's client while standard input keeps its lines.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include "harness_process.hpp"

namespace {

namespace fs = std::filesystem;
using harness_test::bare;
using harness_test::HarnessProcess;
using Json = nlohmann::ordered_json;
using Strings = std::vector<std::string>;

/// Iterates the default main context until `done()` or `ms` milliseconds have passed.
bool iterate_until(const std::function<bool()>& done, guint ms = 5000) {
  // The timeout callback sets this flag through a pointer, so the flag must outlive the timer;
  // both ways out of the loop leave no timer behind.
  bool expired = false;
  // The timer also bounds the blocking iterations below: with no other event it wakes the context
  // after `ms` milliseconds. In the callback the assignment binds before the comma, so the lambda
  // returns G_SOURCE_REMOVE.
  const guint timer = g_timeout_add(
      ms, [](gpointer flag) { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; }, &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  // An expired timer has already removed itself by returning G_SOURCE_REMOVE, and GLib complains
  // about removing an id that is gone.
  if (!expired) g_source_remove(timer);
  // Asked again instead of returning `!expired`, so a condition met in the same iteration as the
  // timeout still counts as met.
  return done();
}

/// A folder with a small page build in it.
struct PageDir {
  fs::path path;
  PageDir() {
    // mkdtemp writes the random suffix over the X characters in place, hence a mutable string and
    // not a constant.
    std::string pattern = (fs::temp_directory_path() / "kestrin-page-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
    fs::create_directory(path / "assets");
    // Each temporary stream closes at the end of its statement, so the files are complete before a
    // harness is started on the folder.
    std::ofstream(path / "index.html") << "<!doctype html><title>Kestrin Configurator</title>";
    std::ofstream(path / "assets" / "index-1a2b.js") << "export const x = 1;\n";
    std::ofstream(path / "assets" / "index-1a2b.css") << "body{margin:0}";
  }
  // remove_all deletes symbolic links themselves and does not follow them, so tests may put links
  // to /etc or to outside files in the folder. The error_code overload keeps a failed removal from
  // throwing out of the destructor.
  ~PageDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

/// The served harness: started with --serve, its address read from its first line.
struct Served {
  // Declared before `harness` because the harness's arguments need its path. Destruction runs in
  // reverse, so the child has been waited for before its folder is deleted.
  PageDir page;
  HarnessProcess harness;
  Json first;
  std::string url;     // http://127.0.0.1:PORT/
  std::string origin;  // http://127.0.0.1:PORT

  // Without extra arguments the harness gets just --serve and the folder.
  explicit Served(Strings args = {}) : harness(with_serve(page.path, std::move(args))) {
    // Blocks until the harness has written its first line, so the server's address is known before
    // a test makes a request. A harness that exits without a line gives an empty string here, and
    // the parse throws.
    first = Json::parse(harness.read_line());
    url = first.value("serving", "");
    origin = url.empty() ? "" : url.substr(0, url.size() - 1);
  }
  // Static because it runs while `harness` is still being initialised. The pair goes in front, so
  // {"--port", "0"} becomes --serve DIR --port 0.
  static Strings with_serve(const fs::path& dir, Strings args) {
    args.insert(args.begin(), {"--serve", dir.string()});
    return args;
  }
};

// `type` stays empty when the answer has no Content-Type header.
struct Response {
  guint status = 0;
  std::string type, body;
};

// Blocks until the whole answer is in. Every call has a session of its own, so no connection is
// reused between two fetches.
Response fetch(const std::string& url, const char* method = "GET") {
  SoupSession* session = soup_session_new();
  SoupMessage* msg = soup_message_new(method, url.c_str());
  Response r;
  r.status = soup_session_send_message(session, msg);
  // The lookup returns null for a missing header, and a std::string must not be assigned from
  // null.
  if (const char* type = soup_message_headers_get_one(msg->response_headers, "Content-Type")) r.type = type;
  // Copied by length, so zero bytes in a body would be kept, and copied before the message that
  // owns the buffer is released.
  r.body.assign(msg->response_body->data, msg->response_body->length);
  g_object_unref(msg);
  g_object_unref(session);
  return r;
}

/// One page connection to /bridge.
class PageSocket {
public:
  // Turns the asynchronous connect into a blocking one by running the main context until
  // on_connected has reported, for 5 s at most. Callers check open() before they send, as a
  // refused connection leaves `socket_` null.
  PageSocket(const std::string& url, const std::string& origin) : session_(soup_session_new()) {
    std::string ws = url;
    ws.replace(0, 4, "ws");  // http://... -> ws://...
    SoupMessage* msg = soup_message_new("GET", (ws + "bridge").c_str());
    soup_session_websocket_connect_async(session_, msg, origin.c_str(), nullptr, nullptr, &PageSocket::on_connected,
                                         this);
    g_object_unref(msg);
    iterate_until([this] { return finished_; });
  }
  // The signal handler goes first, since it holds a bare pointer to this object and the connection
  // may live on elsewhere after the unref. A close is started only from the open state, not when
  // the other side has already begun one.
  ~PageSocket() {
    if (socket_) {
      g_signal_handlers_disconnect_by_data(socket_, this);
      if (soup_websocket_connection_get_state(socket_) == SOUP_WEBSOCKET_STATE_OPEN) {
        soup_websocket_connection_close(socket_, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
      }
      g_object_unref(socket_);
    }
    g_object_unref(session_);
  }
  PageSocket(const PageSocket&) = delete;
  PageSocket& operator=(const PageSocket&) = delete;

  // Tells whether the handshake succeeded; it stays true if the connection is closed later.
  bool open() const { return socket_ != nullptr; }
  // Only queues the text: libsoup writes it while the main context runs, which happens in the next
  // receive(). The text ends at its first zero byte, as it is passed as a C string.
  void send(const std::string& text) { soup_websocket_connection_send_text(socket_, text.c_str()); }
  /// Waits for `n` messages (at most 5 s) and returns those that came.
  Strings receive(std::size_t n) {
    // The result is ignored on purpose: after a timeout the loop below hands over the messages
    // that did come, possibly none. Messages beyond `n` stay queued for the next call.
    iterate_until([&] { return received_.size() >= n; });
    Strings out;
    while (!received_.empty() && out.size() < n) {
      out.push_back(received_.front());
      received_.pop_front();
    }
    return out;
  }
  /// Sends one call and returns its answer (and anything sent before it).
  Strings call(const std::string& text) {
    // Takes the oldest queued message, so a message left over from before would be returned in
    // place of the answer. Tests that compare the result therefore also notice unexpected extra
    // messages.
    send(text);
    return receive(1);
  }
  /// Messages until (and with) the answer carrying `id`.
  Strings until_answer(std::uint64_t id) {
    Strings out;
    for (;;) {
      // The 5 s limit starts anew for each message, so a long run of events is fine as long as
      // none is that late.
      Strings next = receive(1);
      // Nothing came in time: the messages so far are returned without the answer, and the
      // caller's check of the last one fails.
      if (next.empty()) return out;
      out.push_back(next[0]);
      const Json j = Json::parse(next[0]);
      // Events carry no `id`, and reading a missing key from a const Json is not allowed, so
      // contains() comes first.
      if (j.contains("id") && j["id"] == id) return out;
    }
  }
  // Counts what has already been delivered and does not run the main context, so it is meaningful
  // only after a call that did.
  std::size_t pending() const { return received_.size(); }

private:
  static void on_connected(GObject* session, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<PageSocket*>(data);
    // Gives null when the connection was refused or failed; the reason is not kept.
    self->socket_ = soup_session_websocket_connect_finish(SOUP_SESSION(session), result, nullptr);
    // Set for success and failure alike, as it ends the wait in the constructor.
    self->finished_ = true;
    if (self->socket_) {
      // Allows messages of up to 16 MiB in place of libsoup's much lower default, beyond which the
      // client would close the connection.
      soup_websocket_connection_set_max_incoming_payload_size(self->socket_, 16 * 1024 * 1024);
      // Connected before control returns to the main context, which delivers the messages, so even
      // the first one is caught.
      g_signal_connect(self->socket_, "message", G_CALLBACK(&PageSocket::on_message), self);
    }
  }
  static void on_message(SoupWebsocketConnection*, gint, GBytes* message, gpointer data) {
    gsize size = 0;
    // The bytes have no terminating zero, so the size must go with them.
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
    static_cast<PageSocket*>(data)->received_.emplace_back(bytes, size);
  }

  SoupSession* session_;
  SoupWebsocketConnection* socket_ = nullptr;
  bool finished_ = false;
  // Messages in order of arrival: on_message adds at the back, receive() takes from the front.
  std::deque<std::string> received_;
};

TEST(HarnessServe, ServesThePageOnLoopback) {
  Served s;
  // The port may not begin with 0, so the line must name the port really bound and not a requested
  // 0. An assertion, as every request below is built on this address.
  ASSERT_TRUE(std::regex_match(s.url, std::regex(R"(http://127\.0\.0\.1:[1-9][0-9]*/)"))) << s.first.dump();
  EXPECT_EQ(s.first, (Json{{"serving", s.url}, {"seq", 1}}));

  struct Case {
    std::string path;
    guint status;
    std::string type, body;
  };
  // An encoded slash or dot names the same file as the plain one, so assets%2Findex-1a2b.js is
  // served. %252e%252e decodes once to the literal name %2e%2e, which does not exist, and a folder
  // such as assets/ has no listing.
  const Case cases[] = {
      {"", 200, "text/html; charset=utf-8", "<!doctype html><title>Kestrin Configurator</title>"},
      {"index.html", 200, "text/html; charset=utf-8", "<!doctype html><title>Kestrin Configurator</title>"},
      {"assets/index-1a2b.js", 200, "text/javascript; charset=utf-8", "export const x = 1;\n"},
      {"assets/index-1a2b.css", 200, "text/css; charset=utf-8", "body{margin:0}"},
      {"assets/", 404, "", ""},
      {"missing.js", 404, "", ""},
      {"%2e%2e/%2e%2e/etc/passwd", 404, "", ""},
      {"assets%2Findex-1a2b.js", 200, "text/javascript; charset=utf-8", "export const x = 1;\n"},
      {"%252e%252e/index.html", 404, "", ""},  // decoded once only
      {"index.html%00.png", 404, "", ""},      // an encoded zero byte names nothing
      {"index.html%00", 404, "", ""},
      {"assets/index-1a2b%2ejs", 200, "text/javascript; charset=utf-8", "export const x = 1;\n"},
  };
  for (const auto& c : cases) {
    const Response r = fetch(s.url + c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    // Refusals are compared by status alone; their type and body are left open here.
    if (c.status != 200) continue;
    EXPECT_EQ(r.type, c.type) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
  }
  EXPECT_EQ(fetch(s.url, "POST").status, static_cast<guint>(SOUP_STATUS_METHOD_NOT_ALLOWED));

  // Standard input goes on as before, in the same sequence.
  EXPECT_EQ(s.harness.text(R"({"cmd":"get_firmware_4k_version"})"), R"({"ok":"0.1.1","seq":2})");
  EXPECT_EQ(s.harness.text(R"({"window":true})"), R"({"ok":[],"seq":3})");
  EXPECT_EQ(s.harness.finish(), 0);
}

TEST(HarnessServe, ServesOnlyRegularFilesInsideItsFolderReachedThroughNoLink) {
  Served s;
  // Placed beside the page folder under a name made from its random one, such as
  // kestrin-page-Ab12Cd-outside.txt, so parallel runs do not collide.
  const fs::path outside = s.page.path.parent_path() / (s.page.path.filename().string() + "-outside.txt");
  std::ofstream(outside) << "secret";
  fs::create_symlink(outside, s.page.path / "outside_link");
  fs::create_symlink("/etc", s.page.path / "etc_link");
  // A relative target is resolved from the link's own folder, so this link stays inside the page
  // and must be refused all the same.
  fs::create_symlink("index.html", s.page.path / "inside_link.html");
  fs::create_directory(s.page.path / "sub");
  // Leads back to the page folder, so sub/up/index.html would reach the real index.html if the
  // link were followed.
  fs::create_symlink("..", s.page.path / "sub" / "up");
  fs::create_symlink("assets", s.page.path / "assets_link");
  // A plain open of a FIFO for reading waits for a writer, and there is none here, so a server
  // that opened it that way would hang instead of answering 404.
  ASSERT_EQ(::mkfifo((s.page.path / "fifo.js").c_str(), 0600), 0);
  const std::string index = "<!doctype html><title>Kestrin Configurator</title>";
  struct Case {
    std::string path;
    guint status;
    std::string body;
  };
  // A link is not followed, wherever it stands in the path and wherever it points.
  const Case cases[] = {
      {"outside_link", 404, ""},
      {"etc_link/hostname", 404, ""},
      {"etc_link/", 404, ""},
      {"inside_link.html", 404, ""},
      {"sub/up/index.html", 404, ""},
      {"assets_link/index-1a2b.js", 404, ""},
      {"fifo.js", 404, ""},
      {"sub/", 404, ""},
      {"index.html/", 404, ""},
      {"index.html", 200, index},
      {"assets/index-1a2b.js", 200, "export const x = 1;\n"},
  };
  for (const auto& c : cases) {
    const Response r = fetch(s.url + c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    // Here the body is compared for refusals too: a 404 must carry no content at all.
    EXPECT_EQ(r.body, c.body) << c.path;
  }
  // Lies outside the page folder, so the folder's own clean-up does not reach it.
  fs::remove(outside);
  EXPECT_EQ(s.harness.finish(), 0);
}

TEST(HarnessServe, AFileSwappedForALinkWhileItIsServedNeverServesTheLinksTarget) {
  Served s;
  const fs::path outside = s.page.path.parent_path() / (s.page.path.filename().string() + "-outside.txt");
  std::ofstream(outside) << "secret";
  const fs::path served = s.page.path / "race.js";
  // Both next names are in the folder of the served one, so each rename stays within one file
  // system and replaces the name in a single step.
  const fs::path file_next = s.page.path / "race.file";
  const fs::path link_next = s.page.path / "race.link";
  // Created before the thread starts, so the name exists from the first request on.
  std::ofstream(served) << "public";
  // The name is a regular file and a link to the outside file by turns, each put in place
  // whole by a rename.
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop.load()) {
      // With an error code a failed step is skipped; an exception leaving the thread would end the
      // whole test program.
      std::error_code ec;
      fs::create_symlink(outside, link_next, ec);
      fs::rename(link_next, served, ec);
      std::ofstream(file_next) << "public";
      // The regular file comes last in each round and `stop` is read only between rounds, so the
      // name is a regular file once the thread has ended. The final fetch relies on that.
      fs::rename(file_next, served, ec);
    }
  });
  SoupSession* session = soup_session_new();
  int secret = 0;
  for (int i = 0; i < 3000; ++i) {
    SoupMessage* msg = soup_message_new("GET", (s.url + "race.js").c_str());
    soup_session_send_message(session, msg);
    // Only the link's target counts as a failure. During the swapping a request may get the public
    // text or a refusal, depending on when it arrives.
    if (std::string_view(msg->response_body->data, msg->response_body->length) == "secret") ++secret;
    g_object_unref(msg);
  }
  g_object_unref(session);
  stop = true;
  // Joined before the last fetch and the removal, so nothing changes the name or uses the outside
  // file any more.
  swapper.join();
  EXPECT_EQ(secret, 0) << "requests that read the link's target";
  // Left as a regular file, it is served.
  EXPECT_EQ(fetch(s.url + "race.js").body, "public");
  fs::remove(outside);
  EXPECT_EQ(s.harness.finish(), 0);
}

TEST(HarnessServe, AMessageLongerThanTheLimitIsAnsweredOnceAndThePageGoesOn) {
  Served s;
  PageSocket page(s.url, s.origin);
  ASSERT_TRUE(page.open());
  std::string long_call = R"({"id":1,"kind":"invoke","cmd":"iap_start","args":{"data":[)";
  while (long_call.size() < 2 * 1048576) long_call += "255,";
  // The last number closes the list after the trailing comma. The message is then valid JSON of a
  // little over 2 MiB, twice the limit, so its length is the only ground for refusing it.
  long_call += "1]}}";
  EXPECT_EQ(page.call(long_call), Strings{R"({"id":1,"err":"malformed bridge message: longer than 1048576 bytes"})"});
  EXPECT_EQ(page.call(R"({"id":2,"kind":"shell","op":"platform"})"), Strings{R"({"id":2,"ok":"linux"})"});
  // A second answer to the long message would have come before the one to id 2 and failed the
  // check above; nothing may be waiting after it either.
  EXPECT_EQ(page.pending(), 0u);
  EXPECT_EQ(s.harness.finish(), 0);
}

// A page whose socket is never read: what is queued for it stays bounded, and it is dropped.
TEST(HarnessServe, APageThatDoesNotReadIsDropped) {
  Served s({"--port", "0"});
  // A plain socket that does the WebSocket handshake and then never reads again.
  const std::string port = s.url.substr(s.url.rfind(':') + 1, s.url.size() - s.url.rfind(':') - 2);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
  // Set before connecting, so the receive window is small from the start and unread answers pile
  // up in the harness instead of in this socket.
  const int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string handshake = "GET /bridge HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nOrigin: " + s.origin +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  // MSG_NOSIGNAL turns writing to a closed connection into an error return; a SIGPIPE would end
  // the test program.
  ASSERT_EQ(::send(fd, handshake.data(), handshake.size(), MSG_NOSIGNAL), static_cast<ssize_t>(handshake.size()));
  std::string head;
  char c = 0;
  while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) head += c;
  ASSERT_NE(head.find(" 101 "), std::string::npos) << head;
  // A client frame is masked; a zero mask leaves the text as it is.
  const auto frame = [](const std::string& text) {
    // The first byte marks a final frame holding text. The second has the mask bit 0x80 and the
    // length, or 126 when two length bytes follow, high byte first: 300 is 0x01 0x2c. The lambda
    // therefore covers texts of up to 65535 bytes.
    std::string f = "\x81";
    if (text.size() < 126) {
      f += static_cast<char>(0x80 | text.size());
    } else {
      f += static_cast<char>(0x80 | 126);
      f += static_cast<char>(text.size() >> 8);
      f += static_cast<char>(text.size() & 0xff);
    }
    return f + std::string(4, '\0') + text;
  };
  // A stored value of 512 KiB, then 300 reads of it: 150 MiB of answers.
  const std::string value(512 * 1024, 'v');
  const Json set = {{"id", 1},      {"kind", "shell"}, {"op", "store.set"}, {"store", ".settings.dat"},
                    {"key", "big"}, {"value", value}};
  std::string big = set.dump();
  // Too long for the lambda's two length bytes, so this header uses the marker 127 and eight
  // bytes, high byte first. The text is 524288 + 87 = 524375 bytes, 0x80057, sent as 00 00 00 00
  // 00 08 00 57. It stays below the 1048576 byte message limit.
  std::string header = "\x81";
  header += static_cast<char>(0x80 | 127);
  for (int shift = 56; shift >= 0; shift -= 8) header += static_cast<char>((big.size() >> shift) & 0xff);
  const std::string set_frame = header + std::string(4, '\0') + big;
  ASSERT_EQ(::send(fd, set_frame.data(), set_frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(set_frame.size()));
  // 76 bytes of text, so the short form applies and the second byte is 0x80 | 76 = 0xcc.
  const std::string get = frame(R"({"id":2,"kind":"shell","op":"store.get","store":".settings.dat","key":"big"})");
  for (int i = 0; i < 300; ++i) {
    if (::send(fd, get.data(), get.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(get.size())) break;  // dropped
  }
  // Generous: the harness answers the 300 reads at its own pace.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  bool dropped = false;
  Json logs;
  while (!dropped && std::chrono::steady_clock::now() < end) {
    // The drop is observed through the log on standard input, which must keep answering meanwhile.
    // The last answer is kept for the failure message.
    logs = bare(s.harness.line({{"logs", true}}));
    dropped = logs.dump().find("page connection dropped") != std::string::npos;
    if (!dropped) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(dropped) << logs.dump().substr(0, 400);
  ::close(fd);
  EXPECT_EQ(s.harness.finish(), 0);
}

TEST(HarnessServe, RefusesOptionsAndFoldersItCannotServe) {
  // A port without a folder to serve is refused. finish() waits for the process, so 2 is the exit
  // status of the harness itself.
  EXPECT_EQ(HarnessProcess({"--port", "8080"}).finish(), 2);
  EXPECT_EQ(HarnessProcess({"--serve", "/nonexistent/page", "--port", "0"}).finish(), 2);
  // The folder exists here, so only the port is at fault: 65536 is one more than the largest port,
  // 65535.
  EXPECT_EQ(HarnessProcess({"--serve", ".", "--port", "65536"}).finish(), 2);
}

TEST(HarnessServe, BridgeOverTheSocketBesideStandardInput) {
  Served s({"--read-limit-ms", "200"});
  PageSocket page(s.url, s.origin);
  ASSERT_TRUE(page.open());

  struct Case {
    std::string message, answer;
  };
  // The order matters: the store is set before it is read, and connect_4k answers false while no
  // device is plugged. The last message has 100000 brackets, well below the length limit, so it is
  // refused for its depth, and still under its own id.
  const Case cases[] = {
      {R"({"id":1,"kind":"shell","op":"platform"})", R"({"id":1,"ok":"linux"})"},
      {R"({"id":2,"kind":"shell","op":"window.setSize","width":800,"height":600})", R"({"id":2,"ok":null})"},
      {R"({"id":3,"kind":"shell","op":"window.show"})", R"({"id":3,"ok":null})"},
      {R"({"id":4,"kind":"invoke","cmd":"get_firmware_3k_version"})", R"({"id":4,"ok":"0.1.1"})"},
      {R"({"id":5,"kind":"invoke","cmd":"connect_4k","args":{}})", R"({"id":5,"ok":false})"},
      {R"({"id":6,"kind":"shell","op":"store.set","store":".settings.dat","key":"language","value":"ko"})",
       R"({"id":6,"ok":null})"},
      {R"({"id":7,"kind":"shell","op":"store.save","store":".settings.dat"})", R"({"id":7,"ok":null})"},
      {R"({"id":8,"kind":"shell","op":"store.get","store":".settings.dat","key":"language"})", R"({"id":8,"ok":"ko"})"},
      {R"({"id":9,"kind":"shell","op":"store.get","store":"settings.dat","key":"language"})",
       R"({"id":9,"err":"unknown store settings.dat"})"},
      {"not json", R"({"id":null,"err":"malformed bridge message: not JSON"})"},
      {R"({"id":10,"kind":"invoke","cmd":"connect_4k","args":{"a":)" + std::string(50000, '[') +
           std::string(50000, ']') + "}}",
       R"({"id":10,"err":"malformed bridge message: nested too deep"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(page.call(c.message), Strings{c.answer}) << c.message.substr(0, 80);
  // The two window calls of the page, ids 2 and 3, in order. Reading the list empties it, so the
  // next read gives an empty one.
  EXPECT_EQ(bare(s.harness.line({{"window", true}})), (Json{{"ok", Json::parse(R"([["setSize",800,600],["show"]])")}}));
  EXPECT_EQ(bare(s.harness.line({{"window", true}})), (Json{{"ok", Json::array()}}));

  // A device plugged on standard input is seen and driven by the page.
  EXPECT_EQ(bare(s.harness.line({{"plug", "4k"}, {"id", "a"}})), (Json{{"ok", "sim/a"}}));
  EXPECT_EQ(page.call(R"({"id":11,"kind":"invoke","cmd":"refresh_devices"})"), Strings{R"({"id":11,"ok":true})"});
  // The same command answered false as id 5; the plugged and refreshed device makes the
  // difference.
  EXPECT_EQ(page.call(R"({"id":12,"kind":"invoke","cmd":"connect_4k"})"), Strings{R"({"id":12,"ok":true})"});
  // Connecting must have left traffic on the simulated device; its content is not compared.
  const Json wire = bare(s.harness.line({{"wire", "a"}}));
  ASSERT_TRUE(wire["ok"].is_array());
  EXPECT_FALSE(wire["ok"].empty());

  // Page logs of refusals are readable on standard input.
  const Json logs = bare(s.harness.line({{"logs", true}}));
  EXPECT_NE(logs.dump().find("bridge message refused: malformed bridge message: not JSON"), std::string::npos);

  // A second page (a reload) has subscriptions of its own; the store is shared.
  PageSocket reloaded(s.url, s.origin);
  ASSERT_TRUE(reloaded.open());
  // The id 1 was used by the first page too: ids belong to one connection.
  EXPECT_EQ(reloaded.call(R"({"id":1,"kind":"shell","op":"store.get","store":".settings.dat","key":"language"})"),
            Strings{R"({"id":1,"ok":"ko"})"});
  EXPECT_EQ(s.harness.finish(), 0);
}

TEST(HarnessServe, UploadProgressReachesThePageBeforeTheAnswer) {
  Served s({"--read-limit-ms", "200"});
  PageSocket page(s.url, s.origin);
  PageSocket other(s.url, s.origin);  // subscribes to nothing
  ASSERT_TRUE(page.open() && other.open());
  EXPECT_EQ(bare(s.harness.line({{"plug", "boot4k"}, {"id", "b"}})), (Json{{"ok", "sim/b"}}));
  // Subscribed before the upload starts, so no progress event is missed.
  EXPECT_EQ(page.call(R"({"id":1,"kind":"shell","op":"listen","event":"iap_process"})"), Strings{R"({"id":1,"ok":1})"});
  EXPECT_EQ(page.call(R"({"id":2,"kind":"invoke","cmd":"connect_iap"})"), Strings{R"({"id":2,"ok":null})"});
  Json image = Json::array();
  // The cast keeps the low eight bits, so each value fits a byte: i = 36 gives 255 and i = 37
  // gives 262, stored as 6.
  for (std::size_t i = 0; i < 513; ++i) image.push_back(static_cast<std::uint8_t>(i * 7 + 3));
  // Overwrites the pattern at four fixed offsets; at 0x34, i = 52, the formula had left 367 - 256
  // = 111.
  image[0x34] = 0x73;
  image[0x35] = 0x00;
  image[0x36] = 0x10;
  image[0x37] = 0x00;
  // The answer is the number of bytes taken over, all 513.
  EXPECT_EQ(page.call(Json{{"id", 3}, {"kind", "invoke"}, {"cmd", "iap_start"}, {"args", {{"data", image}}}}.dump()),
            Strings{R"({"id":3,"ok":513})"});

  // Sent without call(), which would return the first progress event instead of the answer.
  page.send(R"({"id":4,"kind":"invoke","cmd":"iap_flush"})");
  const Strings flushed = page.until_answer(4);
  // At least one event and the answer; fewer also means that the answer did not come in time.
  ASSERT_GE(flushed.size(), 2u);
  EXPECT_EQ(flushed.back(), R"({"id":4,"ok":null})");
  // Goes over everything but the last message, which is the answer.
  for (std::size_t i = 0; i + 1 < flushed.size(); ++i) {
    EXPECT_EQ(Json::parse(flushed[i]).value("event", ""), "iap_process") << flushed[i];
  }
  // The harness records the same events, in the shared sequence.
  const Json events = bare(s.harness.line({{"events", true}}));
  // One less than the page received, as the answer is not an event.
  EXPECT_EQ(events["ok"].size(), flushed.size() - 1);
  // The page without a subscription got none of them.
  EXPECT_EQ(other.call(R"({"id":1,"kind":"shell","op":"platform"})"), Strings{R"({"id":1,"ok":"linux"})"});
  // The platform answer was the first message this page got. Events sent to it during the upload
  // would have come before that answer.
  EXPECT_EQ(other.pending(), 0u);
  EXPECT_EQ(s.harness.finish(), 0);
}

TEST(HarnessServe, RefusesPagesOfAnotherOrigin) {
  Served s;
  PageSocket stranger(s.url, "http://example.com");
  // The handshake fails, so on_connected gets no socket. The harness itself goes on and exits
  // normally.
  EXPECT_FALSE(stranger.open());
  EXPECT_EQ(s.harness.finish(), 0);
}

}  // namespace
