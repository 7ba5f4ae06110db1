#include "main/startup.hpp"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/system_error.hpp>

#include "log.hpp"
#include "main/platform.hpp"
#include "main/plugin_state.hpp"
#include "main/streamdeck_link.hpp"
#include "main/unity_handlers.hpp"
#include "ws_server.hpp"

namespace tessaline {
namespace {

[[noreturn]] void fail_startup(const std::string& what) {
  std::fprintf(stderr, "tessaline-plugin: start-up failed: %s\n", what.c_str());
  platform::exit_now(1);
}

const std::string& argument(const std::vector<std::string>& args, std::size_t position) {
  if (position >= args.size()) {
    fail_startup("list index out of range: command-line item " + std::to_string(position) +
                 " is missing (the Stream Deck application passes -port, -pluginUUID, "
                 "-registerEvent and -info)");
  }
  return args[position];
}

// While the port is taken (by a predecessor still ending, say) the plugin runs
// without editors, as when the bind first failed; the port is tried again at
// this pace for the life of the process.
constexpr std::chrono::seconds kPortRetry{2};

// Serves editors on `loop`, or, while the port is taken, tries again later;
// a failure here ends only the editor link, until the port is free.
class EditorEndpoint {
 public:
  explicit EditorEndpoint(boost::asio::io_context& loop) : loop_(loop), retry_(loop) {}

  void open() {
    try {
      create_unity_socket(loop_);
      return;
    } catch (const boost::system::system_error& e) {
      report(e.code().message());  // what() would add the library's source location
    } catch (const std::exception& e) {
      report(e.what());
    }
    retry_later();
  }

 private:
  static void report(const std::string& what) {
    std::fprintf(stderr, "editor endpoint on 127.0.0.1:%d failed: %s\n", UNITY_PORT, what.c_str());
    std::fflush(stderr);
  }

  void retry_later() {
    retry_.expires_after(kPortRetry);
    retry_.async_wait([this](const boost::system::error_code& ec) {
      if (ec) return;
      // Probed quietly: only a bind that will succeed goes through the endpoint again.
      if (!WebSocketServer::can_bind("127.0.0.1", UNITY_PORT)) return retry_later();
      log::root().info("Port ", std::to_string(UNITY_PORT), " is free again: serving editors");
      try {
        create_unity_socket(loop_);
      } catch (const std::exception&) {
        retry_later();  // taken again between the probe and the bind
      }
    });
  }

  boost::asio::io_context& loop_;
  boost::asio::steady_timer retry_;
};

// Runs the loop until the Stream Deck link has ended and stopped it. A failure
// escaping a handler is the loop's boundary: it is logged and the loop goes on.
void run_loop(boost::asio::io_context& loop) {
  for (;;) {
    try {
      loop.run();
      return;
    } catch (const std::exception& e) {
      log::root().error("error in the event loop: ", e.what());
    } catch (...) {
      log::root().error("error in the event loop: unknown error");
    }
  }
}

}  // namespace

int run(int argc, char** argv) {
  platform::prepare_process();
  platform::raise_descriptor_limit();

  const auto debug = platform::environment("ZEV_DEBUG");
  if (debug && !debug->empty()) {
    try {
      log::configure_debug_file("zev_debug.log");
    } catch (const std::exception& e) {
      fail_startup(e.what());
    }
  }
  log::root().info("### Start ###");

  init_plugin_state();

  const std::vector<std::string> args = platform::arguments(argc, argv);
  SD_PORT = argument(args, 2);
  SD_PLUGIN_UUID = argument(args, 4);
  SD_REGISTER_EVENT = argument(args, 6);
  SD_INFO = argument(args, 8);

  // Both links share the one loop on this thread, as the relay they replace
  // would: a key press reaches the editors without a hand-over between threads.
  boost::asio::io_context loop(1);
  EditorEndpoint endpoint(loop);
  endpoint.open();
  open_streamdeck_socket(loop);
  run_loop(loop);

  join_registration();
  // Editor connections are still open: end without static destructors.
  platform::exit_now(0);
}

}  // namespace tessaline
