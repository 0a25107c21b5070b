#pragma once
// The place in the source where a call was written, captured at the call site
// without <source_location> (which clang 14 cannot use with libstdc++ 12):
//
//   void check(bool ok, kestrin::SourceLocation at = kestrin::SourceLocation::current());
//
// `current()` as a default argument takes the caller's file, line and column.

#include <cstdint>
#include <string>
#if !defined(__clang__)
#include <source_location>
#endif

namespace kestrin {

struct SourceLocation {
  const char* file = "";
  std::uint32_t line = 0;
  std::uint32_t column = 0;

#if defined(__clang__)
  static constexpr SourceLocation current(const char* file = __builtin_FILE(), std::uint32_t line = __builtin_LINE(),
                                          std::uint32_t column = __builtin_COLUMN()) noexcept {
    return SourceLocation{file, line, column};
  }
#else
  // g++ has no __builtin_COLUMN; its std::source_location carries the column.
  static constexpr SourceLocation current(std::source_location at = std::source_location::current()) noexcept {
    return SourceLocation{at.file_name(), at.line(), at.column()};
  }
#endif

  /// "file:line:column", the form used in diagnostics and the fatal report.
  std::string to_string() const {
    return std::string(file) + ":" + std::to_string(line) + ":" + std::to_string(column);
  }
};

}  // namespace kestrin
