/*
 * Checks the HID wrappers against scripted back ends: HidDevice has to turn handle failures into
 * Disconnect and otherwise pass calls through, and HidApi has to keep its device list between
 * refreshes. A test fills the answer queues, drives the wrapper, then compares the results with
 * what the back end recorded. The handle belongs to the device under test, so the tests reach it
 * through a raw pointer and read its record from a Calls object outside it. An empty handle queue
 * means plain success, whereas the bus needs one scripted answer per enumeration.
 */
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/hid_api.hpp"
#include "device/hid_device.hpp"

using kestrin::error::ErrorKind;
using kestrin_configurator::device::HidApi;
using kestrin_configurator::device::HidDevice;

namespace {

using Count = kestrin::Result<std::size_t, std::string>;
using Done = kestrin::Result<void, std::string>;

/// What a test handle was asked, in order.
struct Calls {
  // The one list that keeps the order across all kinds of call; the lists below each cover only
  // their own kind.
  std::vector<std::string> ops;
  // Filled by read and read_timeout alike, while `timeouts` grows only with the latter.
  std::vector<std::size_t> read_sizes;
  std::vector<std::int32_t> timeouts;
  std::vector<std::vector<std::uint8_t>> written;
};

/// A handle that answers from scripted queues; an empty read queue reads 0 bytes.
class ScriptedHandle final : public hid::Handle {
public:
  explicit ScriptedHandle(Calls& calls) : calls_(calls) {}

  // `reads` serves read and read_timeout in call order: with {3, 0} queued, a read gets 3 and the
  // read_timeout after it gets 0.
  std::deque<Count> writes, reads;
  std::deque<Done> modes;

  Count write(std::span<const std::uint8_t> data) override {
    calls_.ops.push_back("write");
    // Copies the bytes, because the span does not own them and the caller's buffer may be gone
    // when the test looks.
    calls_.written.emplace_back(data.begin(), data.end());
    return next(writes, Count(data.size()));
  }
  Count read(std::span<std::uint8_t> buf) override {
    calls_.ops.push_back("read");
    calls_.read_sizes.push_back(buf.size());
    // Only the count is scripted; the buffer itself is left untouched.
    return next(reads, Count(std::size_t{0}));
  }
  Count read_timeout(std::span<std::uint8_t> buf, std::int32_t timeout_ms) override {
    calls_.ops.push_back("read_timeout");
    calls_.read_sizes.push_back(buf.size());
    calls_.timeouts.push_back(timeout_ms);
    return next(reads, Count(std::size_t{0}));
  }
  Done set_nonblocking(bool nonblocking) override {
    calls_.ops.push_back(nonblocking ? "nonblocking" : "blocking");
    return next(modes, Done(kestrin::Ok{}));
  }

private:
  template <typename R>
  static R next(std::deque<R>& q, R fallback) {
    // Unscripted calls get the fallback, so a test queues answers only up to the last one that
    // matters.
    if (q.empty()) return fallback;
    R r = std::move(q.front());
    q.pop_front();
    return r;
  }
  // A reference, so the Calls object must outlive the handle.
  Calls& calls_;
};

// The member order matters. make() runs as the initialiser of `device` and uses both members above
// it; were `handle` declared after `device`, its nullptr initialiser would wipe the pointer make()
// had stored. Destruction runs in reverse, so the handle goes before the Calls it refers to.
struct Fixture {
  Calls calls;
  ScriptedHandle* handle = nullptr;
  HidDevice device = make();

  HidDevice make() {
    auto h = std::make_unique<ScriptedHandle>(calls);
    // Taken before the move, which leaves `h` empty; the pointer is valid for as long as the
    // device keeps the handle.
    handle = h.get();
    return HidDevice(std::move(h));
  }
};

Count fails(std::string text = "hidapi: No such device") { return kestrin::Err(std::move(text)); }
Done mode_fails() { return kestrin::Err(std::string("ioctl failed")); }

}  // namespace

