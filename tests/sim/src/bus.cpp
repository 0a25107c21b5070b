#include "sim/bus.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>

namespace sim {

namespace {

using Steady = std::chrono::steady_clock;
using kestrin::timing::TimePoint;

// Where an overdue report is (DeviceFaults::overdue): waiting for a read to give up on it,
// then for the host's next output report; any other report is Sent at once.
enum class Hold { Sent, UntilGivenUp, UntilNextOutput };

struct Queued {
  TimePoint ready;
  InputReport report;
  Hold hold = Hold::Sent;
};

// The input reports that have reached one handle, oldest first.
struct HandleQueue {
  std::deque<InputReport> reports;
};

struct SimDevice {
  hid::DeviceRecord record;
  std::optional<std::string> stem;  // plugged at a node of this stem, else at its own path
  std::shared_ptr<Firmware> firmware;
  DeviceFaults faults;
  bool plugged = true;
  std::uint64_t generation = 0;  // bumped on every unplug, so old handles stay dead
  std::vector<OutputReport> wire;
  std::size_t opens = 0;
  std::vector<std::shared_ptr<HandleQueue>> handles;
  // The reports the device has sent that have not reached the host yet, in the order sent.
  std::deque<Queued> on_the_way;
};

// The bus's clock as device links read it.
class BusClock final : public kestrin::timing::Clock {
public:
  explicit BusClock(const Bus::State& state) : state_(state) {}
  TimePoint now() const override;

private:
  const Bus::State& state_;
};

}  // namespace

struct Bus::State {
  mutable std::mutex mutex;
  std::condition_variable input;  // signalled when a report is queued or a device goes
  std::map<DeviceId, SimDevice> devices;
  DeviceId next_id = 0;
  double scale = 1.0;
  bool enumerate_fails = false;
  // Open handles by the node they were opened at, those of devices gone included.
  std::map<std::string, std::size_t, std::less<>> held_nodes;
  // Simulated time: the clock stands still until a read or advance() moves it.
  bool simulated = false;
  TimePoint simulated_now = TimePoint{} + std::chrono::hours(1);
  BusClock clock{*this};

  TimePoint now() const { return simulated ? simulated_now : Steady::now(); }

  bool node_free(std::string_view path) const {
    if (auto it = held_nodes.find(path); it != held_nodes.end() && it->second > 0) return false;
    for (const auto& [id, d] : devices) {
      if (d.plugged && d.record.path == path) return false;
    }
    return true;
  }

  // The lowest free node of `stem`: `stem`, `stem.1`, `stem.2`, ...
  std::string free_node(std::string_view stem) const {
    if (node_free(stem)) return std::string(stem);
    for (std::size_t n = 1;; ++n) {
      std::string path = fmt::format("{}.{}", stem, n);
      if (node_free(path)) return path;
    }
  }

  SimDevice& device(DeviceId id) {
    auto it = devices.find(id);
    if (it == devices.end()) throw std::out_of_range("no simulated device with this id");
    return it->second;
  }
  const SimDevice& device(DeviceId id) const {
    auto it = devices.find(id);
    if (it == devices.end()) throw std::out_of_range("no simulated device with this id");
    return it->second;
  }

  Steady::duration scaled(std::chrono::milliseconds d) const {
    if (simulated) return d;
    return std::chrono::duration_cast<Steady::duration>(
        std::chrono::duration<double, std::milli>(static_cast<double>(d.count()) * scale));
  }

  // Every report on its way that has arrived by `now` reaches each handle of the device
  // open at this moment, as hidraw hands each open handle a copy of every input report. A
  // report held back stops the ones behind it. Called before the set of open handles
  // changes and before a handle looks at its queue, so that a report reaches exactly the
  // handles that were open when it arrived.
  static bool deliver(SimDevice& d, TimePoint now) {
    bool any = false;
    while (!d.on_the_way.empty() && d.on_the_way.front().hold == Hold::Sent && d.on_the_way.front().ready <= now) {
      for (auto& h : d.handles) h->reports.push_back(d.on_the_way.front().report);
      d.on_the_way.pop_front();
      any = true;
    }
    return any;
  }

  // The host wrote a report: overdue reports given up on go out now (or when they are due).
  static void release_given_up(SimDevice& d, TimePoint now) {
    for (auto& q : d.on_the_way) {
      if (q.hold != Hold::UntilNextOutput) continue;
      q.hold = Hold::Sent;
      q.ready = std::max(q.ready, now);
    }
  }

