// The sinks: a file descriptor (standard output), the log file and the capture sink.

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include <spdlog/common.h>
#include <spdlog/sinks/base_sink.h>

#include "spdlog_glue.hpp"

namespace kestrin::log {

namespace {

/// Writes each line with write(2), retrying only the unwritten rest of the line. A failed
/// write throws; the logger reports it on standard error and goes on with the next sink.
/// A coloured sink writes the terminal's line, a plain one the log file's.
class FdSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
  FdSink(int fd, std::string name, bool coloured, bool owned)
      : fd_(fd), name_(std::move(name)), coloured_(coloured), owned_(owned) {}
  ~FdSink() override {
    if (owned_) ::close(fd_);
  }
  FdSink(const FdSink&) = delete;
  FdSink& operator=(const FdSink&) = delete;

protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::string line;
    const std::string_view payload(msg.payload.data(), msg.payload.size());
    if (coloured_) {
      format_log_line(line, detail::from_spdlog(msg.level), payload);
    } else {
      format_plain_log_line(line, detail::from_spdlog(msg.level), payload);
    }
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      ssize_t n = ::write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) spdlog::throw_spdlog_ex("Failed writing to " + name_, n < 0 ? errno : EIO);
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  void flush_() override {}

private:
  int fd_;
  std::string name_;
  bool coloured_;
  bool owned_;
};

/// Opens `name` in the folder `dir` for appending, created with 0666 before the umask,
/// without blocking (a FIFO would otherwise wait for a reader forever) and without following
/// a symbolic link. Fails for anything that is not a regular file; `errno_out` keeps the
/// reason of a failed open.
Result<int, std::string> open_regular_for_append(int dir, const std::string& name, int& errno_out) {
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666);
  errno_out = fd < 0 ? errno : 0;
  if (fd < 0) return Err(std::string(std::strerror(errno_out)));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Err(std::string("not a regular file"));
  }
  // Writes to a regular file never wait; the flag is dropped all the same.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buf(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

}  // namespace

SinkPtr fd_sink(int fd, std::string name) {
  // Colour codes are for a terminal: a pipe or a file gets the plain line, as the log file does.
  return std::make_shared<FdSink>(fd, std::move(name), ::isatty(fd) == 1, false);
}

SinkPtr stdout_sink() { return fd_sink(STDOUT_FILENO, "standard output"); }

Result<std::filesystem::path, std::string> app_log_dir(std::string_view app_id) {
  std::optional<std::filesystem::path> config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr) {
    std::filesystem::path p(xdg);
    if (p.is_absolute()) config = p;  // a relative value is ignored, as XDG says
  }
  if (!config) {
    if (auto home = home_dir()) config = *home / ".config";
  }
  if (!config) return Err(std::string("app_log_dir is None"));
  return *config / std::string(app_id) / "logs";
}

Result<SinkPtr, LogFileError> open_log_file_sink(const std::filesystem::path& dir, std::string_view file_name,
                                                 std::uintmax_t size_limit) {
  const auto failed = [](std::string text) { return Err(LogFileError{false, std::move(text)}); };
  const auto taken = [](std::string text) { return Err(LogFileError{true, std::move(text)}); };
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (ec) return failed(fmt::format("failed to create log directory {}: {}", dir.string(), ec.message()));
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    return failed(fmt::format("failed to create log directory {}: {}", dir.string(), std::strerror(errno)));
  }
  // The log folder itself is never a link that is followed: whatever is removed below is
  // removed from this folder, through its descriptor.
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) {
    const int error = errno;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return taken(fmt::format("the log directory {} is a symbolic link", dir.string()));
    }
    return failed(fmt::format("failed to open log directory {}: {}", dir.string(), std::strerror(error)));
  }
  const std::string name(file_name);
  const std::filesystem::path file = dir / name;
  const auto fail_closing = [dir_fd](Result<SinkPtr, LogFileError> result) {
    ::close(dir_fd);
    return result;
  };
  // The entry itself is looked at, never what a link there points to. A folder is left as
  // it is (it may hold someone's files); an oversized file, and anything else that is no
  // regular file, is removed: a new log begins.
  struct stat st {};
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) return fail_closing(taken(fmt::format("the log file {} is a folder", file.string())));
    if (!S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > size_limit) {
      if (::unlinkat(dir_fd, name.c_str(), 0) != 0) {
        return fail_closing(
            failed(fmt::format("failed to remove log file {}: {}", file.string(), std::strerror(errno))));
      }
    }
  }
  int open_errno = 0;
  auto fd = open_regular_for_append(dir_fd, name, open_errno);
  ::close(dir_fd);
  if (!fd && open_errno == EISDIR) return taken(fmt::format("the log file {} is a folder", file.string()));
  if (!fd) return failed(fmt::format("failed to open log file {}: {}", file.string(), fd.error()));
  return SinkPtr(std::make_shared<FdSink>(*fd, file.string(), false, true));
}

// ---- capture sink ----------------------------------------------------------

struct CaptureSink::State final : public spdlog::sinks::base_sink<std::mutex> {
  std::vector<CapturedLine> lines;
  std::string text;

  std::vector<CapturedLine> snapshot() {
    std::lock_guard lock(mutex_);
    return lines;
  }
  std::string snapshot_text() {
    std::lock_guard lock(mutex_);
    return text;
  }
  std::vector<CapturedLine> take() {
    std::lock_guard lock(mutex_);
    text.clear();
    return std::exchange(lines, {});
  }
  void reset() {
    std::lock_guard lock(mutex_);
    lines.clear();
    text.clear();
  }

protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::string_view payload(msg.payload.data(), msg.payload.size());
    Level level = detail::from_spdlog(msg.level);
    lines.push_back(
        CapturedLine{level, std::string(msg.logger_name.data(), msg.logger_name.size()), std::string(payload)});
    format_log_line(text, level, payload);
  }
  void flush_() override {}
};

CaptureSink::CaptureSink() : state_(std::make_shared<State>()) {}
SinkPtr CaptureSink::sink() const { return state_; }
std::vector<CapturedLine> CaptureSink::lines() const { return state_->snapshot(); }
std::string CaptureSink::text() const { return state_->snapshot_text(); }
std::vector<CapturedLine> CaptureSink::take() { return state_->take(); }
void CaptureSink::clear() { state_->reset(); }

}  // namespace kestrin::log
