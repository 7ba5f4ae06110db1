// The self-test drives the plugin through run(), the same entry the Stream Deck
// application's start uses, on the main thread. The fake application and the
// fake editor are plain blocking Beast clients and servers on a thread of their
// own: this is a diagnostic, not the product's loop, and blocking keeps each step
// a few readable lines. A watchdog ends a step that gets no answer.
#include "main/self_test.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>

#include "crypto/proof.hpp"
#include "json/json.hpp"
#include "main/platform.hpp"
#include "main/proof_file.hpp"
#include "main/startup.hpp"
#include "main/user_folder.hpp"
#include "net/ws_server.hpp"

namespace tessaline {
namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using Socket = websocket::stream<tcp::socket>;

constexpr auto kStepDeadline = std::chrono::seconds(10);
// What the self-test knows of the plugin it plays against, as any editor and the
// Stream Deck application know it: the fixed editor port and an action's identifier.
constexpr int kEditorPort = 2245;
const char* const kPluginUuid = "com.velmora.tessaline";
const char* const kPlayMode = "com.velmora.tessaline.play-mode";
const char* const kContext = "SELFTEST0000000000000000000000000";
const char* const kGroup = "tessaline-self-test";
const char* const kKey = "key";
const char* const kTitle = "Self-test OK";

std::string random_hex(std::mt19937_64& random) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 32; ++i) out.push_back(digits[random() % 16]);
  return out;
}

std::string read_text(Socket& socket) {
  boost::beast::flat_buffer buffer;
  socket.read(buffer);
  return boost::beast::buffers_to_string(buffer.data());
}

// The string member `key` of a message, or "" when it has none.
std::string member(const json::Value& message, const char* key) {
  const json::Value* v = message.find(key);
  return v && v->is_string() ? v->as_string() : std::string();
}

// Reads until a message that `wanted` accepts; others (commands the step does not
// look at) pass by.
template <class Wanted>
json::Value read_until(Socket& socket, Wanted wanted) {
  for (;;) {
    json::Value message = json::parse(read_text(socket));
    if (wanted(message)) return message;
  }
}

class SelfTest {
 public:
  SelfTest(tcp::acceptor& app, int editor_port, std::string play_mode)
      : app_(app),
        editor_port_(editor_port),
        play_mode_(std::move(play_mode)),
        random_(std::random_device{}()) {}

  // On its own thread, while run() serves on the main one.
  void operator()() {
    std::thread([this] { watch(); }).detach();
    try {
      steps();
    } catch (const std::exception& e) {
      std::printf("FAIL  %s: %s\n", step_.load(), e.what());
      remove_proof();
      platform::exit_now(1);
    }
  }

