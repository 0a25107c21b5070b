#include "page_server.hpp"

#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <libsoup/soup.h>

#include "bridge/bridge.hpp"
#include "dispatcher/nesting.hpp"
#include "kestrin/log.hpp"
#include "line_reader.hpp"

namespace kestrin_harness {

namespace fs = std::filesystem;
namespace bridge = kestrin_configurator::bridge;

namespace {

constexpr std::string_view kLogTarget = "kestrin_harness::page_server";
/// The socket's own limit on a message: the bridge refuses (and answers) a message longer
/// than its limit, the socket library closes the connection for one over this.
constexpr guint64 kMaxMessageSize = 16 * 1024 * 1024;
/// The most a page may leave unread before it is dropped.
constexpr std::uint64_t kMaxUnreadBytes = 16 * 1024 * 1024;
/// Counted per message sent: a WebSocket frame's header takes 2 to 10 bytes.
constexpr std::uint64_t kFrameHeaderBytes = 10;

/// The window of the served page: every op succeeds at once and is recorded.
class RecordedWindow final : public bridge::Window {
public:
  void set_size(int width, int height) override { ops_.push_back(Json::array({"setSize", width, height})); }
  void show(std::function<void()> done) override {
    ops_.push_back(Json::array({"show"}));
    done();
  }
  Json take() { return std::exchange(ops_, Json::array()); }

private:
  Json ops_ = Json::array();
};

/// One page connection. Kept until the process ends, since answers of its calls may still
/// be on their way when the page goes.
struct Server;

struct Page {
  Server* server = nullptr;
  SoupWebsocketConnection* socket = nullptr;  // null once closed
  std::unique_ptr<bridge::Bridge> bridge;
  int fd = -1;             // the connection's socket, for what its peer has acknowledged
  std::uint64_t sent = 0;  // bytes handed to the connection (an estimate of its frames)
};

struct Server {
  Harness& harness;
  GlibLoop& loop;
  int root;  // the served folder, opened once
  fs::path data_dir;
  RecordedWindow window;
  std::unique_ptr<bridge::Store> store;
  std::vector<std::unique_ptr<Page>> pages;
  LineReader lines{kestrin_configurator::dispatcher::kMaxMessageBytes};
};

/// MIME types of the files a page build holds; anything else is left to GIO's guess.
std::string mime_type(const fs::path& file) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
  };
  const std::string ext = file.extension().string();
  for (const auto& [e, type] : kTypes) {
    if (ext == e) return std::string(type);
  }
  gchar* guessed = g_content_type_guess(file.c_str(), nullptr, 0, nullptr);
  gchar* mime = g_content_type_get_mime_type(guessed);
  std::string out = mime != nullptr ? mime : "application/octet-stream";
  g_free(mime);
  g_free(guessed);
  return out;
}

