// The device list, refresh and connection running while device commands use the held
// drivers: the lock order keeps them free of deadlock, and no held driver ever reads a
// reply that was not its own.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "devices_fixture.hpp"

namespace {

using namespace devices_test;

// Entries 0 to 2 are connected up front, so the name checks have held drivers from their first
// round. Entry 3, the bootloader, is left to the connecting job, which turns "4k 3k kb -" into the
// final "4k 3k kb iap".
TEST(DevicesConcurrency, ListRefreshConnectAndDeviceCommandsTogether) {
  DeviceBench b;
  b.plug_4k("sim/4k");
  b.plug_3k("sim/3k");
  b.plug_kb("sim/kb");
  b.plug_boot4k("sim/fe08");
  b.start();
  const auto entries = b.list();
  ASSERT_EQ(entries.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(b.connect(entries[i]));
  ASSERT_EQ(b.held(), "4k 3k kb -");

  constexpr int kRounds = 15;
  std::atomic<int> wrong{0};
  // The slot stays locked from the request to the comparison, so the connecting job can replace
  // the driver only between rounds. A reply meant for another request would show up as a failed
  // call or a wrong name.
  auto name_of = [&](auto& slot, const char* expected) {
    for (int i = 0; i < kRounds * 4; ++i) {
      auto held = slot.lock();
      if (!*held) continue;
      auto& d = **held;
      if (!d.get_device_name() || d.name != expected) ++wrong;
    }
  };
  std::vector<std::future<void>> jobs;
  jobs.push_back(std::async(std::launch::async, [&] {
    for (int i = 0; i < kRounds; ++i)
      if (b.list().size() != 4) ++wrong;
  }));
  // Nothing is plugged or unplugged here, so a refresh that reports a change counts as wrong.
  jobs.push_back(std::async(std::launch::async, [&] {
    for (int i = 0; i < kRounds; ++i)
      if (dv::refresh_devices(b.api())) ++wrong;
  }));
  jobs.push_back(std::async(std::launch::async, [&] {
    for (int i = 0; i < kRounds; ++i) {
      // With 15 rounds over 4 entries, i = 3, 7 and 11 connect the bootloader.
      if (!b.connect(entries[static_cast<std::size_t>(i) % entries.size()])) ++wrong;
    }
  }));
  jobs.push_back(std::async(std::launch::async, [&] { name_of(b.s4(), "Kestrin"); }));
  jobs.push_back(std::async(std::launch::async, [&] { name_of(b.s3(), "Kestrin SE v2"); }));
  jobs.push_back(std::async(std::launch::async, [&] { name_of(b.kb(), "Zendra"); }));
  jobs.push_back(std::async(std::launch::async, [&] {
    for (int i = 0; i < kRounds; ++i) (void)b.call("device_list", nlohmann::ordered_json::object());
  }));

  // One deadline is shared by all the jobs, not 60 seconds for each.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (auto& j : jobs) {
    if (j.wait_until(deadline) != std::future_status::ready) {
      std::fputs("device list and device commands deadlocked\n", stderr);
      // Returning would hang as well, since the destructor of a std::async future blocks until its
      // thread ends.
      std::_Exit(1);  // the stuck threads cannot be joined
    }
  }
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(b.held(), "4k 3k kb iap");
}

}  // namespace