  // A read gave up: what it waited for, overdue, may go out from the next output on.
  static void given_up(SimDevice& d) {
    for (auto& q : d.on_the_way) {
      if (q.hold == Hold::UntilGivenUp) q.hold = Hold::UntilNextOutput;
    }
  }

  // Moves simulated time to `t` (never back): reports due by then reach their handles.
  void advance_to(TimePoint t) {
    if (t <= simulated_now) return;
    simulated_now = t;
    for (auto& [id, d] : devices) deliver(d, simulated_now);
    input.notify_all();
  }

  void leave(SimDevice& d) {
    d.plugged = false;
    ++d.generation;
    d.handles.clear();
    d.on_the_way.clear();
    input.notify_all();
  }
};

namespace {

TimePoint BusClock::now() const {
  std::lock_guard lock(state_.mutex);
  return state_.now();
}

class SimHandle final : public hid::Handle {
public:
  SimHandle(std::shared_ptr<Bus::State> state, DeviceId id, std::uint64_t generation,
            std::shared_ptr<HandleQueue> queue, std::string node)
      : state_(std::move(state)), id_(id), generation_(generation), queue_(std::move(queue)), node_(std::move(node)) {
    ++state_->held_nodes[node_];
  }

  ~SimHandle() override {
    std::lock_guard lock(state_->mutex);
    if (auto held = state_->held_nodes.find(node_); held != state_->held_nodes.end() && --held->second == 0) {
      state_->held_nodes.erase(held);
    }
    auto it = state_->devices.find(id_);
    if (it == state_->devices.end()) return;
    Bus::State::deliver(it->second, state_->now());
    auto& hs = it->second.handles;
    hs.erase(std::remove(hs.begin(), hs.end(), queue_), hs.end());
  }

  kestrin::Result<std::size_t, std::string> write(std::span<const std::uint8_t> data) override {
    std::lock_guard lock(state_->mutex);
    SimDevice* d = live();
    if (d == nullptr || data.empty()) return kestrin::Err(std::string(kDisconnectedText));
    if (d->faults.disconnect_at) {
      if (*d->faults.disconnect_at <= 1) {
        d->faults.disconnect_at.reset();
        state_->leave(*d);
        return kestrin::Err(std::string(kDisconnectedText));
      }
      --*d->faults.disconnect_at;
    }
    OutputReport report{};
    std::copy_n(data.begin(), std::min(data.size(), report.size()), report.begin());
    d->wire.push_back(report);
    const auto now = state_->now();
    Bus::State::deliver(*d, now);
    Bus::State::release_given_up(*d, now);
    d->firmware->on_output(report);
    const auto ready = now + state_->scaled(d->faults.overdue.value_or(d->faults.reply_delay));
    const Hold hold = d->faults.overdue ? Hold::UntilGivenUp : Hold::Sent;
    while (auto in = d->firmware->poll_input()) {
      if (d->faults.silent) continue;
      d->on_the_way.push_back(Queued{ready, *in, hold});
    }
    Bus::State::deliver(*d, now);
    state_->input.notify_all();
    return data.size();
  }

  kestrin::Result<std::size_t, std::string> read(std::span<std::uint8_t> buf) override {
    if (nonblocking_) return read_until(buf, now());
    return read_until(buf, std::nullopt);
  }

  kestrin::Result<std::size_t, std::string> read_timeout(std::span<std::uint8_t> buf,
                                                         std::int32_t timeout_ms) override {
    if (timeout_ms < 0) return read_until(buf, std::nullopt);
    return read_until(buf, now() + state_->scaled(std::chrono::milliseconds(timeout_ms)));
  }

  kestrin::Result<void, std::string> set_nonblocking(bool nonblocking) override {
    std::lock_guard lock(state_->mutex);
    nonblocking_ = nonblocking;
    return kestrin::Ok{};
  }

  std::string path() const override {
    std::lock_guard lock(state_->mutex);
    auto it = state_->devices.find(id_);
    return it == state_->devices.end() ? std::string() : it->second.record.path;
  }

private:
  TimePoint now() const {
    std::lock_guard lock(state_->mutex);
    return state_->now();
  }

  SimDevice* live() {
    auto it = state_->devices.find(id_);
    if (it == state_->devices.end()) return nullptr;
    SimDevice& d = it->second;
    if (!d.plugged || d.generation != generation_) return nullptr;
    return &d;
  }

