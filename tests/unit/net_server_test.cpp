// The editor endpoint against editors of another implementation (Python's
// websockets, tests/support/ws_peer.py).

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/log.hpp"
#include "net/unity_socket.hpp"
#include "net/ws_server.hpp"
#include "support/loop_thread.hpp"
#include "support/peer_process.hpp"

namespace tessaline {
namespace {

using test::eventually;
using test::PeerProcess;

constexpr const char* kGreeting =
    R"({"action": "open-socket", "context": null, "settings": null, "state": 0})";

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An endpoint on a free port, served by a loop on a thread of its own,
// recording every event it hands on; editors come from one peer process.
class EditorEndpoint : public testing::Test {
 protected:
  void SetUp() override {
    log_path_ = testing::TempDir() + "net_server_" +
                testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
    log::configure_debug_file(log_path_);
    loop_.call([this] {
      endpoint_ = std::make_unique<UnityWebSocket>(loop_.loop(), 0);
      endpoint_->on_event = [this](std::uint64_t, const UnityResponseData& data) {
        record(json::display(data.event) + " " + json::dump(data.payload));
        if (data.payload.is_string() && data.payload.as_string() == "fail")
          throw std::runtime_error("handler failed");
        // Answers from the handler, as the real one does.
        if (data.event == json::Value("getDevices"))
          endpoint_->send("connected-devices", nullptr, json::Object{{"dev-1", "Stream Deck"}});
      };
      endpoint_->on_clients_changed = [this](std::size_t count) {
        std::lock_guard lock(mutex_);
        counts_.push_back(count);
        changed_.notify_all();
      };
      endpoint_->start();
    });
  }

  // The endpoint's calls, made on the loop's thread.
  bool send(std::string_view action, const json::Value& context = nullptr,
            const json::Value& settings = nullptr, const json::Value& state = json::Value(0)) {
    return loop_.call([&] { return endpoint_->send(action, context, settings, state); });
  }
  auto sender() {
    return [this](std::string_view action, const json::Value& context,
                  const json::Value& settings) { return send(action, context, settings); };
  }
  std::size_t client_count() {
    return loop_.call([this] { return endpoint_->client_count(); });
  }

  // The client counts reported so far, once `size` of them have come.
  std::vector<std::size_t> counts(std::size_t size) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, test::kPeerTimeout, [&] { return counts_.size() >= size; });
    return counts_;
  }

  void TearDown() override {
    loop_.call([this] {
      endpoint_->stop();
      endpoint_.reset();
    });
    loop_.stop();
    log::flush();
    log::configure_stderr();
    std::remove(log_path_.c_str());
  }

  std::string log_text() {
    log::flush();
    return read_file(log_path_);
  }

  // Connects editor `id` and takes its greeting.
  void connect(int id, json::Object options = {}) {
    options.set("cmd", "connect");
    options.set("id", id);
    options.set("port", endpoint_->port());
    peer_.command(options);
    peer_.next_event("open", id);
    EXPECT_EQ(PeerProcess::field(peer_.next_event("msg", id), "text"), kGreeting);
  }

  void send_text(int id, const std::string& text) {
    peer_.command({{"cmd", "send"}, {"id", id}, {"text", text}});
  }

  std::string next_text(int id) { return PeerProcess::field(peer_.next_event("msg", id), "text"); }

  std::vector<std::string> calls_until(const std::string& last) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, test::kPeerTimeout,
                      [&] { return !calls_.empty() && calls_.back() == last; });
    return calls_;
  }

  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    changed_.notify_all();
  }

  std::string log_path_;
  test::LoopThread loop_;
  std::unique_ptr<UnityWebSocket> endpoint_;
  PeerProcess peer_{"client"};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::vector<std::size_t> counts_;
};

