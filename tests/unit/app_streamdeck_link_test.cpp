// The registration: its text, and that it is on the link, or reported as
// failed, by the time the receive loop goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app_recorders.hpp"
#include "main/streamdeck_link.hpp"

namespace tessaline {
namespace {

using test::Texts;

// A link that takes a while to accept a text: the time in which a registration
// handed over too late would find the link already closed.
class SlowLink : public test::RecordingLink {
 public:
  void send(std::string text) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    RecordingLink::send(std::move(text));
  }
};

class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    init_plugin_state();
    SD_REGISTER_EVENT = "registerPlugin";
    SD_PLUGIN_UUID = "9F3C\"ü";
  }
  void TearDown() override {
    join_registration();
    init_plugin_state();
  }
};

TEST_F(Registration, IsOnTheLinkWhenTheLoopGoesOn) {
  auto link = std::make_shared<SlowLink>();
  start_registration(link);
  EXPECT_EQ(link->take(), (Texts{R"({"event": "registerPlugin", "uuid": "9F3C\"\u00fc"})"}));
}

TEST_F(Registration, AClosedLinkIsReportedAndEndsOnlyTheThread) {
  auto link = std::make_shared<SlowLink>();
  link->close();
  ::testing::internal::CaptureStderr();
  start_registration(link);
  join_registration();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "registration failed: Connection is already closed.\n");
}

}  // namespace
}  // namespace tessaline
