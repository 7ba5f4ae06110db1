// The Stream Deck link's WebSocket client against a server of another
// implementation (Python's websockets, tests/support/ws_peer.py).

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "log/log.hpp"
#include "net/ws_client.hpp"
#include "support/peer_process.hpp"

namespace tessaline {
namespace {

using test::PeerProcess;

// Which callbacks fail after recording their call.
struct Throwing {
  bool on_open = false, on_message = false, on_error = false, on_close = false;
};

// Runs a client on a loop of the test's own, on a thread of its own, and
// records what its callbacks saw, in order.
class ClientRun {
 public:
  // `peer`: killed when a failed test leaves the connection open, so that the loop ends.
  explicit ClientRun(std::string url, Throwing throwing = {}, PeerProcess* peer = nullptr)
      : throwing_(throwing), peer_(peer) {
    client_ = std::make_unique<WebSocketClient>(
        loop_, std::move(url),
        [this](WebSocketClient&, const std::string& text) {
          record("msg:" + text);
          if (throwing_.on_message) throw std::runtime_error("bad message " + text);
        },
        [this](WebSocketClient&, const std::string& error) {
          record("error:" + error);
          if (throwing_.on_error) throw std::runtime_error("error handler failed");
        },
        [this](WebSocketClient& ws) {
          open_at_close_ = ws.is_open();
          record("close");
          if (throwing_.on_close) throw std::runtime_error("close handler failed");
        });
    client_->set_on_open([this](WebSocketClient& ws) {
      record("open");
      ws.send("hello from on_open");
      if (throwing_.on_open) throw std::runtime_error("open handler failed");
    });
    // The loop ends once the connection has ended and left nothing behind.
    thread_ = std::thread([this] {
      client_->start();
      loop_.run();
      record("returned");
    });
  }

  ~ClientRun() {
    if (!thread_.joinable()) return;
    if (peer_ && !returned()) peer_->kill();
    thread_.join();
  }

  WebSocketClient& client() { return *client_; }

  // Waits until `n` events have been recorded; returns a copy of them.
  std::vector<std::string> wait_events(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, test::kPeerTimeout, [&] { return events_.size() >= n; });
    return events_;
  }

  // Waits for the loop to end and gives every event.
  std::vector<std::string> join() {
    thread_.join();
    std::lock_guard lock(mutex_);
    return events_;
  }

  bool open_at_close() const { return open_at_close_; }

  bool returned() {
    std::lock_guard lock(mutex_);
    return !events_.empty() && events_.back() == "returned";
  }

 private:
  void record(std::string e) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
    changed_.notify_all();
  }

  Throwing throwing_;
  PeerProcess* peer_;
  boost::asio::io_context loop_{1};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  bool open_at_close_ = true;
  std::unique_ptr<WebSocketClient> client_;
  std::thread thread_;
};

int listening_port(PeerProcess& peer) {
  return static_cast<int>(peer.next_event("listening").at("port").as_int());
}

std::string url_for(int port) { return "ws://127.0.0.1:" + std::to_string(port); }

