#pragma once
// Shared pieces of the keyboard driver tests: reply reports as the keyboard sends them, a
// driver over the in-memory transport with the pause counted instead of slept, and a
// transport over a handle of the simulated bus.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "hid/bus.hpp"
#include "kestrin/device.hpp"
#include "support/memory_device.hpp"
#include "tallowmir/tallowmir.hpp"

namespace tallowmir_test {

using Bytes = std::vector<std::uint8_t>;

/// The input reports of one reply: id, big-endian length and 61 payload bytes, then 64
/// payload bytes a report. `stated` overrides the length field.
inline std::vector<Bytes> reply_reports(std::uint8_t id, const Bytes& payload,
                                        std::optional<std::size_t> stated = std::nullopt) {
  const std::size_t length = stated.value_or(payload.size());
  std::vector<Bytes> out;
  Bytes first(64, 0);
  first[0] = id;
  first[1] = static_cast<std::uint8_t>(length >> 8);
  first[2] = static_cast<std::uint8_t>(length & 0xFF);
  std::size_t pos = 0;
  for (; pos < payload.size() && pos < 61; ++pos) first[3 + pos] = payload[pos];
  out.push_back(first);
  while (pos < payload.size()) {
    Bytes next(64, 0);
    for (std::size_t i = 0; i < 64 && pos < payload.size(); ++i, ++pos) next[i] = payload[pos];
    out.push_back(next);
  }
  return out;
}

inline void queue_reply(support::MemoryDevice& dev, std::uint8_t id, const Bytes& payload) {
  for (auto& r : reply_reports(id, payload)) dev.push_input(r);
}

/// An output report as the host writes it: 00, id, length, payload, zero-filled to 65.
inline Bytes output_report(std::uint8_t id, const Bytes& payload) {
  Bytes r(65, 0);
  r[1] = id;
  r[2] = static_cast<std::uint8_t>(payload.size() >> 8);
  r[3] = static_cast<std::uint8_t>(payload.size() & 0xFF);
  for (std::size_t i = 0; i < payload.size() && i < 61; ++i) r[4 + i] = payload[i];
  return r;
}

using MemoryDriver = tallowmir::tallowmir::Tallowmir<support::MemoryDevice>;

/// A driver over a fresh in-memory transport whose pauses are counted in `pauses`.
inline MemoryDriver memory_driver(std::shared_ptr<std::size_t> pauses = nullptr) {
  MemoryDriver d{support::MemoryDevice{}};
  if (pauses) {
    d.timing().pause = [pauses] { ++*pauses; };
  } else {
    d.timing().pause = nullptr;
  }
  return d;
}

/// A transport over a handle of the simulated bus; every failure is Disconnect.
class HandleDevice : public kestrin::device::Device {
public:
  explicit HandleDevice(std::unique_ptr<hid::Handle> h) : handle_(std::move(h)) {}
  HandleDevice(HandleDevice&&) = default;

  kestrin::Result<std::size_t, kestrin::error::Error> write(std::span<const std::uint8_t> d) override {
    auto r = handle_->write(d);
    if (!r) return kestrin::Err(kestrin::error::Error::disconnect());
    return *r;
  }
  kestrin::Result<std::size_t, kestrin::error::Error> read(std::span<std::uint8_t> buf) override {
    auto r = handle_->read(buf);
    if (!r) return kestrin::Err(kestrin::error::Error::disconnect());
    return *r;
  }
  kestrin::Result<std::size_t, kestrin::error::Error> read_timeout(std::span<std::uint8_t> buf,
                                                                   std::int32_t ms) override {
    auto r = handle_->read_timeout(buf, ms);
    if (!r) return kestrin::Err(kestrin::error::Error::disconnect());
    return *r;
  }
  kestrin::Result<void, kestrin::error::Error> clear_buffer() override {
    ++clears_;
    if (!handle_->set_nonblocking(true)) return kestrin::Err(kestrin::error::Error::disconnect());
    std::array<std::uint8_t, 64> buf{};
    for (;;) {
      auto r = handle_->read(buf);
      if (!r) return kestrin::Err(kestrin::error::Error::disconnect());
      if (*r == 0) break;
    }
    if (!handle_->set_nonblocking(false)) return kestrin::Err(kestrin::error::Error::disconnect());
    return kestrin::Ok{};
  }
  std::size_t clears() const { return clears_; }

private:
  std::unique_ptr<hid::Handle> handle_;
  std::size_t clears_ = 0;
};

}  // namespace tallowmir_test
