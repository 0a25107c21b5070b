#pragma once
// kestrin::hexdump::HexDump: the hex dump of a byte sequence in the drivers' log lines and
// diagnostic lines. One layout: a title line with the byte count, then rows of 16 bytes in
// groups of 4 with an offset (from 0) and an ASCII column; every byte is shown.
//
//   Length: 20 (0x14) bytes
//   0000:   48 65 6c 6c  6f 2c 20 77  6f 72 6c 64  21 00 01 02   Hello, world!...
//   0010:   7f 80 ff 41                                          ...A
//
// Printable ASCII (0x20..0x7E) stands for itself in the ASCII column, every other byte is
// a dot. The last row has no line break after it; an empty sequence gives the title line
// and its line break alone.
//
// HexDump is a view: it is formatted only when a formatter asks for it, so a log call
// below the active level costs nothing. The bytes must outlive the view.
//
//   spdlog::debug("收到数据包: {}", kestrin::hexdump::HexDump{buf});

#include <cstdint>
#include <span>
#include <string>

#include <fmt/format.h>

namespace kestrin::hexdump {

struct HexDump {
  std::span<const std::uint8_t> bytes;
};

/// Appends the dump of `bytes` to `out`.
void write(fmt::memory_buffer& out, std::span<const std::uint8_t> bytes);

/// The dump of `bytes` as a text.
std::string to_string(std::span<const std::uint8_t> bytes);

}  // namespace kestrin::hexdump

template <>
struct fmt::formatter<kestrin::hexdump::HexDump> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  template <typename Ctx>
  auto format(const kestrin::hexdump::HexDump& d, Ctx& ctx) const {
    fmt::memory_buffer buf;
    kestrin::hexdump::write(buf, d.bytes);
    return std::copy(buf.begin(), buf.end(), ctx.out());
  }
};