TEST(HidDevice, EveryHandleFailureIsDisconnectAndCountsPassThrough) {
  std::vector<std::uint8_t> report(65, 0);
  std::vector<std::uint8_t> in(64, 0);
  // Different texts, one of them empty, show that the kind of error does not depend on the
  // message.
  for (const std::string text : {"hidapi: No such device", "", "Broken pipe"}) {
    Fixture f;
    f.handle->writes = {fails(text)};
    // Two failures, one for read and one for read_timeout, as both draw on this queue.
    f.handle->reads = {fails(text), fails(text)};
    auto w = f.device.write(report);
    auto r = f.device.read(in);
    auto t = f.device.read_timeout(in, 1000);
    ASSERT_FALSE(w);
    ASSERT_FALSE(r);
    ASSERT_FALSE(t);
    EXPECT_EQ(w.error().kind(), ErrorKind::Disconnect);
    EXPECT_EQ(r.error().kind(), ErrorKind::Disconnect);
    EXPECT_EQ(t.error().kind(), ErrorKind::Disconnect);
    EXPECT_EQ(t.error().to_string(), "device_disconnected");
  }
  // Short counts are the drivers' to judge.
  Fixture f;
  // 12 of 65 bytes still counts as success and is handed back as it is.
  f.handle->writes = {Count(std::size_t{12})};
  f.handle->reads = {Count(std::size_t{3}), Count(std::size_t{0})};
  EXPECT_EQ(f.device.write(report).value(), 12u);
  EXPECT_EQ(f.device.read(in).value(), 3u);
  EXPECT_EQ(f.device.read_timeout(in, 1000).value(), 0u);
  // One call each, bytes and limits unchanged, no mode change.
  EXPECT_EQ(f.calls.ops, (std::vector<std::string>{"write", "read", "read_timeout"}));
  EXPECT_EQ(f.calls.written.at(0), report);
  EXPECT_EQ(f.calls.read_sizes, (std::vector<std::size_t>{64, 64}));
  // One entry for two reads: the plain read must not turn into a timed one.
  EXPECT_EQ(f.calls.timeouts, (std::vector<std::int32_t>{1000}));
}

TEST(HidDevice, NegativeTimeoutIsPassedOn) {
  Fixture f;
  std::vector<std::uint8_t> in(64);
  // hidapi takes -1 as a wait without limit, so clamping it to 0 would turn a blocking read into a
  // poll.
  ASSERT_TRUE(f.device.read_timeout(in, -1));
  EXPECT_EQ(f.calls.timeouts, (std::vector<std::int32_t>{-1}));
}

TEST(HidDevice, EmptyWriteIsRefusedWithoutTouchingTheHandle) {
  Fixture f;
  auto w = f.device.write({});
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().kind(), ErrorKind::Disconnect);
  // The error comes from the wrapper itself; the handle would have accepted the write.
  EXPECT_TRUE(f.calls.ops.empty());
}

TEST(HidDevice, ClearBufferDrainsUntilNothingIsQueuedAndRestoresBlockingMode) {
  const struct {
    const char* name;
    std::deque<Count> reads;
    // Answers to the mode switches in order, success where none is queued. To fail only the second
    // switch, a case has to queue an Ok first.
    std::deque<Done> modes;
    bool ok;
    // The expected calls include the read that ends the loop: three queued reports take four
    // reads, the fourth returning 0. In blocking mode that last read would wait for input, hence
    // the switch before the loop.
    std::vector<std::string> ops;
  } cases[] = {
      {"three queued",
       {Count(std::size_t{64}), Count(std::size_t{64}), Count(std::size_t{64})},
       {},
       true,
       {"nonblocking", "read", "read", "read", "read", "blocking"}},
      {"nothing queued", {}, {}, true, {"nonblocking", "read", "blocking"}},
      {"unplugged: the read failure ends the loop silently", {fails()}, {}, true, {"nonblocking", "read", "blocking"}},
      {"failure after a report",
       {Count(std::size_t{64}), fails()},
       {},
       true,
       {"nonblocking", "read", "read", "blocking"}},
      {"first switch fails: nothing read", {Count(std::size_t{64})}, {mode_fails()}, false, {"nonblocking"}},
      {"switch back fails", {}, {Done(kestrin::Ok{}), mode_fails()}, false, {"nonblocking", "read", "blocking"}},
  };
  for (const auto& c : cases) {
    Fixture f;
    // Copied, since the handle uses up its queues and the case table is const.
    f.handle->reads = c.reads;
    f.handle->modes = c.modes;
    auto r = f.device.clear_buffer();
    EXPECT_EQ(r.has_value(), c.ok) << c.name;
    if (!r) {
      EXPECT_EQ(r.error().kind(), ErrorKind::Disconnect) << c.name;
    }
    // Also shows that the switch back to blocking happens after a failed read, but not when the
    // first switch failed.
    EXPECT_EQ(f.calls.ops, c.ops) << c.name;
    for (std::size_t size : f.calls.read_sizes) EXPECT_EQ(size, 64u) << c.name;
  }
}