// A port nobody listens on: bound once by us, then released.
int free_port() {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor acceptor(ioc, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

TEST(WsUrl, SplitsTheFormsTheLinkUses) {
  struct Case {
    const char* url;
    const char* host;
    const char* port;
    const char* target;
  };
  const Case cases[] = {
      {"ws://127.0.0.1:28196", "127.0.0.1", "28196", "/"},
      {"ws://127.0.0.1:1/", "127.0.0.1", "1", "/"},
      {"WS://localhost:65535/socket?x=1", "localhost", "65535", "/socket?x=1"},
      {"ws://[::1]:8080", "::1", "8080", "/"},
      {"ws://127.0.0.1:00080", "127.0.0.1", "80", "/"},
      {"ws://example.test", "example.test", "80", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto url = detail::parse_ws_url(c.url);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.target, c.target);
  }
  for (const char* bad : {"ws://127.0.0.1:", "ws://127.0.0.1:0", "ws://127.0.0.1:65536",
                          "ws://127.0.0.1:12a4", "ws://127.0.0.1:-1", "ws://127.0.0.1:123456",
                          "wss://127.0.0.1:443", "http://127.0.0.1:80", "ws://:80", "ws://[::1"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(detail::parse_ws_url(bad), std::invalid_argument);
  }
}

TEST(WebSocketClient, OpensReceivesInOrderAndEndsOnTheServersCloseFrame) {
  PeerProcess peer("server");
  ClientRun run(url_for(listening_port(peer)), {}, &peer);
  peer.next_event("open", 0);
  // on_open's own send arrives first.
  EXPECT_EQ(PeerProcess::field(peer.next_event("msg", 0), "text"), "hello from on_open");

  peer.command({{"cmd", "send_many"}, {"id", 0}, {"count", 50}, {"prefix", "m"}});
  auto events = run.wait_events(51);
  ASSERT_EQ(events.size(), 51u);
  EXPECT_EQ(events[0], "open");
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(events[static_cast<std::size_t>(i) + 1], "msg:m" + std::to_string(i));

  peer.command({{"cmd", "close"}, {"id", 0}});
  events = run.join();
  ASSERT_EQ(events.size(), 53u);
  EXPECT_EQ(events[51], "close");  // no error before it
  EXPECT_EQ(events[52], "returned");
  EXPECT_FALSE(run.open_at_close());
  EXPECT_EQ(peer.next_event("closed", 0).at("code").as_int(), 1000);
  EXPECT_FALSE(run.client().is_open());
  EXPECT_THROW(run.client().send("too late"), ConnectionClosed);
}

TEST(WebSocketClient, FailuresCallOnErrorThenOnClose) {
  PeerProcess http("http");
  const int http_port = listening_port(http);
  const int closed_port = free_port();
  const std::string cases[] = {
      url_for(closed_port),       // refused
      "ws://127.0.0.1:notaport",  // port text that is no port
      "ws://127.0.0.1:99999",     // out of range
      url_for(http_port),         // a web server, not a WebSocket server
  };
  for (const std::string& url : cases) {
    SCOPED_TRACE(url);
    ClientRun run(url);
    const auto events = run.join();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].rfind("error:", 0), 0u) << events[0];
    EXPECT_GT(events[0].size(), 6u) << "the error carries a description";
    EXPECT_EQ(events[1], "close");
    EXPECT_FALSE(run.client().is_open());
    EXPECT_THROW(run.client().send("x"), ConnectionClosed);
  }
}

TEST(WebSocketClient, LinkDroppedWithoutCloseFrameIsAnError) {
  PeerProcess peer("server");
  ClientRun run(url_for(listening_port(peer)), {}, &peer);
  peer.next_event("msg", 0);
  peer.command({{"cmd", "abort"}, {"id", 0}});
  const auto events = run.join();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], "open");
  EXPECT_EQ(events[1].rfind("error:", 0), 0u) << events[1];
  EXPECT_EQ(events[2], "close");
}

TEST(WebSocketClient, SendBeforeTheHandshakeFails) {
  boost::asio::io_context loop(1);
  WebSocketClient client(
      loop, "ws://127.0.0.1:1", [](WebSocketClient&, const std::string&) {},
      [](WebSocketClient&, const std::string&) {}, [](WebSocketClient&) {});
  EXPECT_FALSE(client.is_open());
  try {
    client.send("early");
    ADD_FAILURE() << "send did not throw";
  } catch (const ConnectionClosed& e) {
    EXPECT_STREQ(e.what(), "Connection is already closed.");
  }
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(WebSocketClient, FailingCallbacksAreLoggedAndTheLoopGoesOn) {
  const std::string log_path = testing::TempDir() + "net_client_callbacks.log";
  log::configure_debug_file(log_path);
  {
    PeerProcess peer("server");
    ClientRun run(url_for(listening_port(peer)),
                  {.on_open = true, .on_message = true, .on_close = true}, &peer);
    peer.next_event("open", 0);
    peer.command({{"cmd", "send_many"}, {"id", 0}, {"count", 2}, {"prefix", "m"}});
    // Both messages arrive although the first handler failed, and the send of on_open went out.
    run.wait_events(3);
    EXPECT_EQ(PeerProcess::field(peer.next_event("msg", 0), "text"), "hello from on_open");
    peer.command({{"cmd", "close"}, {"id", 0}});
    const auto events = run.join();
    EXPECT_EQ(events, (std::vector<std::string>{"open", "msg:m0", "msg:m1", "close", "returned"}));
  }
  log::flush();
  log::configure_stderr();
  const std::string log = read_file(log_path);
  std::remove(log_path.c_str());
  for (const char* record :
       {"ERROR:websocket:error from callback on_open: open handler failed\n",
        "ERROR:websocket:error from callback on_message: bad message m0\n",
        "ERROR:websocket:error from callback on_message: bad message m1\n",
        "ERROR:websocket:error from callback on_close: close handler failed\n"}) {
    EXPECT_NE(log.find(record), std::string::npos) << record << "\nin:\n" << log;
  }
}

TEST(WebSocketClient, FailingErrorCallbackIsLoggedAndCloseStillCalled) {
  const std::string log_path = testing::TempDir() + "net_client_on_error.log";
  log::configure_debug_file(log_path);
  std::vector<std::string> events;
  {
    ClientRun run(url_for(free_port()), {.on_error = true});
    events = run.join();
  }
  log::flush();
  log::configure_stderr();
  const std::string log = read_file(log_path);
  std::remove(log_path.c_str());
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1], "close");
  EXPECT_NE(log.find("ERROR:websocket:error from callback on_error: error handler failed\n"),
            std::string::npos)
      << log;
}

