#pragma once
// The one connection to the Stream Deck application, on the plugin's loop:
// every callback runs on the thread that runs it.

#include <functional>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}

namespace tessaline {

class CommandSink;
class WebSocketClient;

// Starts connecting to ws://127.0.0.1:SD_PORT on `loop` and returns at once;
// the loop is stopped once the connection has ended.
void open_streamdeck_socket(boost::asio::io_context& loop);

void on_open(WebSocketClient& ws);
void on_error(WebSocketClient& ws, const std::string& error);
void on_close(WebSocketClient& ws);
// Starts the registration thread, which sends the registration on `link`
// (a failure is reported on standard error and ends only that thread), and
// returns once the text has been handed to the link or has failed to be.
void start_registration(std::shared_ptr<CommandSink> link);
// Sends {"event": SD_REGISTER_EVENT, "uuid": SD_PLUGIN_UUID}.
void register_plugin(CommandSink& link);

// For the editor endpoint, after each editor message: true when that message
// left more than the link's bound waiting to be written; `resume` then runs
// once the queue has drained (or the link has ended).
bool hold_editor_reading(std::function<void()> resume);

// Waits for the registration sender, if one was started.
void join_registration();

}  // namespace tessaline