TEST(HidDevice, ClearBufferThenNextOperationOnAnUnpluggedDeviceFails) {
  Fixture f;
  // clear_buffer uses up the first failure and still succeeds; the second is left for the read,
  // which has to report it.
  f.handle->reads = {fails(), fails()};
  EXPECT_TRUE(f.device.clear_buffer());
  std::vector<std::uint8_t> in(64);
  auto r = f.device.read(in);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Disconnect);
}

namespace {

/// A bus whose enumeration answers from a script; opening is not used here.
class ScriptedBus final : public hid::Bus {
public:
  // Needs at least one answer per enumerate() call, as front() on an empty deque is undefined.
  std::deque<kestrin::Result<std::vector<hid::DeviceRecord>, std::string>> answers;
  int enumerations = 0;

  kestrin::Result<std::vector<hid::DeviceRecord>, std::string> enumerate() override {
    ++enumerations;
    auto a = std::move(answers.front());
    answers.pop_front();
    return a;
  }
  kestrin::Result<std::unique_ptr<hid::Handle>, std::string> open_path(std::string_view) override {
    return kestrin::Err(std::string("not here"));
  }
  kestrin::Result<std::unique_ptr<hid::Handle>, std::string> open(std::uint16_t, std::uint16_t,
                                                                  std::optional<std::string>) override {
    return kestrin::Err(std::string("not here"));
  }
};

// Records differ only in path and product id, so comparing lists comes down to these two.
hid::DeviceRecord record(std::string path, std::uint16_t pid) {
  hid::DeviceRecord r;
  r.path = std::move(path);
  r.vendor_id = 0x5D3E;
  r.product_id = pid;
  r.serial_number = "";
  r.interface_number = 1;
  return r;
}

}  // namespace

TEST(HidApi, CachesTheEnumerationUntilRefreshed) {
  ScriptedBus bus;
  const std::vector<hid::DeviceRecord> first{record("/dev/hidraw3", 0xFE07), record("/dev/hidraw4", 0xFE17)};
  const std::vector<hid::DeviceRecord> second{record("/dev/hidraw4", 0xFE17)};
  // Used in order by create, the first refresh and the second refresh.
  bus.answers = {first, second, kestrin::Err(std::string("udev failed"))};

  auto api = HidApi::create(bus);
  ASSERT_TRUE(api) << api.error();
  EXPECT_EQ(api->devices(), first);
  EXPECT_EQ(api->devices(), first);  // reading never re-enumerates
  // create enumerates exactly once, and neither devices() call adds to that.
  EXPECT_EQ(bus.enumerations, 1);

  ASSERT_TRUE(api->refresh());
  // The new list replaces the old one instead of being merged into it: /dev/hidraw3 is gone.
  EXPECT_EQ(api->devices(), second);

  auto failed = api->refresh();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "udev failed");
  // A failed refresh empties the list; the entry from the previous refresh does not linger.
  EXPECT_TRUE(api->devices().empty());
  // Compares addresses: the api refers to the caller's bus and holds no copy.
  EXPECT_EQ(&api->bus(), &bus);
}

TEST(HidApi, CreateFailsWhenTheFirstEnumerationFails) {
  ScriptedBus bus;
  bus.answers = {kestrin::Err(std::string("hid_init failed"))};
  auto api = HidApi::create(bus);
  // A failing first enumeration yields no api at all, rather than one with an empty list, and the
  // bus's text comes through unchanged.
  ASSERT_FALSE(api);
  EXPECT_EQ(api.error(), "hid_init failed");
}
