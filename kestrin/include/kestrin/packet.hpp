#pragma once
// kestrin::packet: the host-to-device packet and its framing into HID output reports.
//
// A packet is a one-byte id and a payload. Its frame is
//
//   id | payload length L (u16, big-endian) | L payload bytes
//
// and the frame travels in 65-byte output reports: byte 0 is the HID report id (0); the
// first report carries frame bytes 0..63 in bytes 1..64, every later report has the
// continuation marker 0xFE in byte 1 and the next 63 frame bytes in bytes 2..64. Bytes past
// the end of the frame are 0.
//
//   auto builder = kestrin::packet::Packet::build_packets(Packet{3, {}});
//   while (auto report = builder.next()) device.write(*report);   // 00 03 00 00 00 ...
//
// Payload size: the length field holds 16 bits, so a payload may be at most
// `kMaxPayload` (65,535) bytes. Callers that send a payload of outside origin check
// `Packet::fits()` first and fail their operation with `Error::invalid_packet()` before
// writing anything; the build functions treat a payload that does not fit as a bug and
// throw std::length_error instead of sending a length that disagrees with the bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace kestrin::packet {

/// Size of one HID output report, report id included.
inline constexpr std::size_t kReportSize = 65;
/// The largest payload that the 16-bit length field can state.
inline constexpr std::size_t kMaxPayload = 0xFFFF;
/// Byte 1 of every report after the first one of a frame.
inline constexpr std::uint8_t kContinuation = 0xFE;
/// A large frame pads its payload with zero bytes up to this length.
inline constexpr std::size_t kLargeMinPayload = 62;

/// One 65-byte output report.
using Report = std::array<std::uint8_t, kReportSize>;

class PacketBuilder;

/// One protocol message: id and payload.
struct Packet {
  std::uint8_t id = 0;
  std::vector<std::uint8_t> data;

  /// True when the payload fits the 16-bit length field (at most kMaxPayload bytes).
  bool fits() const noexcept { return data.size() <= kMaxPayload; }

  /// The frame: id, payload length (big-endian), payload. Allocated once at L + 3 bytes.
  /// Throws std::length_error when `!p.fits()`.
  static std::vector<std::uint8_t> build_vec(Packet p);
  /// A builder over the frame of `build_vec`, at position 0.
  static PacketBuilder build_packets(Packet p);
  /// A builder over the large frame: the length field states max(L, 62) and the payload
  /// is followed by zero bytes up to 62 bytes. Always at least two reports.
  static PacketBuilder build_packets_large(Packet p);

  /// Member forms of the above; they consume the packet.
  std::vector<std::uint8_t> build_vec() &&;
  PacketBuilder build_packets() &&;
  PacketBuilder build_packets_large() &&;

  /// Debug text: `Packet { id: 102, data: [1, 2, 3] }` (decimal values).
  std::string debug() const;

  friend bool operator==(const Packet&, const Packet&) = default;
};

/// The sequence of output reports of one frame.
class PacketBuilder {
public:
  PacketBuilder() = default;
  explicit PacketBuilder(std::vector<std::uint8_t> frame);

  /// The next output report, or nothing once the frame is used up (and on every later call).
  std::optional<Report> next();

  /// Number of frame bytes to send (the frame's length).
  std::size_t total() const noexcept { return total_; }
  /// Index of the next frame byte to send; never above total().
  std::size_t position() const noexcept { return position_; }
  const std::vector<std::uint8_t>& frame() const noexcept { return frame_; }

private:
  std::vector<std::uint8_t> frame_;
  std::size_t total_ = 0;
  std::size_t position_ = 0;
};

/// Free form of Packet::debug().
inline std::string debug(const Packet& p) { return p.debug(); }

}  // namespace kestrin::packet

/// Formats a packet as its debug text.
template <>
struct fmt::formatter<kestrin::packet::Packet> : fmt::formatter<std::string_view> {
  template <typename Ctx>
  auto format(const kestrin::packet::Packet& p, Ctx& ctx) const {
    const std::string s = p.debug();
    return fmt::formatter<std::string_view>::format(std::string_view(s), ctx);
  }
};