 private:
  void steps() {
    begin("the plugin connects to the Stream Deck application and registers");
    Socket app(app_.get_executor());
    app_.accept(app.next_layer());
    app.accept();
    const json::Value registration = json::parse(read_text(app));
    if (member(registration, "event") != "registerPlugin")
      throw std::runtime_error("no registerPlugin");
    pass("event loop running, registered as " + member(registration, "uuid"));

    begin("an editor connects to the editor endpoint");
    asio::io_context io;
    Socket editor(io);
    editor.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                              static_cast<unsigned short>(editor_port_)));
    editor.handshake("127.0.0.1:" + std::to_string(editor_port_), "/");
    read_until(editor, [](const json::Value& m) { return member(m, "action") == "open-socket"; });
    pass("editor endpoint on 127.0.0.1:" + std::to_string(editor_port_) + " answered open-socket");

    begin("the plugin reads the proof file in the user folder");
    const std::string nonce = write_proof();
    editor.write(asio::buffer(R"({"event": "provePlugin", "context": null, "payload": {"file": ")" +
                              proof_name_ + R"("}})"));
    const json::Value proved = read_until(
        editor, [](const json::Value& m) { return member(m, "action") == "plugin-proof"; });
    const json::Value* settings = proved.find("settings");
    const auto end_text = [](const tcp::endpoint& e) {
      return crypto::endpoint_text(e.address().to_v4().to_uint(), e.port());
    };
    const std::string expected = crypto::proof_answer(
        crypto::Prover::plugin, nonce, proof_name_, end_text(editor.next_layer().local_endpoint()),
        end_text(editor.next_layer().remote_endpoint()));
    if (!settings || member(*settings, "answer") != expected)
      throw std::runtime_error("the answer does not match this connection");
    pass("user folder " + proof_path_.parent_path().string() + ", proof file read back");

    begin("a key press reaches the editor");
    const std::string key =
        R"({"action": ")" + play_mode_ + R"(", "context": ")" + kContext +
        R"(", "device": "SELFTEST", "payload": {"settings": {"group-id": ")" + kGroup +
        R"(", "id": ")" + kKey +
        R"("}, "coordinates": {"column": 0, "row": 0}, "controller": "Keypad", )"
        R"("isInMultiAction": false, "state": 0)";
    app.write(asio::buffer(R"({"event": "willAppear", )" + key.substr(1) + "}}"));
    app.write(asio::buffer(R"({"event": "keyDown", )" + key.substr(1) + "}}"));
    read_until(editor, [](const json::Value& m) {
      return member(m, "action") == "play-mode" && member(m, "context") == kContext;
    });
    pass("keyDown reached the editor as play-mode");

    begin("a title set by the editor reaches the Stream Deck application");
    editor.write(asio::buffer(
        std::string(R"({"event": "setTitle", "context": null, "payload": {"group-id": ")") +
        kGroup + R"(", "id": ")" + kKey + R"(", "title": ")" + kTitle + R"("}})"));
    read_until(app, [](const json::Value& m) {
      const json::Value* payload = m.find("payload");
      return member(m, "event") == "setTitle" && member(m, "context") == kContext && payload &&
             member(*payload, "title") == kTitle;
    });
    pass("setTitle came back for the key");
    remove_proof();

    // The plugin's own way out: it ends with status 0 once the Stream Deck
    // connection has closed. The watchdog stays on in case it does not.
    begin("the plugin ends when the Stream Deck connection closes");
    std::printf("self-test passed\n");
    std::fflush(stdout);
    app.close(websocket::close_code::normal);
  }

  // The editor's half of the proof: a fresh nonce in a file only this user can read.
  std::string write_proof() {
    const auto folder = user_folder();
    if (!folder) throw std::runtime_error("no user folder: HOME (or LOCALAPPDATA) is not set");
    namespace fs = std::filesystem;
    if (fs::create_directories(*folder)) fs::permissions(*folder, fs::perms::owner_all);
    proof_name_ = random_hex(random_);
    const std::string nonce = random_hex(random_);
    if (const auto problem = create_proof_file(*folder, proof_name_, nonce))
      throw std::runtime_error(*problem);
    proof_path_ = *folder / proof_name_;
    return nonce;
  }

  void remove_proof() {
    if (proof_path_.empty()) return;
    std::error_code ignored;  // a proof left behind is harmless; the editor deletes its own
    std::filesystem::remove(proof_path_, ignored);
    proof_path_.clear();
  }

  // `what` is a literal: the watchdog may print it at any time.
  void begin(const char* what) {
    step_.store(what);
    started_.store(std::chrono::steady_clock::now().time_since_epoch().count());
  }

  void pass(const std::string& detail) {
    std::printf("ok    %s (%s)\n", step_.load(), detail.c_str());
    std::fflush(stdout);
  }

  void watch() {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const auto since = std::chrono::steady_clock::duration(started_.load());
      if (std::chrono::steady_clock::now().time_since_epoch() - since > kStepDeadline) {
        std::printf("FAIL  %s: no answer within %lld s\n", step_.load(),
                    static_cast<long long>(std::chrono::seconds(kStepDeadline).count()));
        remove_proof();
        platform::exit_now(1);
      }
    }
  }

  tcp::acceptor& app_;
  const int editor_port_;
  const std::string play_mode_;
  std::mt19937_64 random_;
  std::atomic<const char*> step_{"start"};
  std::atomic<std::chrono::steady_clock::rep> started_{
      std::chrono::steady_clock::now().time_since_epoch().count()};
  std::string proof_name_;
  std::filesystem::path proof_path_;
};

}  // namespace

int self_test() {
  if (!WebSocketServer::can_bind("127.0.0.1", kEditorPort)) {
    std::printf("port %d is in use: quit Stream Deck first\n", kEditorPort);
    platform::exit_now(1);
  }
  // The fake application listens before the plugin starts, on a port of the system's choice.
  asio::io_context io;
  tcp::acceptor app(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const std::string port = std::to_string(app.local_endpoint().port());
  std::printf("self-test of tessaline-plugin: fake Stream Deck application on 127.0.0.1:%s\n",
              port.c_str());
  std::fflush(stdout);

  SelfTest test(app, kEditorPort, kPlayMode);
  std::thread(std::ref(test)).detach();

  const std::string info =
      R"({"application": {"language": "en", "platform": "self-test", "version": "6.9.0"}, )"
      R"("plugin": {"uuid": ")" +
      std::string(kPluginUuid) +
      R"(", "version": "0"}, )"
      R"("devicePixelRatio": 1, "devices": []})";
  std::vector<std::string> args = {"tessaline-plugin", "-port",    port,
                                   "-pluginUUID",      "SELFTEST", "-registerEvent",
                                   "registerPlugin",   "-info",    info};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return run(static_cast<int>(args.size()), argv.data());
}

}  // namespace tessaline
