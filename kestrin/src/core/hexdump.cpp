#include "kestrin/hexdump.hpp"

#include <algorithm>
#include <iterator>

namespace kestrin::hexdump {

namespace {

constexpr std::size_t kWidth = 16;  // bytes per row
constexpr std::size_t kGroup = 4;   // bytes per group

// Separator before the byte at column i: none before the first, two blanks between
// groups, one blank between bytes of a group.
const char* delimiter(std::size_t i) {
  if (i == 0) return "";
  return i % kGroup == 0 ? "  " : " ";
}

}  // namespace

void write(fmt::memory_buffer& out, std::span<const std::uint8_t> bytes) {
  auto it = std::back_inserter(out);
  fmt::format_to(it, "Length: {0} (0x{0:x}) bytes\n", bytes.size());
  for (std::size_t row = 0; row * kWidth < bytes.size(); ++row) {
    if (row > 0) out.push_back('\n');
    const auto line = bytes.subspan(row * kWidth, std::min(kWidth, bytes.size() - row * kWidth));
    fmt::format_to(it, "{:04x}:   ", row * kWidth);
    for (std::size_t i = 0; i < line.size(); ++i) fmt::format_to(it, "{}{:02x}", delimiter(i), line[i]);
    for (std::size_t i = line.size(); i < kWidth; ++i) fmt::format_to(it, "{}  ", delimiter(i));
    fmt::format_to(it, "   ");
    for (const std::uint8_t b : line) out.push_back(b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.');
  }
}

std::string to_string(std::span<const std::uint8_t> bytes) {
  fmt::memory_buffer buf;
  write(buf, bytes);
  return fmt::to_string(buf);
}

}  // namespace kestrin::hexdump