TEST_F(EditorEndpoint, GreetsEveryEditorAndBroadcastsToAllConnected) {
  EXPECT_NE(log_text().find("INFO:root:Creating Unity socket\n"), std::string::npos);
  EXPECT_FALSE(send("invoke-method"));
  EXPECT_EQ(client_count(), 0u);

  connect(0);
  EXPECT_EQ(client_count(), 1u);
  connect(1);  // the first editor is greeted again
  EXPECT_EQ(next_text(0), kGreeting);
  EXPECT_EQ(client_count(), 2u);
  // Each join is reported once its greeting is on the way, so it comes after the greeting.
  EXPECT_EQ(counts(2), (std::vector<std::size_t>{1, 2}));

  EXPECT_TRUE(send("invoke-method", "ctx-\xc3\xa9", json::Object{{"group-id", "g"}, {"id", 1}}, 2));
  const std::string expected =
      R"({"action": "invoke-method", "context": "ctx-\u00e9", "settings": {"group-id": "g", "id": 1}, "state": 2})";
  EXPECT_EQ(next_text(0), expected);
  EXPECT_EQ(next_text(1), expected);

  EXPECT_TRUE(send("play-mode"));
  EXPECT_EQ(next_text(1),
            R"({"action": "play-mode", "context": null, "settings": null, "state": 0})");

  peer_.command({{"cmd", "close"}, {"id", 1}});
  EXPECT_EQ(peer_.next_event("closed", 1).at("code").as_int(), 1000);
  ASSERT_TRUE(eventually([&] { return client_count() == 1; }));
  peer_.command({{"cmd", "close"}, {"id", 0}});
  ASSERT_TRUE(eventually([&] { return client_count() == 0; }));
  EXPECT_FALSE(send("invoke-method"));
  EXPECT_EQ(counts(4), (std::vector<std::size_t>{1, 2, 1, 0}));
}

TEST_F(EditorEndpoint, HandsEveryMessageOnParsed) {
  const char* const messages[] = {
      R"({"event": "setState", "context": "c", "payload": {"state": 1}})",
      R"({"event": "setValue", "payload": null, "other": 5})",
      R"({"event": 1, "payload": 9})",
      R"({"payload": 12})",
  };
  connect(0);
  for (const char* message : messages) send_text(0, message);
  send_text(0, R"({"event": "getDevices"})");
  EXPECT_EQ(calls_until("getDevices null"),
            (std::vector<std::string>{R"(setState {"state": 1})", "setValue null", "1 9", "null 12",
                                      "getDevices null"}));
  // The reply sent from the handler.
  EXPECT_EQ(
      next_text(0),
      R"({"action": "connected-devices", "context": null, "settings": {"dev-1": "Stream Deck"}, "state": 0})");
  EXPECT_EQ(client_count(), 1u);
  const std::string log = log_text();
  for (const char* message : messages)
    EXPECT_NE(log.find(std::string("DEBUG:root:") + message + "\n"), std::string::npos) << message;
}

TEST_F(EditorEndpoint, AFailureEndsOnlyThatEditorsConnection) {
  struct Case {
    const char* message;
    const char* failure;  // part of the report
  };
  const Case cases[] = {
      {"not json", "Expecting value"},
      {"[1, 2]", ""},
      {R"({"event": "setTitle", "payload": "fail"})", "handler failed"},
  };
  connect(100);  // stays connected throughout
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    connect(++id);
    EXPECT_EQ(next_text(100), kGreeting);
    testing::internal::CaptureStderr();
    send_text(id, c.message);
    // No close frame: the socket is just closed.
    const std::int64_t code = peer_.next_event("closed", id).at("code").as_int();
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1006);
    EXPECT_EQ(
        report.rfind("Exception occurred during processing of request from ('127.0.0.1', ", 0), 0u)
        << report;
    EXPECT_NE(report.find(c.failure), std::string::npos) << report;
    EXPECT_TRUE(eventually([&] { return client_count() == 1; }));
    EXPECT_NE(log_text().find(std::string("DEBUG:root:") + c.message + "\n"), std::string::npos);
  }
  // What the failing handler did before it failed stays done.
  EXPECT_EQ(calls_until(R"(setTitle "fail")").size(), 1u);
  EXPECT_TRUE(send("play-mode"));
  EXPECT_EQ(next_text(100),
            R"({"action": "play-mode", "context": null, "settings": null, "state": 0})");
  send_text(100, R"({"event": "getDevices"})");
  EXPECT_EQ(calls_until("getDevices null").back(), "getDevices null");
}

