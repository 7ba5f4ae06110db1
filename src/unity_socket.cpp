#include "unity_socket.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "log.hpp"
#include "ws_queue.hpp"

namespace tessaline {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Beast's default message limit; the largest real message, a key image, is far below it.
constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;
// An editor that stops reading (paused in a debugger, say) is dropped once this
// much waits for it, instead of growing without end or holding up the others.
constexpr std::size_t kMaxQueuedBytes = 16 * 1024 * 1024;
// A client that never completes its opening handshake must not hold a thread forever.
constexpr std::chrono::seconds kHandshakeTimeout{30};
// How long a connection ended by a failure may take to write what it was handed.
constexpr std::chrono::seconds kDrainTimeout{5};

std::string describe_peer(const tcp::socket& socket) {
  error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) return "('?', 0)";
  return "('" + peer.address().to_string() + "', " + std::to_string(peer.port()) + ")";
}

// The report of a failed editor connection goes straight to standard error, in
// one write so that reports from different connections do not interleave.
void report_failure(const std::string& peer, std::string_view what) noexcept {
  try {
    std::string text = "Exception occurred during processing of request from " + peer + "\n";
    text.append(what);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  } catch (...) {
    std::fputs("Exception occurred during processing of an editor request\n", stderr);
  }
}

bool transient_accept_error(const error_code& ec) {
  return ec == asio::error::connection_aborted || ec == asio::error::connection_reset ||
         ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec == boost::system::errc::too_many_files_open_in_system ||
         ec == boost::system::errc::protocol_error;
}

}  // namespace

// State shared by the endpoint, its accept loop and its connections. The
// connections' threads keep it alive; the endpoint itself outlives them (stop()
// waits for them), so they may call back into it. Thread-safe.
class UnityWebSocket::Server : public std::enable_shared_from_this<Server> {
 public:
  Server(UnityWebSocket& owner, int port);

  void start();
  void stop();

  // The client list: connections that completed their opening handshake, in connection order.
  bool join(const std::shared_ptr<Session>& session);
  // True when the session was on the list; the owner then hears the new count.
  bool leave(const Session* session);
  std::vector<std::shared_ptr<Session>> clients() const;
  std::size_t client_count() const;

  int port() const { return port_; }
  UnityWebSocket& owner() const { return owner_; }

 private:
  void accept_next();
  void on_accept(error_code ec, std::shared_ptr<asio::io_context> ioc, tcp::socket socket);
  void session_ended(const Session* session);

  UnityWebSocket& owner_;
  asio::io_context accept_ioc_{1};
  tcp::acceptor acceptor_{accept_ioc_};
  asio::steady_timer retry_timer_{accept_ioc_};
  int port_ = 0;

  mutable std::mutex clients_mutex_;
  std::vector<std::shared_ptr<Session>> clients_;

  // Every connection whose thread still runs, handshake done or not.
  std::mutex live_mutex_;
  std::condition_variable live_changed_;
  std::unordered_map<const Session*, std::weak_ptr<Session>> live_;

  std::mutex serve_mutex_;
  std::condition_variable serve_changed_;
  bool serving_ = false;
  bool stopped_ = false;
};

