#pragma once
// kestrin_harness::LineReader: splits the bytes of standard input into lines without
// holding more of one line than its first `limit + 1` bytes. A longer line is cut there
// (which tells the reader of the line that it was too long) and the rest of it is skipped
// up to its newline as it arrives.
//
//   LineReader lines(kMaxMessageBytes);
//   lines.feed(chunk, [](std::string_view line) { ... });   // each complete line, no newline
//   if (auto last = lines.finish()) ...                     // an unterminated last line

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin_harness {

class LineReader {
public:
  explicit LineReader(std::size_t limit) : limit_(limit) {}

  template <typename OnLine>
  void feed(std::string_view bytes, OnLine&& on_line) {
    while (!bytes.empty()) {
      const std::size_t end = bytes.find('\n');
      const std::string_view part = bytes.substr(0, end);
      if (pending_.size() <= limit_) pending_.append(part.substr(0, limit_ + 1 - pending_.size()));
      if (end == std::string_view::npos) return;
      on_line(std::string_view(pending_));
      pending_.clear();
      bytes.remove_prefix(end + 1);
    }
  }

  /// At the end of input: the last line when it had no newline.
  std::optional<std::string> finish() {
    if (pending_.empty()) return std::nullopt;
    std::string last;
    last.swap(pending_);
    return last;
  }

private:
  std::size_t limit_;
  std::string pending_;
};

}  // namespace kestrin_harness