TEST_F(EditorEndpoint, RefusesHandshakesThatCarryAnOrigin) {
  peer_.command({{"cmd", "connect"},
                 {"id", 0},
                 {"port", endpoint_->port()},
                 {"origin", "http://example.com"}});
  EXPECT_EQ(peer_.next_event("refused", 0).at("status").as_int(), 403);
  EXPECT_EQ(client_count(), 0u);
  connect(1);
  EXPECT_EQ(client_count(), 1u);
}

TEST_F(EditorEndpoint, AMessageOverSixteenMebibytesEndsTheConnection) {
  connect(0);
  connect(1);
  EXPECT_EQ(next_text(0), kGreeting);
  peer_.command({{"cmd", "send_big"}, {"id", 1}, {"size", 16 * 1024 * 1024}});
  peer_.command({{"cmd", "send"},
                 {"id", 1},
                 {"text", R"({"event": "getDevices", "payload": "after the big one"})"}});
  EXPECT_EQ(calls_until(R"(getDevices "after the big one")").back(),
            R"(getDevices "after the big one")");
  peer_.command({{"cmd", "send_big"}, {"id", 0}, {"size", 16 * 1024 * 1024 + 1}});
  EXPECT_EQ(peer_.next_event("closed", 0).at("code").as_int(), 1009);
  EXPECT_TRUE(eventually([&] { return client_count() == 1; }));
}

// A broadcast of about 1 MiB with a sequence number, so that order and content can be checked.
std::string big_settings_text(int seq, std::string& blob) {
  blob.assign(1024 * 1024, static_cast<char>('a' + seq % 26));
  return R"({"action": "invoke-method", "context": "big", "settings": {"seq": )" +
         std::to_string(seq) + R"(, "blob": ")" + blob + R"("}, "state": 0})";
}

// The endpoint's send(), made on its loop's thread.
using Send = std::function<bool(std::string_view, const json::Value&, const json::Value&)>;

void broadcast_big(const Send& send, int seq) {
  std::string blob;
  big_settings_text(seq, blob);
  EXPECT_TRUE(send("invoke-method", "big", json::Object{{"seq", seq}, {"blob", blob}}));
}

void expect_big(PeerProcess& peer, int id, int seq) {
  std::string blob;
  const std::string expected = big_settings_text(seq, blob);
  const json::Value msg = peer.next_event("msg", id);
  ASSERT_EQ(msg.at("len").as_int(), static_cast<std::int64_t>(expected.size()))
      << "message " << seq;
  ASSERT_EQ(msg.at("crc").as_int(), test::crc32(expected)) << "message " << seq;
}

// Broadcasts `count` big messages and checks that editor `id` receives them all,
// in order and intact. At most a few are in flight at a time: a reader slower
// than the burst must not be mistaken for a stalled one (dropped past 16 MiB).
void broadcast_paced(const Send& send, PeerProcess& peer, int id, int count) {
  constexpr int kInFlight = 4;
  for (int seq = 0; seq < count + kInFlight; ++seq) {
    if (seq >= kInFlight) {
      expect_big(peer, id, seq - kInFlight);
      if (testing::Test::HasFatalFailure()) return;
    }
    if (seq < count) broadcast_big(send, seq);
  }
}