  // Waits for the first queued report that is ready, until `deadline` (none: no limit).
  kestrin::Result<std::size_t, std::string> read_until(std::span<std::uint8_t> buf, std::optional<TimePoint> deadline) {
    std::unique_lock lock(state_->mutex);
    for (;;) {
      SimDevice* d = live();
      if (d == nullptr) return kestrin::Err(std::string(kDisconnectedText));
      const auto now = state_->now();
      if (Bus::State::deliver(*d, now)) state_->input.notify_all();  // other handles' readers too
      if (!queue_->reports.empty()) {
        const InputReport report = queue_->reports.front();
        queue_->reports.pop_front();
        const std::size_t n = std::min(buf.size(), report.size());
        std::copy_n(report.begin(), n, buf.begin());
        return n;
      }
      if (deadline && now >= *deadline) {
        Bus::State::given_up(*d);
        return std::size_t{0};
      }
      // Wake at the deadline, when the next report on its way arrives, or on news.
      std::optional<TimePoint> wake = deadline;
      if (!d->on_the_way.empty() && d->on_the_way.front().hold == Hold::Sent) {
        const auto r = d->on_the_way.front().ready;
        if (!wake || r < *wake) wake = r;
      }
      if (state_->simulated && wake) {
        // Nothing else happens meanwhile on a bus that one thread drives: time jumps there.
        state_->advance_to(*wake);
      } else if (wake) {
        state_->input.wait_until(lock, *wake);
      } else {
        state_->input.wait(lock);
      }
    }
  }

