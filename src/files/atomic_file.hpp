#pragma once
// Writing a whole file atomically, for the page's key-value files and the preset export.
//
//   auto written = files::write_file_atomically(path, text);   // error: the system's text

#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

#include "kestrin/result.hpp"

namespace kestrin_configurator::files {

/// Closes a descriptor once, on every path out of its user.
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

/// Writes `content` as the whole file at `target`, atomically: a temporary file in the same
/// folder is written, flushed to disk and renamed over the target, so a failure leaves the
/// target as it was and no partial file behind. A replaced file keeps its permission bits.
/// The error is the system's description of the failure.
kestrin::Result<void, std::string> write_file_atomically(const std::filesystem::path& target, std::string_view content);

}  // namespace kestrin_configurator::files
