#include "main/startup.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "main/platform.hpp"
#include "main/plugin.hpp"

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

  const std::vector<std::string> args = platform::arguments(argc, argv);
  CommandLine command_line;
  command_line.port = argument(args, 2);
  command_line.plugin_uuid = argument(args, 4);
  command_line.register_event = argument(args, 6);
  command_line.info = argument(args, 8);

  // Both links share the plugin's one loop on this thread: a key press
  // reaches the editors without a hand-over between threads.
  Plugin plugin(std::move(command_line));
  plugin.serve_editors();
  plugin.connect_streamdeck();
  plugin.run();

  // Editor connections are still open: end without tearing them down.
  platform::exit_now(0);
}

}  // namespace tessaline
