#include "tallowmir/link.hpp"

#include <cstdio>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "kestrin/hexdump.hpp"
#include "tallowmir/packet_id.hpp"

namespace tallowmir::tallowmir {

namespace {

std::mutex g_timing_mutex;
LinkTiming& timing_slot() {
  static LinkTiming timing;
  return timing;
}

enum class Utf8 { Valid, Invalid, Incomplete };

// Checks the sequence that starts at `at`; on success `len` is its length.
Utf8 utf8_sequence(std::span<const std::uint8_t> b, std::size_t at, std::size_t& len) {
  const std::uint8_t c = b[at];
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c < 0x80) {
    len = 1;
    return Utf8::Valid;
  }
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return Utf8::Invalid;
  }
  for (std::size_t i = 1; i < len; ++i) {
    if (at + i >= b.size()) return Utf8::Incomplete;
    const std::uint8_t x = b[at + i];
    const bool ok = i == 1 ? (x >= lo && x <= hi) : (x & 0xC0) == 0x80;
    if (!ok) return Utf8::Invalid;
  }
  return Utf8::Valid;
}

}  // namespace

void LinkTiming::sleep_report_pause() { std::this_thread::sleep_for(kReportPause); }

LinkTiming default_link_timing() {
  std::lock_guard lock(g_timing_mutex);
  return timing_slot();
}

void set_default_link_timing(LinkTiming timing) {
  std::lock_guard lock(g_timing_mutex);
  timing_slot() = std::move(timing);
}

std::string hex_dump(std::span<const std::uint8_t> bytes) {
  return kestrin::hexdump::to_string(bytes);
}

void report_unexpected(std::string_view position, std::uint8_t id,
                       std::span<const std::uint8_t> payload) {
  const auto known = packet_id::from_i64(id);
  const std::string id_text = known ? std::string(packet_id::name(*known)) : std::to_string(id);
  const std::string text = fmt::format("[{}] packet.id = {}\n[{}] packet.data.hex_dump() = {}\n",
                                       position, id_text, position,
                                       kestrin::hexdump::HexDump{payload});
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

kestrin::Result<std::string, kestrin::error::Error> utf8_text(std::span<const std::uint8_t> bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t len = 0;
    switch (utf8_sequence(bytes, at, len)) {
      case Utf8::Valid:
        at += len;
        break;
      case Utf8::Invalid:
        return kestrin::Err(kestrin::error::Error::utf8_error(
            fmt::format("invalid utf-8 sequence from index {}", at)));
      case Utf8::Incomplete:
        return kestrin::Err(kestrin::error::Error::utf8_error(
            fmt::format("incomplete utf-8 byte sequence from index {}", at)));
    }
  }
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace tallowmir::tallowmir
