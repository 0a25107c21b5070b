#pragma once
// test_support::QueuedDesktop: a desktop whose dialogs answer from a queue (null once it is
// empty) and which keeps every dialog request; opening a link or file does nothing.
//
//   test_support::QueuedDesktop desktop;
//   desktop.answers.push_back("/tmp/preset.json");  // the path the save dialog picks
//   ...                                             // run the command
//   EXPECT_EQ(desktop.requests.size(), 1u);

#include <deque>
#include <string>
#include <vector>

#include "dispatcher/desktop.hpp"

namespace test_support {

class QueuedDesktop : public kestrin_configurator::dispatcher::Desktop {
public:
  using Json = kestrin_configurator::dispatcher::Json;

  std::deque<Json> answers;
  std::vector<Json> requests;

  Json dialog(const Json& request) override {
    requests.push_back(request);
    if (answers.empty()) return nullptr;
    Json a = answers.front();
    answers.pop_front();
    return a;
  }
  void open(const std::string&) override {}
};

}  // namespace test_support