// On a loop shared with other connections, the next read waits the turns the
// pace asks for: work the message queued on the loop (an editor's write steps)
// goes ahead of the next message. Without the pace, the second message, already
// received, would come between those steps.
TEST(WebSocketClient, OnASharedLoopTheNextReadWaitsTheTurnsItsPaceAsks) {
  PeerProcess peer("server");
  boost::asio::io_context loop(1);
  std::vector<std::string> events;
  std::function<void(int)> step = [&](int i) {
    events.push_back("step " + std::to_string(i));
    if (i < 2) boost::asio::post(loop, [&step, i] { step(i + 1); });
  };
  WebSocketClient client(
      loop, url_for(listening_port(peer)),
      [&](WebSocketClient&, const std::string& text) {
        events.push_back("msg:" + text);
        if (text == "m0") boost::asio::post(loop, [&step] { step(0); });
        if (text == "m1") peer.command({{"cmd", "close"}, {"id", 0}});
      },
      [&](WebSocketClient&, const std::string& error) { events.push_back("error:" + error); },
      [&](WebSocketClient&) {
        events.push_back("close");
        // The loop is the owner's: it goes on after the connection has ended.
        boost::asio::post(loop, [&] {
          events.push_back("loop goes on");
          loop.stop();
        });
      });
  bool first = true;
  client.set_read_pace([&first]() -> std::size_t { return std::exchange(first, false) ? 3 : 0; });
  client.set_on_open([&](WebSocketClient&) {
    peer.command({{"cmd", "send_many"}, {"id", 0}, {"count", 2}, {"prefix", "m"}});
  });
  client.start();
  loop.run();
  EXPECT_EQ(events, (std::vector<std::string>{"msg:m0", "step 0", "step 1", "step 2", "msg:m1",
                                              "close", "loop goes on"}));
}

// A text message whose frames stop inside a UTF-8 sequence is no text, also
// when its last frame is empty (which Beast leaves unchecked): the link fails
// as for any frame that is not UTF-8. The same frames with the sequence
// completed, and a binary message, are handed on. The frames are the server's,
// unmasked, written as they are.
TEST(WebSocketClient, ATextMessageEndingInsideAUtf8SequenceFailsTheLink) {
  struct Case {
    const char* frames;  // hex, frame by frame
    std::vector<std::string> events;
  };
  const std::string failed = "error:The WebSocket frame payload was not valid utf8";
  const Case cases[] = {
      {"01046162e282 8000", {"open", failed, "close", "returned"}},
      {"01046162e282 8001ac", {"open", "msg:ab\xe2\x82\xac"}},
      {"01056162e282ac 8000", {"open", "msg:ab\xe2\x82\xac"}},
      {"02046162e282 8000", {"open", "msg:ab\xe2\x82"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    PeerProcess peer("server");
    ClientRun run(url_for(listening_port(peer)), {}, &peer);
    peer.next_event("msg", 0);  // on_open's own send: the link is open
    peer.command({{"cmd", "send_raw"}, {"id", 0}, {"hex", c.frames}});
    if (c.events.back() == "returned") {
      EXPECT_EQ(run.join(), c.events);
      continue;
    }
    EXPECT_EQ(run.wait_events(c.events.size()), c.events);
    peer.command({{"cmd", "close"}, {"id", 0}});
    run.join();
  }
}

}  // namespace
}  // namespace tessaline
