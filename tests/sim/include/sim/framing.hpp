#pragma once
// The device side of the keypads' packet framing, for firmware models.
//
// FrameAssembler turns the host's 65-byte output reports back into frames (id, big-endian
// payload length, payload; later reports of a frame carry 0xFE in byte 1). ReplySender cuts
// a reply into 64-byte input reports (id, length and 61 payload bytes, then 64 payload bytes
// a report) and holds each further report back until the host acknowledges the previous one
// with a packet of the reply's id whose one payload byte is the sequence number 1, 2, ...
// (counting on from 0 after 255).
//
//   sim::FrameAssembler in;
//   sim::ReplySender out;
//   if (auto frame = in.push(report)) {
//     if (!out.take_ack(*frame)) out.send(frame->id, 1, payload_for(*frame));
//   }
//   while (auto report = out.poll()) ...

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "sim/firmware.hpp"

namespace sim {

/// One reassembled host-to-device frame.
struct Frame {
  std::uint8_t id = 0;
  std::vector<std::uint8_t> payload;  // as many bytes as the length field states

  bool operator==(const Frame&) const = default;
};

class FrameAssembler {
public:
  /// Takes one output report; returns the frame it completes, if any. A first report that
  /// arrives while a frame is unfinished drops the unfinished one; a continuation report
  /// with no frame in progress is ignored.
  std::optional<Frame> push(const OutputReport& report);
  bool in_progress() const { return active_; }

private:
  bool active_ = false;
  std::size_t length_ = 0;
  Frame frame_;
};

/// Faults of the replies a model sends. Each applies to every reply (or only to the
/// replies to `only_for`) until it is changed.
struct ReplyFaults {
  /// Apply the faults only to replies to requests with this id.
  std::optional<std::uint8_t> only_for;
  /// The reply carries this id byte instead of its own (a "bad id").
  std::optional<std::uint8_t> reply_id;
  /// The payload is cut to at most this many bytes; the length field states the cut length.
  std::optional<std::size_t> payload_limit;
  /// The length field states this many bytes more than the reply sends (at most 65,535).
  std::size_t overstate = 0;

  bool applies_to(std::uint8_t request_id) const { return !only_for || *only_for == request_id; }

  /// Replies carry `id` instead of their own.
  static ReplyFaults bad_id(std::uint8_t id, std::optional<std::uint8_t> request = std::nullopt) {
    ReplyFaults f;
    f.only_for = request;
    f.reply_id = id;
    return f;
  }
  /// Reply payloads are cut to `limit` bytes.
  static ReplyFaults short_payload(std::size_t limit, std::optional<std::uint8_t> request = std::nullopt) {
    ReplyFaults f;
    f.only_for = request;
    f.payload_limit = limit;
    return f;
  }
  /// Replies state `extra` bytes more than they send.
  static ReplyFaults overstated(std::size_t extra, std::optional<std::uint8_t> request = std::nullopt) {
    ReplyFaults f;
    f.only_for = request;
    f.overstate = extra;
    return f;
  }
};

class ReplySender {
public:
  /// Queues a reply to request `request_id`: its first report is ready at once, each
  /// further one after its acknowledgement. A reply still unfinished is dropped.
  void send(std::uint8_t request_id, std::uint8_t id, std::vector<std::uint8_t> payload);

  /// True when `frame` is the acknowledgement the unfinished reply waits for; the next
  /// report is then released. Any other frame while a reply is unfinished drops that reply
  /// (the host has moved on) and returns false.
  bool take_ack(const Frame& frame);

  /// The next report ready to go to the host.
  std::optional<InputReport> poll();

  /// Reports held back for acknowledgements, and acknowledgements accepted so far.
  std::size_t held() const { return held_.size(); }
  std::size_t acknowledgements() const { return acks_; }

  ReplyFaults faults;

private:
  std::deque<InputReport> ready_;
  std::deque<InputReport> held_;
  std::uint8_t reply_id_ = 0;
  std::uint8_t next_seq_ = 1;
  std::size_t acks_left_ = 0;  // acknowledgements the stated length of the reply still calls for
  std::size_t acks_ = 0;
};

}  // namespace sim