TEST_F(EditorEndpoint, AStalledEditorHoldsUpNobodyAndIsDroppedPastItsBound) {
  // Editor 0 stops reading with a small fixed receive buffer: what it cannot take piles up in its
  // queue.
  connect(0, {{"max_queue", 1}, {"rcvbuf", 65536}});
  connect(1);
  EXPECT_EQ(next_text(0), kGreeting);
  peer_.command_sync({{"cmd", "stall"}, {"id", 0}});
  // send() must return at once even while editor 0 takes nothing: it runs on this thread.
  broadcast_paced(sender(), peer_, 1, 48);
  EXPECT_TRUE(eventually([&] { return client_count() == 1; }))
      << "the stalled editor was not dropped";
  EXPECT_TRUE(send("play-mode"));
  EXPECT_EQ(next_text(1),
            R"({"action": "play-mode", "context": null, "settings": null, "state": 0})");
}

// The endpoint in its own fixture: hold_reading must be set before start().
TEST(EditorEndpointHold, AHeldEditorIsNotReadUntilResumedWhileOthersAre) {
  test::LoopThread loop;
  std::unique_ptr<UnityWebSocket> made =
      loop.call([&] { return std::make_unique<UnityWebSocket>(loop.loop(), 0); });
  UnityWebSocket& endpoint = *made;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> titles;
  std::function<void()> resume;
  endpoint.on_event = [&](std::uint64_t, const UnityResponseData& data) {
    std::lock_guard lock(mutex);
    titles.push_back(data.payload.as_string());
    changed.notify_all();
  };
  // Holds after each message titled "hold", as the Stream Deck link does when its queue is full.
  endpoint.hold_reading = [&](std::function<void()> r) {
    std::lock_guard lock(mutex);
    if (titles.empty() || titles.back() != "hold") return false;
    resume = std::move(r);
    return true;
  };
  loop.call([&] { endpoint.start(); });
  const auto wait_titles = [&](std::size_t n) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, test::kPeerTimeout, [&] { return titles.size() >= n; });
    return titles;
  };
  PeerProcess peer{"client"};
  for (int id : {0, 1}) {
    peer.command({{"cmd", "connect"}, {"id", id}, {"port", endpoint.port()}});
    peer.next_event("open", id);
  }
  const auto title = [](const char* t) {
    return std::string(R"({"event": "setTitle", "payload": ")") + t + "\"}";
  };
  peer.command({{"cmd", "send"}, {"id", 0}, {"text", title("hold")}});
  peer.command({{"cmd", "send"}, {"id", 0}, {"text", title("after 1")}});
  peer.command({{"cmd", "send"}, {"id", 0}, {"text", title("after 2")}});
  EXPECT_EQ(wait_titles(1), (std::vector<std::string>{"hold"}));
  peer.command({{"cmd", "send"}, {"id", 1}, {"text", title("other")}});
  EXPECT_EQ(wait_titles(2), (std::vector<std::string>{"hold", "other"}));
  std::function<void()> taken;
  {
    std::lock_guard lock(mutex);
    taken = std::move(resume);
  }
  ASSERT_TRUE(taken);
  loop.call(taken);  // on the loop's thread, as the Stream Deck link calls it
  EXPECT_EQ(wait_titles(4), (std::vector<std::string>{"hold", "other", "after 1", "after 2"}));
  EXPECT_EQ(loop.call([&] { return endpoint.client_count(); }), 2u);
  loop.call([&] { made.reset(); });
}