// One editor connection. Its stream, buffers and queue belong to the thread
// that runs its io_context; deliver() and drop() may be called from any thread
// and only touch atomics and post work to that thread.
class UnityWebSocket::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(std::shared_ptr<Server> server, std::shared_ptr<asio::io_context> ioc, tcp::socket socket)
      : server_(std::move(server)), ioc_(std::move(ioc)), peer_(describe_peer(socket)), ws_(std::move(socket)) {}

  // Serves the connection until it ends; runs on the connection's own thread.
  // Completion handlers capture `this`: the thread holds a strong reference for
  // as long as run() runs, and nothing is left pending when it returns.
  void run() {
    if (closed_.load()) return;
    auto& stream = beast::get_lowest_layer(ws_);
    error_code ignored;
    stream.socket().set_option(tcp::no_delay(true), ignored);
    stream.expires_after(kHandshakeTimeout);
    http::async_read(stream, buffer_, request_, [this](error_code ec, std::size_t) { on_request(ec); });
    ioc_->run();
  }

  // Hands one broadcast text to this connection's queue; false when the
  // connection is gone or has been dropped for the size of its queue.
  bool deliver(const SharedText& text) {
    if (closed_.load()) return false;
    const std::size_t size = text->size();
    if (queued_bytes_.fetch_add(size) + size > kMaxQueuedBytes) {
      log::server().warning("dropping the editor connection from ", peer_,
                            ": more than 16 MiB are waiting to be written to it");
      drop();
      return false;
    }
    // Inline when the broadcast comes from this connection's own handler.
    asio::dispatch(*ioc_, [weak = weak_from_this(), text] {
      if (auto self = weak.lock()) self->enqueue(text);
    });
    return true;
  }

  // Leaves the client list and closes the socket, without a close frame.
  void drop() {
    if (closed_.exchange(true)) return;
    server_->leave(this);
    asio::post(*ioc_, [weak = weak_from_this()] {
      if (auto self = weak.lock()) beast::get_lowest_layer(self->ws_).close();
    });
  }

  bool closed() const { return closed_.load(); }

 private:
  void on_request(error_code ec) {
    if (closed_.load()) return;
    if (ec) return end();
    const auto& request = request_.get();
    if (request.find(http::field::origin) != request.end()) return refuse(request.version());
    ws_.read_message_max(kMaxMessageBytes);
    // Unmasked frames then go out in one gather write, header and text, with no copy.
    ws_.auto_fragment(false);
    if (buffer_.size() == 0) {
      ws_.async_accept(request, [this](error_code ec) { on_accept(ec); });
      return;
    }
    // A client may send its first frame right behind the request. Handing the
    // stream the request and those bytes together keeps them as the start of
    // the frame stream instead of losing them in our buffer.
    std::ostringstream head;
    head << request;
    handshake_bytes_ = head.str();
    handshake_bytes_.append(static_cast<const char*>(buffer_.cdata().data()), buffer_.size());
    buffer_.consume(buffer_.size());
    ws_.async_accept(asio::buffer(handshake_bytes_), [this](error_code ec) { on_accept(ec); });
  }

  // Every browser sends Origin and editor extensions, being native clients,
  // do not: refusing it keeps web pages away from an endpoint without a login.
  void refuse(unsigned version) {
    refusal_.version(version);
    refusal_.result(http::status::forbidden);
    refusal_.set(http::field::connection, "close");
    refusal_.set(http::field::content_type, "text/plain");
    refusal_.body() = "Connections from web pages are not accepted.\n";
    refusal_.prepare_payload();
    http::async_write(beast::get_lowest_layer(ws_), refusal_, [this](error_code, std::size_t) { end(); });
  }

  void on_accept(error_code ec) {
    if (closed_.load()) return;
    if (ec) return end();
    beast::get_lowest_layer(ws_).expires_never();
    ws_.text(true);
    if (!server_->join(shared_from_this())) return end();
    if (!guarded([&] { server_->owner().new_client(); })) return;
    if (!guarded([&] { server_->owner().clients_changed(server_->client_count()); })) return;
    read_next();
  }

  void read_next() {
    ws_.async_read(buffer_, [this](error_code ec, std::size_t) { on_read(ec); });
  }

  void on_read(error_code ec) {
    if (closed_.load()) return;
    // A close frame (Beast has answered it), a broken link or a message over the limit.
    if (ec) return end();
    const auto data = buffer_.cdata();
    const std::string_view message(static_cast<const char*>(data.data()), data.size());
    if (!guarded([&] { server_->owner().on_message(message); })) return;
    buffer_.consume(buffer_.size());
    read_next();
  }

  // Runs a step of the connection's own work; a failure ends this connection only.
  template <class F>
  bool guarded(F&& step) {
    try {
      step();
      return true;
    } catch (const std::exception& e) {
      report_failure(peer_, e.what());
    } catch (...) {
      report_failure(peer_, "unknown error");
    }
    end_after_writes();
    return false;
  }

  void enqueue(const SharedText& text) {
    if (closed_.load()) return;
    if (outbox_.push(text)) write_front();
  }

  void write_front() {
    ws_.async_write(asio::buffer(outbox_.front()), [this](error_code ec, std::size_t) {
      queued_bytes_.fetch_sub(outbox_.front().size());
      if (closed_.load()) return;
      if (ec) return end();
      if (outbox_.pop()) {
        write_front();
      } else if (draining_) {
        end();
      }
    });
  }

  // After a failure the connection leaves the list at once, but what it was
  // already handed (a reply to its own request, say) still goes out before the
  // socket closes, within a bound. Nothing more is read from it.
  void end_after_writes() {
    server_->leave(this);
    if (outbox_.idle()) return end();
    draining_ = true;
    drain_timer_.expires_after(kDrainTimeout);
    drain_timer_.async_wait([this](error_code ec) {
      if (!ec) end();
    });
  }

  // Ends the connection from its own thread.
  void end() {
    drain_timer_.cancel();
    if (!closed_.exchange(true)) server_->leave(this);
    beast::get_lowest_layer(ws_).close();
  }

  const std::shared_ptr<Server> server_;
  // Declared before the stream, which must be destroyed first.
  const std::shared_ptr<asio::io_context> ioc_;
  const std::string peer_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  http::request_parser<http::empty_body> request_;
  std::string handshake_bytes_;
  http::response<http::string_body> refusal_;
  FrameQueue<SharedText> outbox_;
  std::atomic<std::size_t> queued_bytes_{0};
  std::atomic<bool> closed_{false};
  asio::steady_timer drain_timer_{*ioc_};
  bool draining_ = false;
};

