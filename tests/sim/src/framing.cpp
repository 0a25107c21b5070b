/*
 * Reassembles request frames from output reports and splits replies into input reports released
 * one acknowledgement at a time. send() queues the first report in ready_ and the rest in held_,
 * take_ack() moves one across per correct sequence number, and poll() drains ready_. A new send()
 * drops what is left of the reply before it.
 */
#include "sim/framing.hpp"

#include <algorithm>

namespace sim {

std::optional<Frame> FrameAssembler::push(const OutputReport& report) {
  constexpr std::uint8_t kContinuation = 0xFE;
  if (report[1] == kContinuation) {
    if (!active_) return std::nullopt;
    // Of 100 stated bytes the first report brings 61, so this takes 39 and leaves the padding out.
    const std::size_t take = std::min<std::size_t>(length_ - frame_.payload.size(), 63);
    frame_.payload.insert(frame_.payload.end(), report.begin() + 2, report.begin() + 2 + take);
  } else {
    // A report with another id starts afresh even in the middle of a frame, dropping the
    // unfinished one.
    active_ = true;
    frame_ = Frame{report[1], {}};
    length_ = (std::size_t{report[2]} << 8) | report[3];
    frame_.payload.reserve(length_);
    const std::size_t take = std::min<std::size_t>(length_, 61);
    frame_.payload.insert(frame_.payload.end(), report.begin() + 4, report.begin() + 4 + take);
  }
  if (frame_.payload.size() < length_) return std::nullopt;
  active_ = false;
  return std::move(frame_);
}

void ReplySender::send(std::uint8_t request_id, std::uint8_t id, std::vector<std::uint8_t> payload) {
  ready_.clear();
  held_.clear();
  std::size_t stated = payload.size();
  if (faults.applies_to(request_id)) {
    if (faults.reply_id) id = *faults.reply_id;
    if (faults.payload_limit && payload.size() > *faults.payload_limit) {
      payload.resize(*faults.payload_limit);
    }
    stated = std::min<std::size_t>(payload.size() + faults.overstate, 0xFFFF);
  }
  payload.resize(std::min<std::size_t>(payload.size(), 0xFFFF));
  reply_id_ = id;
  next_seq_ = 1;
  // Counts the reports after the first from the stated length, rounded up: 200 bytes leave 139,
  // and (139 + 63) / 64 gives 3.
  acks_left_ = stated > 61 ? (stated - 61 + 63) / 64 : 0;

  InputReport first{};
  first[0] = id;
  first[1] = static_cast<std::uint8_t>(stated >> 8);
  first[2] = static_cast<std::uint8_t>(stated & 0xFF);
  std::size_t pos = std::min<std::size_t>(payload.size(), 61);
  std::copy_n(payload.begin(), pos, first.begin() + 3);
  ready_.push_back(first);
  while (pos < payload.size()) {
    InputReport next{};
    const std::size_t take = std::min<std::size_t>(payload.size() - pos, 64);
    std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(pos), take, next.begin());
    pos += take;
    held_.push_back(next);
  }
}

bool ReplySender::take_ack(const Frame& frame) {
  if (acks_left_ == 0) return false;
  if (frame.id == reply_id_ && frame.payload.size() == 1 && frame.payload[0] == next_seq_) {
    // A reply that states more than it holds swallows the acknowledgements of the
    // reports it never sends.
    if (!held_.empty()) {
      ready_.push_back(held_.front());
      held_.pop_front();
    }
    ++next_seq_;  // one byte: 255 is followed by 0
    ++acks_;
    --acks_left_;
    return true;
  }
  // Anything but the expected acknowledgement abandons the reply, and false leaves the frame to
  // the caller.
  acks_left_ = 0;
  held_.clear();
  return false;
}

std::optional<InputReport> ReplySender::poll() {
  if (ready_.empty()) return std::nullopt;
  InputReport r = ready_.front();
  ready_.pop_front();
  return r;
}

}  // namespace sim
