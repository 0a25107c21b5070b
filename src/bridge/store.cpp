#include "bridge/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>
#include <glib.h>

#include "dispatcher/nesting.hpp"
#include "files/atomic_file.hpp"

namespace kestrin_configurator::bridge {

namespace fs = std::filesystem;

namespace {

/// The whole content of a regular file; none when it cannot be opened or read.
std::optional<std::string> read_regular_file(const fs::path& path) {
  // O_NONBLOCK: a FIFO put in the file's place must not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string text;
  struct stat st {};
  bool good = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buffer[16384];
  while (good) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) good = false;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!good) return std::nullopt;
  return text;
}

/// The object a store file holds; empty for anything else (no file, unreadable, not JSON,
/// nested too deep to read safely, not an object).
Store::Json read_store_file(const fs::path& path) {
  auto text = read_regular_file(path);
  if (!text || !dispatcher::within_nesting_limit(*text)) return Store::Json::object();
  Store::Json value = Store::Json::parse(*text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return Store::Json::object();
  return value;
}

}  // namespace

fs::path Store::default_directory() { return fs::path(g_get_user_data_dir()) / kAppIdentifier; }

bool Store::allowed(std::string_view name) {
  return std::find(kStoreNames.begin(), kStoreNames.end(), name) != kStoreNames.end();
}

Store::Store(fs::path directory) : directory_(std::move(directory)) {}

kestrin::Result<Store::Json*, std::string> Store::open(std::string_view name) {
  if (!allowed(name)) return kestrin::Err(fmt::format("unknown store {}", name));
  auto it = loaded_.find(name);
  if (it == loaded_.end()) it = loaded_.emplace(std::string(name), read_store_file(directory_ / name)).first;
  return &it->second;
}

kestrin::Result<Store::Json, std::string> Store::get(std::string_view name, const std::string& key) {
  auto object = open(name);
  if (!object) return kestrin::Err(object.error());
  auto it = (*object)->find(key);
  if (it == (*object)->end()) return Json(nullptr);
  return Json(*it);
}

kestrin::Result<void, std::string> Store::set(std::string_view name, const std::string& key, Json value) {
  auto object = open(name);
  if (!object) return kestrin::Err(object.error());
  (**object)[key] = std::move(value);
  return kestrin::Ok{};
}

kestrin::Result<void, std::string> Store::save(std::string_view name) {
  auto object = open(name);
  if (!object) return kestrin::Err(object.error());
  std::error_code ec;
  fs::create_directories(directory_, ec);
  if (ec) return kestrin::Err(ec.message());
  const std::string text = (*object)->dump(-1, ' ', false, Json::error_handler_t::replace);
  // A file that already holds exactly this text is left as it is: the page saves both files
  // on every start, and a rewrite waits for the disk twice (the file, then its folder).
  const fs::path path = directory_ / name;
  if (const auto on_disk = read_regular_file(path); on_disk && *on_disk == text) return kestrin::Ok{};
  return files::write_file_atomically(path, text);
}

}  // namespace kestrin_configurator::bridge