UnityWebSocket::Server::Server(UnityWebSocket& owner, int port) : owner_(owner) {
  if (port < 0 || port > 65535) throw std::runtime_error("invalid port: " + std::to_string(port));
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
  // Any failure below leaves the acceptor to its destructor, which closes the socket again.
  acceptor_.open(endpoint.protocol());
#ifdef _WIN32
  // SO_REUSEADDR on Windows would let another process bind the same port over us.
  acceptor_.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true));
#else
  // An editor link from the previous run may still sit in TIME_WAIT.
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
#endif
  acceptor_.bind(endpoint);
  acceptor_.listen(asio::socket_base::max_listen_connections);
  port_ = acceptor_.local_endpoint().port();
}

void UnityWebSocket::Server::start() {
  {
    std::lock_guard lock(serve_mutex_);
    if (stopped_ || serving_) return;
    serving_ = true;
  }
  const auto done = [this] {
    std::lock_guard lock(serve_mutex_);
    serving_ = false;
    serve_changed_.notify_all();
  };
  try {
    accept_next();
    accept_ioc_.run();
  } catch (const std::exception& e) {
    log::root().error("The Unity socket server failed: ", e.what());
    done();
    throw;
  }
  done();
}

void UnityWebSocket::Server::stop() {
  {
    std::lock_guard lock(serve_mutex_);
    stopped_ = true;
  }
  // `this`, not a shared pointer: when the loop is not running the handler stays
  // queued in accept_ioc_, a member, and would otherwise keep the server alive forever.
  asio::post(accept_ioc_, [this] {
    error_code ignored;
    acceptor_.close(ignored);
    retry_timer_.cancel();
  });
  {
    std::unique_lock lock(serve_mutex_);
    serve_changed_.wait(lock, [this] { return !serving_; });
  }
  std::vector<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(live_mutex_);
    for (auto& [key, weak] : live_)
      if (auto session = weak.lock()) sessions.push_back(std::move(session));
  }
  for (auto& session : sessions) session->drop();
  sessions.clear();
  std::unique_lock lock(live_mutex_);
  live_changed_.wait(lock, [this] { return live_.empty(); });
}

void UnityWebSocket::Server::accept_next() {
  // Each connection gets an io_context of its own, run by its own thread; the
  // socket is accepted straight into it.
  auto ioc = std::make_shared<asio::io_context>(1);
  auto& context = *ioc;
  acceptor_.async_accept(context, [this, ioc = std::move(ioc)](error_code ec, tcp::socket socket) mutable {
    on_accept(ec, std::move(ioc), std::move(socket));
  });
}

void UnityWebSocket::Server::on_accept(error_code ec, std::shared_ptr<asio::io_context> ioc, tcp::socket socket) {
  if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
  if (ec) {
    if (!transient_accept_error(ec)) throw boost::system::system_error(ec, "accept");
    log::server().warning("accepting an editor connection failed: ", ec.message());
    // Out of descriptors or memory: give the process a moment instead of spinning.
    retry_timer_.expires_after(std::chrono::milliseconds(100));
    retry_timer_.async_wait([this](error_code wait_ec) {
      if (!wait_ec) accept_next();
    });
    return;
  }
  auto session = std::make_shared<Session>(shared_from_this(), std::move(ioc), std::move(socket));
  {
    std::lock_guard lock(live_mutex_);
    live_.emplace(session.get(), session);
  }
  try {
    std::thread([server = shared_from_this(), session]() mutable {
      try {
        session->run();
      } catch (const std::exception& e) {
        log::server().error("editor connection failed: ", e.what());
      } catch (...) {
        log::server().error("editor connection failed: unknown error");
      }
      session->drop();
      const Session* key = session.get();
      session.reset();
      server->session_ended(key);
    }).detach();
  } catch (const std::system_error& e) {
    log::server().error("no thread for an editor connection: ", e.what());
    session_ended(session.get());
  }
  accept_next();
}