TEST_F(EditorEndpoint, ABroadcastBeyondTheQueueCapReachesEditorsWithNothingWaiting) {
  connect(0);
  connect(1);
  EXPECT_EQ(next_text(0), kGreeting);
  // The cap is for a backlog: a message larger than it still goes to an idle queue.
  const std::string blob(17 * 1024 * 1024, 'z');
  const std::string expected =
      R"({"action": "invoke-method", "context": "huge", "settings": {"blob": ")" + blob +
      R"("}, "state": 0})";
  EXPECT_TRUE(send("invoke-method", "huge", json::Object{{"blob", blob}}));
  for (int id : {0, 1}) {
    const json::Value msg = peer_.next_event("msg", id);
    EXPECT_EQ(msg.at("len").as_int(), static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(msg.at("crc").as_int(), test::crc32(expected));
  }
  EXPECT_EQ(client_count(), 2u);
  EXPECT_TRUE(send("play-mode"));
  EXPECT_EQ(next_text(1),
            R"({"action": "play-mode", "context": null, "settings": null, "state": 0})");
}

TEST_F(EditorEndpoint, LargeBroadcastsStayIntactWhileTheEditorPings) {
  connect(0);
  peer_.command_sync({{"cmd", "pings"}, {"id", 0}, {"interval", 0.0005}});
  broadcast_paced(sender(), peer_, 0, 100);
  peer_.command({{"cmd", "stop_pings"}, {"id", 0}});
  const json::Value pings = peer_.next_event("pings", 0);
  EXPECT_GT(pings.at("sent").as_int(), 0);
  EXPECT_GT(pings.at("ponged").as_int(), 0);
  EXPECT_FALSE(
      peer_.has([](const json::Value& e) { return PeerProcess::field(e, "ev") == "closed"; }));
  EXPECT_EQ(client_count(), 1u);
}

// On a loop of its owner's: start() returns at once, the editors are served by
// whoever runs the loop, and stop() on that thread drops them; the server may
// then go before the loop has run the handlers its connections left behind.
TEST(EditorEndpointSharedLoop, ServesOnTheOwnersLoopAndStopsOnItsThread) {
  boost::asio::io_context loop(1);
  auto endpoint = std::make_unique<UnityWebSocket>(loop, 0);
  std::vector<std::string> titles;
  endpoint->on_event = [&](std::uint64_t, const UnityResponseData& data) {
    titles.push_back(data.payload.as_string());
    // A broadcast from a handler is written by the same thread, before it returns.
    EXPECT_TRUE(endpoint->send("play-mode"));
  };
  endpoint->start();
  std::thread serving([&] { loop.run(); });
  PeerProcess peer{"client"};
  peer.command({{"cmd", "connect"}, {"id", 0}, {"port", endpoint->port()}});
  peer.next_event("open", 0);
  EXPECT_EQ(PeerProcess::field(peer.next_event("msg", 0), "text"), kGreeting);
  peer.command({{"cmd", "send"}, {"id", 0}, {"text", R"({"event": "setTitle", "payload": "t"})"}});
  EXPECT_EQ(PeerProcess::field(peer.next_event("msg", 0), "text"),
            R"({"action": "play-mode", "context": null, "settings": null, "state": 0})");
  boost::asio::post(loop, [&] {
    endpoint->stop();
    endpoint.reset();
    loop.stop();
  });
  serving.join();
  peer.next_event("closed", 0);
  EXPECT_EQ(titles, std::vector<std::string>{"t"});
  loop.restart();
  loop.run();  // what the dropped connections left queued finds the server gone
}

