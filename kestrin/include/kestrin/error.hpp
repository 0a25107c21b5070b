#pragma once
// kestrin::error::Error: the protocol error of every driver operation and every transport.
//
// Nine variants, in this order, each with its display text (the key that the page looks
// up in its message tables):
//
//   InvalidPacket                       "invalid_packet"
//   EmptyConfig                         "empty_config"
//   Disconnect                          "device_disconnected"
//   ConfigCborParseFailed(decoder text) "config_cbor_parse_failed"
//   ConfigDataCheckFailed(key, value)   "config_data_check_failed, key: lighting_mode, data: 12"
//   ReadFailed(I/O error text)          "read_packet_failed"
//   UnexceptedResponse(reply Packet)    "unexcepted_response, packet_id: 2"
//   Utf8Error(conversion error text)    the conversion error's own text
//   Other(fixed text)                   the text itself
//
// The debug text is the variant name, followed for variants with a payload by the
// payload's debug text in parentheses: `Disconnect`, `ConfigDataCheckFailed("lighting_mode", 12)`,
// `UnexceptedResponse(Packet { id: 2, data: [] })`, `Other("数据交互时出错")`.
//
// A default-constructed Error is InvalidPacket.

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "kestrin/packet.hpp"

namespace kestrin::error {

enum class ErrorKind {
  InvalidPacket,
  EmptyConfig,
  Disconnect,
  ConfigCborParseFailed,
  ConfigDataCheckFailed,
  ReadFailed,
  UnexceptedResponse,
  Utf8Error,
  Other,
};

/// The I/O error text of a reply payload that is shorter than the bytes a decoder must read.
inline constexpr std::string_view kUnexpectedEof = "failed to fill whole buffer";

class Error {
public:
  Error() = default;

  static Error invalid_packet() { return Error(ErrorKind::InvalidPacket); }
  static Error empty_config() { return Error(ErrorKind::EmptyConfig); }
  static Error disconnect() { return Error(ErrorKind::Disconnect); }
  static Error config_cbor_parse_failed(std::string decoder_error);
  static Error config_data_check_failed(std::string key, std::int64_t value);
  static Error read_failed(std::string io_error);
  static Error unexcepted_response(packet::Packet reply);
  static Error utf8_error(std::string conversion_error);
  static Error other(std::string text);

  ErrorKind kind() const noexcept { return kind_; }

  /// The text payload: decoder error (ConfigCborParseFailed), I/O error (ReadFailed),
  /// conversion error (Utf8Error), the fixed text (Other), the key (ConfigDataCheckFailed);
  /// empty for the other variants.
  const std::string& text() const noexcept { return text_; }
  /// ConfigDataCheckFailed: the key (same as text()).
  const std::string& key() const noexcept { return text_; }
  /// ConfigDataCheckFailed: the value found; 0 for the other variants.
  std::int64_t value() const noexcept { return value_; }
  /// UnexceptedResponse: the reply packet; an empty packet for the other variants.
  const packet::Packet& packet() const noexcept { return packet_; }

  /// Display text (see the table above).
  std::string to_string() const;
  /// Debug text (see above).
  std::string debug() const;
  /// The variant's name, e.g. "UnexceptedResponse".
  std::string_view name() const noexcept;

  friend bool operator==(const Error&, const Error&) = default;

private:
  explicit Error(ErrorKind k) : kind_(k) {}

  ErrorKind kind_ = ErrorKind::InvalidPacket;
  std::string text_;
  std::int64_t value_ = 0;
  packet::Packet packet_;
};

}  // namespace kestrin::error

/// Formats an error as its display text.
template <>
struct fmt::formatter<kestrin::error::Error> : fmt::formatter<std::string_view> {
  template <typename Ctx>
  auto format(const kestrin::error::Error& e, Ctx& ctx) const {
    const std::string s = e.to_string();
    return fmt::formatter<std::string_view>::format(std::string_view(s), ctx);
  }
};
