#include "cmdpreset/preset_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kestrin_configurator::cmdpreset {

namespace fs = std::filesystem;
using dispatcher::Json;

namespace {

std::string errno_text(int code) { return std::generic_category().message(code); }

Json preset_filters() {
  return Json::array({Json{{"label", kPresetFilterLabel}, {"extensions", Json::array({kPresetFileExtension})}}});
}

/// The chosen path of a dialog answer; none for a cancelled dialog.
std::optional<fs::path> chosen_path(const Json& answer) {
  if (!answer.is_string()) return std::nullopt;
  const auto& text = answer.get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  return fs::path(text);
}

std::optional<fs::path> ask(dispatcher::Desktop* desktop, const Json& request) {
  if (desktop == nullptr) return std::nullopt;  // no desktop to ask: as if cancelled
  return chosen_path(desktop->dialog(request));
}

/// Closes a descriptor once, on every path out of the writer.
class Fd {
public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  /// Closes now and reports the failure of close (a delayed write error shows up there).
  int close() {
    const int r = ::close(fd_);
    fd_ = -1;
    return r;
  }

private:
  int fd_;
};

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

/// A fresh temporary name beside the target: ".<name>.<random>.tmp", the name shortened so
/// that the whole stays within the usual 255-byte limit of a file name.
fs::path temporary_beside(const fs::path& dir, const std::string& name) {
  return dir / ("." + name.substr(0, 200) + "." + device_preset::new_preset_id() + ".tmp");
}

}  // namespace

std::string suggested_file_name(std::string_view preset_name) {
  std::string out;
  out.reserve(preset_name.size());
  for (std::size_t i = 0; i < preset_name.size(); ++i) {
    const auto c = static_cast<unsigned char>(preset_name[i]);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) {
      out += '_';
    } else if (c == 0xC2 && i + 1 < preset_name.size() && static_cast<unsigned char>(preset_name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(preset_name[i + 1]) <= 0x9F) {
      out += '_';  // U+0080 to U+009F, the C1 controls, in UTF-8
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Json save_dialog_request(std::string_view preset_name) {
  return Json{{"kind", "save_file"},
              {"file_name", suggested_file_name(preset_name)},
              {"filters", preset_filters()},
              {"confirm_overwrite", true}};
}

Json open_dialog_request() { return Json{{"kind", "open_file"}, {"filters", preset_filters()}}; }

namespace {

// The file that `path` names once every symbolic link on its end is followed; a dangling
// link resolves to the path it points at. Folders on the way are left as they are.
kestrin::Result<fs::path, std::string> link_target(fs::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    fs::path next = fs::read_symlink(path, ec);
    if (ec) return kestrin::Err(errno_text(ec.value()));
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return kestrin::Err(errno_text(ELOOP));
}

}  // namespace

kestrin::Result<void, std::string> write_file_atomically(const fs::path& link, std::string_view content) {
  // A link is kept: its target's content is replaced, in the target's folder.
  auto resolved = link_target(link);
  if (!resolved) return kestrin::Err(std::move(resolved).error());
  const fs::path& target = *resolved;
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") return kestrin::Err(errno_text(EISDIR));
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");

  // A replaced file keeps its read/write/execute bits (never set-id bits); a new one gets
  // the usual 0666 less the umask.
  std::optional<mode_t> keep_mode;
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) keep_mode = old.st_mode & 0777;

  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temp = temporary_beside(dir, name);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return kestrin::Err(errno_text(errno));
  Fd file(fd);

  auto fail = [&temp](int code) -> kestrin::Result<void, std::string> {
    ::unlink(temp.c_str());
    return kestrin::Err(errno_text(code));
  };
  if (!write_all(file.get(), content)) return fail(errno);
  if (keep_mode && ::fchmod(file.get(), *keep_mode) != 0) return fail(errno);
  if (::fsync(file.get()) != 0) return fail(errno);
  if (file.close() != 0) return fail(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);

  // Make the rename itself durable; the file is in place whether or not this succeeds.
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return kestrin::Ok{};
}

kestrin::Result<device_preset::DevicePreset, error::Error> read_preset_file(const fs::path& path) {
  const auto io_failure = [](int code) { return kestrin::Err(error::Error::io(errno_text(code))); };
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return io_failure(errno);
  Fd file(fd);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return io_failure(errno);
  if (S_ISDIR(st.st_mode)) return io_failure(EISDIR);
  if (!S_ISREG(st.st_mode)) return kestrin::Err(error::Error::io(std::string(kNotRegularFile)));

  // Read one byte past the limit to tell a file of exactly the limit from a larger one,
  // whatever the size the file claimed when it was opened.
  std::string text;
  char buffer[16384];
  while (text.size() <= kMaxPresetFileSize) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return io_failure(errno);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (text.size() > kMaxPresetFileSize) return io_failure(EFBIG);

  auto preset = device_preset::from_file_text(text);
  if (!preset) return kestrin::Err(error::Error::io(std::string(kNotPresetFile)));
  return std::move(*preset);
}

kestrin::Result<void, error::Error> save_preset_to_file(const device_preset::DevicePreset& preset,
                                                        dispatcher::Desktop* desktop) {
  const std::optional<fs::path> path = ask(desktop, save_dialog_request(preset.name));
  if (!path) return kestrin::Ok{};
  // Only a regular file is replaced: a FIFO or a device node at the path stays what it is.
  // (A link counts as what it points at; a path that does not exist yet is created.)
  struct stat st {};
  if (::stat(path->c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return kestrin::Err(error::Error::io(S_ISDIR(st.st_mode) ? errno_text(EISDIR) : std::string(kNotRegularFile)));
  std::string text;
  try {
    text = device_preset::to_file_text(preset);
  } catch (const nlohmann::ordered_json::exception& e) {
    // Only a text that is not UTF-8 fails here, and no parsed value holds one.
    return kestrin::Err(error::Error::io(e.what()));
  }
  auto written = write_file_atomically(*path, text);
  if (!written) return kestrin::Err(error::Error::io(std::move(written).error()));
  return kestrin::Ok{};
}

kestrin::Result<std::optional<device_preset::DevicePreset>, error::Error> load_preset_from_file(
    dispatcher::Desktop* desktop) {
  const std::optional<fs::path> path = ask(desktop, open_dialog_request());
  if (!path) return std::optional<device_preset::DevicePreset>();
  auto preset = read_preset_file(*path);
  if (!preset) return kestrin::Err(std::move(preset).error());
  return std::optional<device_preset::DevicePreset>(std::move(*preset));
}

}  // namespace kestrin_configurator::cmdpreset