/// A descriptor that is closed when it goes.
class Fd {
public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

/// A file the server has opened, with the name its type is told by.
struct OpenedFile {
  Fd fd;
  std::string name;
};

/// Opens `name` in the folder `dir` without following a link; a FIFO or device does not make
/// the open wait.
Fd open_in(int dir, const std::string& name, int flags) {
  return Fd(::openat(dir, name.c_str(), flags | O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

/// The regular file under the root that a request path names, opened; none for a path that
/// leaves the root or names nothing servable. `encoded_path` is the request's path as the
/// client sent it (the server keeps paths raw): it is decoded once here, and an encoded zero
/// byte names nothing. Left to itself libsoup would decode the path first, and "%00" would
/// end its text, so "/index.html%00.png" would name "/index.html".
///
/// Every part of the path is opened relative to the folder before it, starting at the
/// root's descriptor, and none is followed when it is a link: what is served is the file
/// that was opened, checked through its own descriptor, so nothing swapped in after a check
/// is ever read.
std::optional<OpenedFile> open_file_for(int root, const char* encoded_path) {
  if (encoded_path == nullptr || *encoded_path != '/') return std::nullopt;
  gchar* decoded = g_uri_unescape_string(encoded_path, nullptr);  // null for "%00" or a bad escape
  if (decoded == nullptr) return std::nullopt;
  const std::string path = decoded;
  g_free(decoded);
  std::vector<std::string> parts;
  std::string_view rest(path);
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the "/"
    const std::size_t end = rest.find('/');
    const std::string_view segment = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (segment == "." || segment == "..") return std::nullopt;
    if (!segment.empty()) parts.emplace_back(segment);
  }
  Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  std::string name = "index.html";
  for (std::size_t i = 0; i < parts.size() && current; ++i) {
    // Folders on the way; the last part may be a file or a folder.
    current = open_in(current.get(), parts[i], i + 1 < parts.size() ? O_DIRECTORY : 0);
    name = parts[i];
  }
  if (!current) return std::nullopt;
  struct stat st {};
  if (::fstat(current.get(), &st) != 0) return std::nullopt;
  if (!S_ISDIR(st.st_mode) && path.back() == '/') return std::nullopt;  // "index.html/" names no folder
  if (S_ISDIR(st.st_mode)) {
    current = open_in(current.get(), "index.html", 0);
    name = "index.html";
    if (!current || ::fstat(current.get(), &st) != 0) return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  return OpenedFile{std::move(current), std::move(name)};
}

/// The whole content of an opened regular file.
std::optional<std::string> read_all(int fd) {
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return content;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

void on_file_request(SoupServer*, SoupMessage* msg, const char*, GHashTable*, SoupClientContext*, gpointer data) {
  auto* server = static_cast<Server*>(data);
  if (msg->method != SOUP_METHOD_GET && msg->method != SOUP_METHOD_HEAD) {
    soup_message_set_status(msg, SOUP_STATUS_METHOD_NOT_ALLOWED);
    return;
  }
  auto file = open_file_for(server->root, soup_message_get_uri(msg)->path);
  auto content = file ? read_all(file->fd.get()) : std::nullopt;
  if (!content) {
    soup_message_set_status(msg, SOUP_STATUS_NOT_FOUND);
    return;
  }
  soup_message_headers_replace(msg->response_headers, "Cache-Control", "no-store");
  soup_message_set_response(msg, mime_type(file->name).c_str(), SOUP_MEMORY_COPY, content->data(), content->size());
  soup_message_set_status(msg, SOUP_STATUS_OK);
}

/// The bytes handed to the page's socket that its peer has not acknowledged yet: what the
/// socket library still queues plus what the system's send buffer holds. A page that reads
/// its messages keeps this small.
std::uint64_t unread_bytes(const Page& page) {
  if (page.fd < 0) return 0;
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(page.fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
      size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) {
    return 0;
  }
  return page.sent > info.tcpi_bytes_acked ? page.sent - info.tcpi_bytes_acked : 0;
}

/// Sends one message to the page; a page that leaves more than kMaxUnreadBytes unread is
/// dropped (its connection is shut down, which frees what was queued for it).
void send_to_page(Page& page, const std::string& text) {
  if (page.socket == nullptr || soup_websocket_connection_get_state(page.socket) != SOUP_WEBSOCKET_STATE_OPEN) {
    return;
  }
  if (unread_bytes(page) > kMaxUnreadBytes) {
    kestrin::log::warn(kLogTarget, "page connection dropped: it left more than {} bytes unread", kMaxUnreadBytes);
    ::shutdown(page.fd, SHUT_RDWR);
    page.fd = -1;
    soup_websocket_connection_close(page.socket, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION, nullptr);
    return;
  }
  soup_websocket_connection_send_text(page.socket, text.c_str());
  page.sent += text.size() + kFrameHeaderBytes;
}

void on_socket_message(SoupWebsocketConnection*, gint, GBytes* message, gpointer data) {
  auto* page = static_cast<Page*>(data);
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
  const std::string_view text(bytes != nullptr ? bytes : "", size);
  page->bridge->handle(text);
  // As after a connect line on standard input: a new bootloader connection gets the
  // shortened status limits.
  if (text.find("connect_iap") != std::string_view::npos || text.find("connect_device") != std::string_view::npos) {
    page->server->harness.shorten_bootloader_limits();
  }
}

void on_socket_closed(SoupWebsocketConnection* socket, gpointer data) {
  auto* page = static_cast<Page*>(data);
  if (page->socket != socket) return;
  page->socket = nullptr;
  g_signal_handlers_disconnect_by_data(socket, page);
  g_object_unref(socket);
  kestrin::log::debug(kLogTarget, "page connection closed");
}

void on_socket(SoupServer*, SoupWebsocketConnection* socket, const char*, SoupClientContext*, gpointer data) {
  auto* server = static_cast<Server*>(data);
  auto page = std::make_unique<Page>();
  Page* p = page.get();
  p->server = server;
  p->socket = static_cast<SoupWebsocketConnection*>(g_object_ref(socket));
  soup_websocket_connection_set_max_incoming_payload_size(socket, kMaxMessageSize);
  // The socket library keeps the connection's socket with the stream it took over.
  GIOStream* stream = soup_websocket_connection_get_io_stream(socket);
  if (auto* gsocket = static_cast<GSocket*>(g_object_get_data(G_OBJECT(stream), "GSocket"));
      gsocket != nullptr && G_IS_SOCKET(gsocket)) {
    p->fd = g_socket_get_fd(gsocket);
  } else if (G_IS_SOCKET_CONNECTION(stream)) {
    p->fd = g_socket_get_fd(g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream)));
  }
  p->bridge =
      std::make_unique<bridge::Bridge>(server->harness.dispatcher(), server->loop, server->window, *server->store,
                                       [p](const std::string& text) { send_to_page(*p, text); });
  g_signal_connect(socket, "message", G_CALLBACK(on_socket_message), p);
  g_signal_connect(socket, "closed", G_CALLBACK(on_socket_closed), p);
  server->pages.push_back(std::move(page));
  kestrin::log::debug(kLogTarget, "page connected");
}

[[noreturn]] void finish(Server& server) {
  std::error_code ec;
  fs::remove_all(server.data_dir, ec);
  std::cout.flush();
  std::fflush(nullptr);
  std::_Exit(0);
}

gboolean on_input(GIOChannel*, GIOCondition, gpointer data) {
  auto& server = *static_cast<Server*>(data);
  const auto answer = [&server](std::string_view line) {
    std::cout << server.harness.handle_line(line) << '\n' << std::flush;
  };
  char buffer[65536];
  const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
  if (n <= 0) {  // end of input, or it failed
    if (auto last = server.lines.finish()) answer(*last);
    finish(server);
  }
  server.lines.feed(std::string_view(buffer, static_cast<std::size_t>(n)), answer);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int serve_page(Harness& harness, GlibLoop& loop) {
  const fs::path root = *harness.options().serve;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    std::cerr << "kestrin-harness: --serve: not a folder: " << root.string() << '\n';
    return 2;
  }
  std::string data_dir = (fs::temp_directory_path(ec) / "kestrin-harness-data-XXXXXX").string();
  if (::mkdtemp(data_dir.data()) == nullptr) {
    std::cerr << "kestrin-harness: cannot make a temporary data folder\n";
    return 2;
  }

  // Lives until the process ends, like the harness. Every served file is opened relative
  // to the folder's descriptor.
  const int root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) {
    std::cerr << "kestrin-harness: --serve: cannot open the folder: " << root.string() << '\n';
    return 2;
  }
  auto* server = new Server{harness, loop, root_fd, data_dir, {}, std::make_unique<bridge::Store>(data_dir), {}};
  harness.observe_events([server](const std::string& name, const Json& payload) {
    for (const auto& page : server->pages) {
      if (page->socket != nullptr) page->bridge->deliver_event(name, payload);
    }
  });
  harness.add_control("window", [server](const Json&) { return Json{{"ok", server->window.take()}}; });

  SoupServer* soup = soup_server_new(SOUP_SERVER_SERVER_HEADER, "kestrin-harness",
                                     // open_file_for decodes the path itself, once
                                     SOUP_SERVER_RAW_PATHS, TRUE, nullptr);
  GError* error = nullptr;
  const guint port = harness.options().port.value_or(0);
  if (!soup_server_listen_local(soup, port, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::cerr << "kestrin-harness: cannot listen on 127.0.0.1:" << port << ": " << error->message << '\n';
    g_error_free(error);
    return 2;
  }
  GSList* uris = soup_server_get_uris(soup);
  const guint bound = uris != nullptr ? soup_uri_get_port(static_cast<SoupURI*>(uris->data)) : port;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(soup_uri_free));
  const std::string origin = fmt::format("http://127.0.0.1:{}", bound);
  soup_server_add_websocket_handler(soup, "/bridge", origin.c_str(), nullptr, on_socket, server, nullptr);
  soup_server_add_handler(soup, nullptr, on_file_request, server, nullptr);

  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_channel_set_encoding(input, nullptr, nullptr);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, server);

  std::cout << Json{{"serving", origin + "/"}, {"seq", harness.next_seq()}}.dump() << '\n' << std::flush;
  for (;;) g_main_context_iteration(loop.context(), TRUE);
}

}  // namespace kestrin_harness
