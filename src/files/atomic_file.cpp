#include "files/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "device_preset/device_preset.hpp"

namespace kestrin_configurator::files {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int code) { return std::generic_category().message(code); }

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
  // Appended piece by piece: g++ 12 warns (-Wrestrict) about `"." + std::string&&` in
  // optimised builds, wrongly.
  std::string file = ".";
  file.append(name, 0, 200).append(".").append(device_preset::new_preset_id()).append(".tmp");
  return dir / file;
}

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

}  // namespace kestrin_configurator::files