void UnityWebSocket::Server::session_ended(const Session* session) {
  std::lock_guard lock(live_mutex_);
  live_.erase(session);
  live_changed_.notify_all();
}

bool UnityWebSocket::Server::join(const std::shared_ptr<Session>& session) {
  std::lock_guard lock(clients_mutex_);
  // Checked under the lock: a drop() that has already run leave() must not be undone.
  if (session->closed()) return false;
  clients_.push_back(session);
  return true;
}

bool UnityWebSocket::Server::leave(const Session* session) {
  std::size_t count = 0;
  {
    std::lock_guard lock(clients_mutex_);
    const auto it = std::find_if(clients_.begin(), clients_.end(),
                                 [session](const auto& client) { return client.get() == session; });
    if (it == clients_.end()) return false;
    clients_.erase(it);
    count = clients_.size();
  }
  // Outside the lock: the callback may well send or ask for the count.
  try {
    owner_.clients_changed(count);
  } catch (const std::exception& e) {
    log::server().error("the client count callback failed: ", e.what());
  } catch (...) {
    log::server().error("the client count callback failed: unknown error");
  }
  return true;
}

std::vector<std::shared_ptr<UnityWebSocket::Session>> UnityWebSocket::Server::clients() const {
  std::lock_guard lock(clients_mutex_);
  return clients_;
}

std::size_t UnityWebSocket::Server::client_count() const {
  std::lock_guard lock(clients_mutex_);
  return clients_.size();
}

UnityWebSocket::UnityWebSocket(int port) {
  log::root().info("Creating Unity socket");
  server_ = std::make_shared<Server>(*this, port);
}

UnityWebSocket::~UnityWebSocket() { stop(); }

void UnityWebSocket::start() { server_->start(); }
void UnityWebSocket::stop() { server_->stop(); }
std::size_t UnityWebSocket::client_count() const { return server_->client_count(); }
int UnityWebSocket::port() const { return server_->port(); }

void UnityWebSocket::event_default(const UnityResponseData&) {}

bool UnityWebSocket::send(std::string_view action, const json::Value& context, const json::Value& settings,
                          const json::Value& state) {
  // Copied under the lock, written outside it.
  const auto clients = server_->clients();
  if (clients.empty()) return false;
  std::string text;
  text.reserve(96 + action.size());
  text += "{\"action\": ";
  json::dump_string_to(text, action);
  text += ", \"context\": ";
  json::dump_to(text, context);
  text += ", \"settings\": ";
  json::dump_to(text, settings);
  text += ", \"state\": ";
  json::dump_to(text, state);
  text += '}';
  const auto shared = std::make_shared<const std::string>(std::move(text));
  bool handed = false;
  for (const auto& client : clients) handed = client->deliver(shared) || handed;
  return handed;
}

void UnityWebSocket::new_client() { send("open-socket"); }

void UnityWebSocket::clients_changed(std::size_t count) const {
  if (on_clients_changed) on_clients_changed(count);
}

void UnityWebSocket::on_message(std::string_view message) const {
  log::root().debug(message);
  const UnityResponseData data(message);
  static constexpr std::pair<std::string_view, Handler UnityWebSocket::*> kSlots[] = {
      {"setState", &UnityWebSocket::on_set_state},
      {"playModeStateChanged", &UnityWebSocket::on_play_mode_state_changed},
      {"pauseModeStateChanged", &UnityWebSocket::on_pause_mode_state_changed},
      {"setTitle", &UnityWebSocket::on_set_title},
      {"setImage", &UnityWebSocket::on_set_image},
      {"setValue", &UnityWebSocket::on_set_value},
      {"getDevices", &UnityWebSocket::on_get_devices},
      {"verifyPlugin", &UnityWebSocket::on_verify_plugin},
      {"namesListed", &UnityWebSocket::on_names_listed},
  };
  // The event names a slot as a dictionary key would: containers cannot be keys.
  if (data.event.is_array()) throw std::runtime_error("unhashable type: 'list'");
  if (data.event.is_object()) throw std::runtime_error("unhashable type: 'dict'");
  Handler handler = event_default;
  if (data.event.is_string()) {
    const std::string& event = data.event.as_string();
    for (const auto& [name, slot] : kSlots)
      if (event == name) {
        handler = this->*slot;
        break;
      }
  }
  handler(data);
}

}  // namespace tessaline