  std::shared_ptr<Bus::State> state_;
  DeviceId id_;
  std::uint64_t generation_;
  std::shared_ptr<HandleQueue> queue_;
  std::string node_;  // the node it holds until it is closed
  bool nonblocking_ = false;
};

}  // namespace

Bus::Bus() : state_(std::make_shared<State>()) {}

Bus::~Bus() {
  // Handles may outlive the bus object; they keep the state alive and fail from now on.
  std::lock_guard lock(state_->mutex);
  for (auto& [id, d] : state_->devices) state_->leave(d);
}

namespace {

DeviceId add_device(Bus::State& state, hid::DeviceRecord record, std::shared_ptr<Firmware> firmware,
                    std::optional<std::string> stem) {
  if (!firmware) throw std::invalid_argument("a simulated device needs a firmware model");
  const DeviceId id = state.next_id++;
  SimDevice d;
  d.record = std::move(record);
  if (stem) d.record.path = state.free_node(*stem);
  d.stem = std::move(stem);
  d.firmware = std::move(firmware);
  state.devices.emplace(id, std::move(d));
  return id;
}

}  // namespace

DeviceId Bus::plug(hid::DeviceRecord record, std::shared_ptr<Firmware> firmware) {
  std::lock_guard lock(state_->mutex);
  return add_device(*state_, std::move(record), std::move(firmware), std::nullopt);
}

DeviceId Bus::plug_at_node(std::string_view stem, hid::DeviceRecord record, std::shared_ptr<Firmware> firmware) {
  std::lock_guard lock(state_->mutex);
  return add_device(*state_, std::move(record), std::move(firmware), std::string(stem));
}

void Bus::unplug(DeviceId id) {
  std::lock_guard lock(state_->mutex);
  SimDevice& d = state_->device(id);
  if (d.plugged) state_->leave(d);
}

void Bus::replug(DeviceId id) {
  std::lock_guard lock(state_->mutex);
  SimDevice& d = state_->device(id);
  if (d.plugged) return;
  if (d.stem) d.record.path = state_->free_node(*d.stem);
  d.plugged = true;
}

bool Bus::plugged(DeviceId id) const {
  std::lock_guard lock(state_->mutex);
  return state_->device(id).plugged;
}

hid::DeviceRecord Bus::record(DeviceId id) const {
  std::lock_guard lock(state_->mutex);
  return state_->device(id).record;
}

std::shared_ptr<Firmware> Bus::firmware(DeviceId id) const {
  std::lock_guard lock(state_->mutex);
  return state_->device(id).firmware;
}

void Bus::set_faults(DeviceId id, DeviceFaults faults) {
  std::lock_guard lock(state_->mutex);
  state_->device(id).faults = faults;
}

DeviceFaults Bus::faults(DeviceId id) const {
  std::lock_guard lock(state_->mutex);
  return state_->device(id).faults;
}

std::vector<OutputReport> Bus::wire_log(DeviceId id) const {
  std::lock_guard lock(state_->mutex);
  return state_->device(id).wire;
}

void Bus::clear_wire_log(DeviceId id) {
  std::lock_guard lock(state_->mutex);
  state_->device(id).wire.clear();
}

std::size_t Bus::opens(DeviceId id) const {
  std::lock_guard lock(state_->mutex);
  return state_->device(id).opens;
}

std::size_t Bus::open_handles(DeviceId id) const {
  std::lock_guard lock(state_->mutex);
  return state_->device(id).handles.size();
}

std::size_t Bus::handles() const {
  std::lock_guard lock(state_->mutex);
  std::size_t n = 0;
  for (const auto& [node, count] : state_->held_nodes) n += count;
  return n;
}

void Bus::set_enumerate_fails(bool fails) {
  std::lock_guard lock(state_->mutex);
  state_->enumerate_fails = fails;
}

void Bus::set_time_scale(double scale) {
  std::lock_guard lock(state_->mutex);
  state_->scale = scale < 0 ? 0 : scale;
}

double Bus::time_scale() const {
  std::lock_guard lock(state_->mutex);
  return state_->scale;
}

void Bus::use_simulated_time() {
  std::lock_guard lock(state_->mutex);
  state_->simulated = true;
}

bool Bus::simulated_time() const {
  std::lock_guard lock(state_->mutex);
  return state_->simulated;
}

const kestrin::timing::Clock& Bus::clock() const {
  if (!simulated_time()) return kestrin::timing::steady_clock();
  return state_->clock;
}

void Bus::advance(std::chrono::milliseconds d) {
  std::lock_guard lock(state_->mutex);
  if (!state_->simulated) throw std::logic_error("advance() moves simulated time only");
  state_->advance_to(state_->simulated_now + d);
}

kestrin::Result<std::vector<hid::DeviceRecord>, std::string> Bus::enumerate() {
  std::lock_guard lock(state_->mutex);
  if (state_->enumerate_fails) return kestrin::Err(std::string("simulated enumeration failure"));
  std::vector<hid::DeviceRecord> out;
  for (const auto& [id, d] : state_->devices) {
    if (d.plugged) out.push_back(d.record);
  }
  return out;
}

namespace {

kestrin::Result<std::unique_ptr<hid::Handle>, std::string> open_device(const std::shared_ptr<Bus::State>& state,
                                                                       std::optional<DeviceId> found) {
  if (!found) return kestrin::Err(std::string("simulated device not found"));
  SimDevice& d = state->device(*found);
  if (d.faults.unopenable) return kestrin::Err(std::string("simulated device: permission denied"));
  Bus::State::deliver(d, state->now());  // what has arrived before the open is not the new handle's
  auto queue = std::make_shared<HandleQueue>();
  d.handles.push_back(queue);
  ++d.opens;
  return std::unique_ptr<hid::Handle>(
      std::make_unique<SimHandle>(state, *found, d.generation, std::move(queue), d.record.path));
}

}  // namespace

kestrin::Result<std::unique_ptr<hid::Handle>, std::string> Bus::open_path(std::string_view path) {
  std::lock_guard lock(state_->mutex);
  std::optional<DeviceId> found;
  for (const auto& [id, d] : state_->devices) {
    if (d.plugged && d.record.path == path) {
      found = id;
      break;
    }
  }
  return open_device(state_, found);
}

kestrin::Result<std::unique_ptr<hid::Handle>, std::string> Bus::open(std::uint16_t vendor_id, std::uint16_t product_id,
                                                                     std::optional<std::string> serial) {
  std::lock_guard lock(state_->mutex);
  std::optional<DeviceId> found;
  for (const auto& [id, d] : state_->devices) {
    if (!d.plugged || d.record.vendor_id != vendor_id || d.record.product_id != product_id) continue;
    if (serial && d.record.serial_number != serial) continue;
    found = id;
    break;
  }
  return open_device(state_, found);
}

namespace {

hid::DeviceRecord keypad_record(std::string path, std::uint16_t product_id, std::string product,
                                std::optional<std::string> serial, std::int32_t interface_number) {
  hid::DeviceRecord r;
  r.path = std::move(path);
  r.vendor_id = kKestrinVendorId;
  r.product_id = product_id;
  r.serial_number = std::move(serial);
  r.release_number = 0x0100;
  r.manufacturer_string = "Kestrin";
  r.product_string = std::move(product);
  r.usage_page = 0xFF60;
  r.usage = 0x61;
  r.interface_number = interface_number;
  return r;
}

}  // namespace

hid::DeviceRecord keypad_4k_record(std::string path, std::optional<std::string> serial, std::int32_t interface_number) {
  return keypad_record(std::move(path), kKeypad4kProductId, "Kestrin", std::move(serial), interface_number);
}

hid::DeviceRecord keypad_3k_record(std::string path, std::optional<std::string> serial, std::int32_t interface_number) {
  return keypad_record(std::move(path), kKeypad3kProductId, "Kestrin SE v2", std::move(serial), interface_number);
}

}  // namespace sim
