/*
 * Turns a packet into one length-prefixed byte frame and cuts that frame into fixed-size reports.
 * The build functions check the size, lay out the frame and, for the packet forms, hand it to a
 * PacketBuilder, whose next() is called until it returns nothing.
 */
#include "kestrin/packet.hpp"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kestrin::packet {

namespace {

void require_fits(const Packet& p) {
  if (!p.fits()) {
    throw std::length_error(fmt::format("packet payload of {} bytes exceeds the 16-bit length field", p.data.size()));
  }
}

// id, length (big-endian), payload, then `pad` zero bytes; the length field states
// payload + pad.
std::vector<std::uint8_t> frame(const Packet& p, std::size_t pad) {
  const std::size_t n = p.data.size() + pad;
  std::vector<std::uint8_t> f;
  f.reserve(n + 3);
  f.push_back(p.id);
  f.push_back(static_cast<std::uint8_t>((n >> 8) & 0xFF));
  f.push_back(static_cast<std::uint8_t>(n & 0xFF));
  f.insert(f.end(), p.data.begin(), p.data.end());
  f.resize(n + 3, 0);
  return f;
}

}  // namespace

std::vector<std::uint8_t> Packet::build_vec(Packet p) {
  require_fits(p);
  return frame(p, 0);
}

PacketBuilder Packet::build_packets(Packet p) { return PacketBuilder(build_vec(std::move(p))); }

PacketBuilder Packet::build_packets_large(Packet p) {
  require_fits(p);
  // Only a payload shorter than kLargeMinPayload is padded, and the length field then counts the
  // zeros as payload.
  const std::size_t pad = p.data.size() < kLargeMinPayload ? kLargeMinPayload - p.data.size() : 0;
  return PacketBuilder(frame(p, pad));
}

std::vector<std::uint8_t> Packet::build_vec() && { return build_vec(std::move(*this)); }
PacketBuilder Packet::build_packets() && { return build_packets(std::move(*this)); }
PacketBuilder Packet::build_packets_large() && { return build_packets_large(std::move(*this)); }

std::string Packet::debug() const { return fmt::format("Packet {{ id: {}, data: [{}] }}", id, fmt::join(data, ", ")); }

// The total is read from the member, since the parameter has already been moved from; frame_ must
// therefore be declared before total_.
PacketBuilder::PacketBuilder(std::vector<std::uint8_t> frame)
    : frame_(std::move(frame)), total_(frame_.size()), position_(0) {}

std::optional<Report> PacketBuilder::next() {
  if (position_ >= total_) return std::nullopt;
  Report report{};
  std::size_t dest = 1;
  std::size_t capacity = kReportSize - 1;  // the first report: frame bytes 0..63
  // Only a full first report brings position_ this far. A frame of 203 bytes goes out as 64, 63,
  // 63 and 13 bytes, the later reports giving up one byte to the marker.
  if (position_ >= kReportSize - 1) {
    report[1] = kContinuation;
    dest = 2;
    capacity = kReportSize - 2;
  }
  const std::size_t count = std::min(total_ - position_, capacity);
  std::copy_n(frame_.begin() + static_cast<std::ptrdiff_t>(position_), count,
              report.begin() + static_cast<std::ptrdiff_t>(dest));
  position_ += count;
  return report;
}

}  // namespace kestrin::packet
