#include "main/startup.hpp"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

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

void run_editor_endpoint() {
  // An exception escaping a thread would end the process; a failure here
  // (port 2245 taken, say) ends only the editor link, until the port is free.
  auto report = [](const std::string& what) {
    std::fprintf(stderr, "editor endpoint on 127.0.0.1:%d failed: %s\n", UNITY_PORT, what.c_str());
    std::fflush(stderr);
  };
  for (bool retrying = false;; retrying = true) {
    if (retrying) {
      // Probed quietly: only a bind that will succeed goes through the endpoint again.
      while (!WebSocketServer::can_bind("127.0.0.1", UNITY_PORT))
        std::this_thread::sleep_for(kPortRetry);
      log::root().info("Port ", std::to_string(UNITY_PORT), " is free again: serving editors");
    }
    try {
      create_unity_socket();
      return;
    } catch (const boost::system::system_error& e) {
      if (!retrying) report(e.code().message());  // what() would add the library's source location
    } catch (const std::exception& e) {
      if (!retrying) report(e.what());
    }
    // The endpoint was made and its loop failed: that is not a taken port.
    if (u_socket.get()) return;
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

  std::thread(run_editor_endpoint).detach();

  open_streamdeck_socket();

  join_registration();
  // The editor threads are still running: end without static destructors.
  platform::exit_now(0);
}

}  // namespace tessaline