// A connection that never completes its opening handshake is dropped once the
// timeout has passed, whether it sent nothing or only part of its request;
// one that completed it in time stays.
TEST(WebSocketServerHandshake, AnUnfinishedHandshakeIsDroppedAtTheTimeout) {
  WebSocketServerOptions options;
  options.handshake_timeout = std::chrono::milliseconds(200);
  test::LoopThread loop;
  std::unique_ptr<WebSocketServer> made;
  const int port = loop.call([&] {
    made = std::make_unique<WebSocketServer>(loop.loop(), "127.0.0.1", 0,
                                             WebSocketServer::Callbacks{}, options);
    made->start();
    return made->port();
  });
  PeerProcess peer{"client"};
  peer.command({{"cmd", "connect"}, {"id", 0}, {"port", port}});
  peer.next_event("open", 0);

  boost::asio::io_context ioc;
  using boost::asio::ip::tcp;
  const tcp::endpoint at(boost::asio::ip::make_address_v4("127.0.0.1"),
                         static_cast<unsigned short>(port));
  for (const std::string sent : {"", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"}) {
    SCOPED_TRACE(sent);
    tcp::socket raw(ioc);
    raw.connect(at);
    boost::asio::write(raw, boost::asio::buffer(sent));
    const auto start = std::chrono::steady_clock::now();
    char byte;
    boost::system::error_code ec;
    raw.read_some(boost::asio::buffer(&byte, 1), ec);  // returns once the server has closed it
    EXPECT_EQ(ec, boost::asio::error::eof);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  }
  EXPECT_EQ(loop.call([&] { return made->client_count(); }), 1u);
  loop.call([&] { made.reset(); });
}

// A text message whose frames stop inside a UTF-8 sequence is no text, also
// when its last frame is empty (which Beast leaves unchecked): the connection
// is dropped and nothing is handed on. The same frames with the sequence
// completed, and a binary message, are handed on and the connection stays.
// The client's frames are masked with a key of zeros, written as they are.
TEST(WebSocketServerFrames, ATextMessageEndingInsideAUtf8SequenceEndsTheConnection) {
  struct Case {
    const char* frames;     // hex
    const char* handed_on;  // nothing: the connection ends
  };
  const Case cases[] = {
      {"018400000000 6162e282 808000000000", nullptr},
      {"018400000000 6162e282 808100000000 ac", "ab\xe2\x82\xac"},
      {"018500000000 6162e282ac 808000000000", "ab\xe2\x82\xac"},
      {"028400000000 6162e282 808000000000", "ab\xe2\x82"},
  };
  test::LoopThread loop;
  std::mutex mutex;
  std::vector<std::string> messages;
  std::unique_ptr<WebSocketServer> server;
  const int port = loop.call([&] {
    WebSocketServer::Callbacks callbacks;
    callbacks.on_message = [&](WebSocketServer::ClientId, std::string_view text) {
      std::lock_guard lock(mutex);
      messages.emplace_back(text);
    };
    server = std::make_unique<WebSocketServer>(loop.loop(), "127.0.0.1", 0, std::move(callbacks));
    server->start();
    return server->port();
  });
  PeerProcess peer{"client"};
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    peer.command({{"cmd", "connect"}, {"id", id}, {"port", port}});
    peer.next_event("open", id);
    peer.command({{"cmd", "send_raw"}, {"id", id}, {"hex", c.frames}});
    if (c.handed_on) {
      // A message behind the frames: handed on after them, since the connection stays.
      peer.command({{"cmd", "send"}, {"id", id}, {"text", "behind"}});
      EXPECT_TRUE(test::eventually([&] {
        std::lock_guard lock(mutex);
        return messages.size() == 2;
      }));
      std::lock_guard lock(mutex);
      EXPECT_EQ(messages, (std::vector<std::string>{c.handed_on, "behind"}));
    } else {
      EXPECT_EQ(peer.next_event("closed", id).at("code").as_int(), 1006);
      std::lock_guard lock(mutex);
      EXPECT_EQ(messages, std::vector<std::string>{});
    }
    std::lock_guard lock(mutex);
    messages.clear();
    ++id;
  }
  loop.call([&] { server.reset(); });
}

TEST(UnityWebSocketBind, APortInUseFailsConstruction) {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor taken(ioc, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  const int port = taken.local_endpoint().port();
  EXPECT_THROW((UnityWebSocket{ioc, port}), std::runtime_error);
  taken.close();
  // The failed attempt left nothing bound behind it.
  UnityWebSocket endpoint(ioc, port);
  EXPECT_EQ(endpoint.port(), port);
  EXPECT_FALSE(endpoint.send("invoke-method"));
}

}  // namespace
}  // namespace tessaline
