/*
 * Listens on a TCP port, accepts WebSocket connections and passes broadcasts, single sends and
 * client messages between the owner and one session per connection. An accepted socket becomes a
 * session in sessions_ and joins clients_, the list that broadcasts and sends use, once its
 * handshake is done; the hooks set in the constructor bring its messages, progress and end back
 * here. Two guards act on unfinished messages: a byte budget over all of them together and a timer
 * for those that stopped arriving. The constructor already binds the port, start() begins
 * accepting, and stop() closes the listener and ends the sessions. Asynchronous handlers share
 * ownership of the implementation, so it can outlive the public object until they have run.
 */
#include "net/ws_server.hpp"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "crypto/proof.hpp"
#include "log/log.hpp"
#include "net/heap.hpp"
#include "net/partial_budget.hpp"
#include "net/ws_session.hpp"

namespace tessaline {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

std::string describe_peer(const tcp::socket& socket) {
  error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) return "('?', 0)";
  return "('" + peer.address().to_string() + "', " + std::to_string(peer.port()) + ")";
}

// "127.0.0.1:<port>" as the proof's text names an end; nothing for an end that is not IPv4.
std::optional<std::string> end_text(const tcp::endpoint& end) {
  if (!end.address().is_v4()) return std::nullopt;
  return crypto::endpoint_text(end.address().to_v4().to_uint(), end.port());
}

// Both ends, taken once when the connection is accepted.
std::optional<WebSocketServer::Ends> connection_ends(const tcp::socket& socket) {
  error_code ec;
  const tcp::endpoint remote = socket.remote_endpoint(ec);
  if (ec) return std::nullopt;
  const tcp::endpoint local = socket.local_endpoint(ec);
  if (ec) return std::nullopt;
  auto client = end_text(remote);
  auto server = end_text(local);
  // Both ends or nothing: a caller never sees a pair with one half missing.
  if (!client || !server) return std::nullopt;
  return WebSocketServer::Ends{std::move(*client), std::move(*server)};
}

// Opens, binds and listens, throwing at the first step that fails. The host must be a literal
// address, since make_address() resolves no names; port 0 lets the system choose a free one.
void open_listener(tcp::acceptor& acceptor, const std::string& host, int port) {
  // Checked before the cast below, which would otherwise wrap: 65536 would become 0 and quietly
  // bind some free port.
  if (port < 0 || port > 65535) throw std::runtime_error("invalid port: " + std::to_string(port));
  const tcp::endpoint endpoint(asio::ip::make_address(host), static_cast<unsigned short>(port));
  // Any failure below leaves the acceptor to its destructor, which closes the socket again.
  acceptor.open(endpoint.protocol());
#ifdef _WIN32
  // SO_REUSEADDR on Windows would let another process bind the same port over us.
  acceptor.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true));
#else
  // A connection from the previous run may still sit in TIME_WAIT.
  acceptor.set_option(tcp::acceptor::reuse_address(true));
#endif
  // The option above has to be set before this call, as it decides how the bind itself treats an
  // address in use.
  acceptor.bind(endpoint);
  acceptor.listen(asio::socket_base::max_listen_connections);
}

// A failing accept (out of descriptors, say) is retried after this, doubling up to the cap.
constexpr std::chrono::milliseconds kFirstAcceptRetry{50};
constexpr std::chrono::milliseconds kLastAcceptRetry{1000};

}  // namespace

// The listener, the sessions and the client list; it lives on the loop's thread.
class WebSocketServer::Impl : public std::enable_shared_from_this<Impl> {
 public:
  using Session = detail::ServerSession<tcp::socket>;

  // A port that cannot be bound makes construction throw, so a server that exists is already
  // listening; connections wait in the system's backlog until start(). The hooks capture a plain
  // `this` because shared_from_this() does not work inside a constructor.
  Impl(asio::io_context& loop, const std::string& host, int port, Callbacks callbacks,
       WebSocketServerOptions options)
      : callbacks_(std::move(callbacks)),
        options_(options),
        ioc_(loop),
        budget_(options_.partial_budget_bytes) {
    open_listener(acceptor_, host, port);
    // Read back from the socket, so that a requested port 0 is reported as the port the system
    // chose.
    port_ = acceptor_.local_endpoint().port();
    hooks_.joined = [this](const std::shared_ptr<Session>& session) { join(session); };
    hooks_.left = [this](ClientId id) { leave(id); };
    hooks_.message = [this](ClientId id, std::string_view text) {
      if (callbacks_.on_message) callbacks_.on_message(id, text);
    };
    // The last word on a connection: its bytes leave the budget and the map gives up its
    // reference. Code that calls end() must therefore hold its own shared_ptr and must not be
    // iterating sessions_ itself.
    hooks_.ended = [this](ClientId id) {
      budget_.forget(id);
      sessions_.erase(id);
    };
    hooks_.large_message = [this](std::size_t bytes) { heap_trim_.after_message(bytes); };
    hooks_.partial = [this](ClientId id, std::size_t bytes) { partial(id, bytes); };
    // Without a hold_message callback the answer is false and no message is held.
    hooks_.hold = [this](ClientId id) {
      return callbacks_.hold_message && callbacks_.hold_message(id);
    };
    hooks_.held = [this](ClientId id) { budget_.hold(id, Clock::now()); };
    hooks_.resumed = [this](ClientId id) { budget_.resume(id, Clock::now()); };
  }

  // One call is enough, since each finished accept leads to the next; a second call would keep two
  // accepts pending at once.
  void start() { accept_next(); }

  void stop() { close_all(); }

  // False means nobody was listed, and the text then does not count towards the largest broadcast
  // either. True only says that the text was handed to the sessions.
  bool broadcast(SharedText text) {
    if (clients_.empty()) return false;
    largest_broadcast_ = std::max(largest_broadcast_, text->size());
    // The copied shared_ptrs also keep a session alive through its deliver() when an earlier
    // delivery has taken it off the list.
    const auto clients = clients_;  // a delivery may drop a client
    for (const auto& client : clients) client->deliver(text);
    return true;
  }

  bool send_to(ClientId id, const SharedText& text) {
    const auto client = listed(id);
    if (!client) return false;
    client->deliver(text);
    return true;
  }

  std::optional<Ends> ends(ClientId id) const {
    const auto client = listed(id);
    return client ? client->ends() : std::nullopt;
  }

  std::size_t client_count() const { return clients_.size(); }

  // Reading resets the mark: after broadcasts of 300 and 900 bytes this returns 900, then 0 until
  // the next broadcast.
  std::size_t take_largest_broadcast() { return std::exchange(largest_broadcast_, 0); }

  // Looks in sessions_, not clients_, so it also reaches a connection still in its handshake. An
  // id that has already ended is ignored.
  void pause_reading(ClientId id) {
    const auto it = sessions_.find(id);
    if (it != sessions_.end()) it->second->pause();
  }

  void resume_reading(ClientId id) {
    const auto it = sessions_.find(id);
    if (it != sessions_.end()) it->second->resume();
  }

  int port() const { return port_; }

 private:
  using Clock = PartialBudget::Clock;

  // Records how much of a client's current message has arrived, then makes room if all unfinished
  // messages together exceed the budget. Zero bytes means nothing is unfinished for this client,
  // so there is nothing to enforce. A budget of 0 turns the limit off but leaves the stall watch
  // on.
  void partial(ClientId id, std::size_t bytes) {
    const auto now = Clock::now();
    budget_.set(id, bytes, now);
    if (bytes == 0) return;
    if (options_.partial_budget_bytes != 0) {
      // Each round must take an entry out of the budget or the loop would not finish: a stale id
      // goes through forget(), a live session through end(), whose ended hook forgets it. With no
      // victim to choose, the total may stay over.
      while (budget_.over()) {
        const auto victim = budget_.victim(now, id);
        if (!victim) break;
        const auto it = sessions_.find(*victim);
        if (it == sessions_.end()) {
          budget_.forget(*victim);
          continue;
        }
        const auto session = it->second;  // end() takes it off the map
        // Logged before end(), because the ended hook erases the byte count this line reports.
        log::server().warning("dropping the connection from ", session->peer(),
                              ": its unfinished message of ",
                              std::to_string(budget_.bytes(*victim)),
                              " bytes stalled longest while unfinished messages held ",
                              std::to_string(budget_.total()), " bytes, past the budget of ",
                              std::to_string(options_.partial_budget_bytes));
        session->end();
        // What the dropped message held lies free in the heap; give it back once quiet.
        heap_trim_.after_message(HeapTrim::kLargeMessageBytes);
      }
    }
    if (!budget_.empty()) watch_stalls();
  }

  // While any message is unfinished, a look every so often for those that stopped arriving.
  void watch_stalls() {
    // One wait at a time: setting the timer again would cancel the pending one and push the look
    // back with every arriving piece. A timeout of zero or less switches the watch off.
    if (watching_ || options_.stall_timeout.count() <= 0) return;
    watching_ = true;
    // An eighth of the timeout, kept between 10 ms and 1 s: 4000 ms is checked every 500 ms, 30000
    // ms every second instead of every 3750 ms.
    const auto tick = std::clamp<std::chrono::milliseconds>(
        options_.stall_timeout / 8, std::chrono::milliseconds(10), std::chrono::seconds(1));
    stall_timer_.expires_after(tick);
    stall_timer_.async_wait([self = shared_from_this()](error_code ec) {
      // Cleared first, or the watch_stalls() call below would return at once and the watch would
      // stop after one look. With the budget empty it does stop, and the next unfinished message
      // starts it again.
      self->watching_ = false;
      if (ec || !self->acceptor_.is_open()) return;
      self->end_stalled();
      if (!self->budget_.empty()) self->watch_stalls();
    });
  }

  void end_stalled() {
    const auto now = Clock::now();
    for (const ClientId id : budget_.expired(now, options_.stall_timeout)) {
      const auto it = sessions_.find(id);
      if (it == sessions_.end()) {
        budget_.forget(id);
        continue;
      }
      const auto session = it->second;
      const double seconds = std::chrono::duration<double>(budget_.stalled(id, now)).count();
      char waited[32];
      // One decimal, as in "12.3"; std::to_string would print six.
      std::snprintf(waited, sizeof waited, "%.1f", seconds);
      log::server().warning("dropping the connection from ", session->peer(), ": its message of ",
                            std::to_string(budget_.bytes(id)), " bytes so far has not gone on for ",
                            waited, " s");
      session->end();
    }
  }

  // Closed as soon as accepted: the listener and every open connection go on.
  void refuse_connection(tcp::socket socket) {
    error_code ignored;
    socket.close(ignored);
    ++refused_;
    const auto now = Clock::now();
    // At most one warning a second, with refusals in between carried over: of 40 in a burst the
    // first is logged at once, and the next refusal after the second has passed reports 40, the 39
    // silent ones and itself.
    if (last_refusal_warning_ && now - *last_refusal_warning_ < std::chrono::seconds(1)) return;
    last_refusal_warning_ = now;
    log::server().warning("refused ", std::to_string(refused_), " connection",
                          refused_ == 1 ? "" : "s", ": ", std::to_string(sessions_.size()),
                          " are open, the most taken at once");
    refused_ = 0;
  }

  // The acceptor closes first, since the accept, retry and stall handlers check is_open() and then
  // do not go on. Sessions are ended from a copy because end() erases from the map. The destructor
  // calls this again after an explicit stop().
  void close_all() {
    error_code ignored;
    acceptor_.close(ignored);
    retry_timer_.cancel();
    stall_timer_.cancel();
    heap_trim_.cancel();
    auto sessions = sessions_;
    for (auto& [id, session] : sessions) session->end();
  }

  // The handlers hold the server: on a shared loop they may run after it was dropped.
  void accept_next() {
    acceptor_.async_accept(ioc_, [self = shared_from_this()](error_code ec, tcp::socket socket) {
      self->on_accept(ec, std::move(socket));
    });
  }

  void on_accept(error_code ec, tcp::socket socket) {
    // Closing the acceptor completes the pending accept with an error; without this check it would
    // count as a failure and start a retry.
    if (!acceptor_.is_open()) return;
    if (ec) return retry_accept(ec.message());
    if (accept_failures_ != 0) {
      log::server().warning("accepting connections again after ", std::to_string(accept_failures_),
                            " failed attempts");
      accept_failures_ = 0;
    }
    // sessions_ includes connections still in their handshake, so those take up places too. A
    // maximum of 0 means no limit.
    if (options_.max_connections != 0 && sessions_.size() >= options_.max_connections) {
      refuse_connection(std::move(socket));
      return accept_next();
    }
    try {
      // Ids count up and are not handed out again, so a late call with the id of an ended
      // connection finds nothing rather than a newer client.
      const ClientId id = next_id_++;
      error_code ignored;
      // Small frames go out without waiting to be merged. If the option cannot be set, the
      // connection still works, so the error is ignored.
      socket.set_option(tcp::no_delay(true), ignored);
      // The peer's text and both ends are read here because the socket is moved into the session
      // below.
      std::string peer = describe_peer(socket);
      auto ends = connection_ends(socket);
      auto session = std::make_shared<Session>(id, std::move(socket), std::move(peer),
                                               std::move(ends), options_, hooks_);
      // In the map before start(), so that whatever the session reports from then on can be looked
      // up by its id.
      sessions_.emplace(id, session);
      session->start();
    } catch (const std::exception& e) {
      // The socket closes with the session that could not be set up.
      log::server().warning("setting up a connection failed: ", e.what());
    }
    accept_next();
  }

  // Out of descriptors or memory, or anything else the system refuses: the
  // listener stays and serves again once the cause has passed, without spinning.
  void retry_accept(const std::string& why) {
    // Only the first failure in a row is logged; on_accept() reports the number once an accept
    // succeeds.
    if (accept_failures_++ == 0)
      log::server().warning("accepting a connection failed: ", why, "; retrying");
    // The delays run 50, 100, 200, 400 and 800 ms, then stay at 1000, as the sixth would be 1600.
    // Limiting the shift to 5 keeps it from overflowing however long the failures last.
    const auto delay =
        std::min(kLastAcceptRetry, kFirstAcceptRetry * (1 << std::min(accept_failures_ - 1, 5)));
    retry_timer_.expires_after(delay);
    retry_timer_.async_wait([self = shared_from_this()](error_code wait_ec) {
      if (!wait_ec && self->acceptor_.is_open()) self->accept_next();
    });
  }

  // Listed before on_open runs, so the callback can already send to the new client.
  void join(const std::shared_ptr<Session>& session) {
    clients_.push_back(session);
    if (callbacks_.on_open) session->guarded([&] { callbacks_.on_open(session->id()); });
  }

  std::shared_ptr<Session> listed(ClientId id) const {
    const auto it = std::find_if(clients_.begin(), clients_.end(),
                                 [id](const auto& c) { return c->id() == id; });
    return it == clients_.end() ? nullptr : *it;
  }

  // Does nothing for a connection that never joined, so on_close is not called for one whose
  // handshake did not finish. The client is off the list before the callback runs: a broadcast
  // made from there no longer reaches it.
  void leave(ClientId id) {
    const auto it = std::find_if(clients_.begin(), clients_.end(),
                                 [id](const auto& c) { return c->id() == id; });
    if (it == clients_.end()) return;
    clients_.erase(it);
    if (!callbacks_.on_close) return;
    try {
      callbacks_.on_close(id);
    } catch (const std::exception& e) {
      log::server().error("the close callback failed: ", e.what());
    } catch (...) {
      log::server().error("the close callback failed: unknown error");
    }
  }

  const Callbacks callbacks_;
  const WebSocketServerOptions options_;
  detail::SessionHooks<tcp::socket> hooks_;
  // Declared before the acceptor, the timers and the heap trim, which are initialized from it in
  // declaration order.
  asio::io_context& ioc_;
  tcp::acceptor acceptor_{ioc_};
  asio::steady_timer retry_timer_{ioc_};
  asio::steady_timer stall_timer_{ioc_};
  HeapTrim heap_trim_{ioc_.get_executor()};
  PartialBudget budget_;
  // True while a wait on stall_timer_ is pending.
  bool watching_ = false;
  // Refusals since the last warning.
  std::size_t refused_ = 0;
  std::optional<Clock::time_point> last_refusal_warning_;
  int port_ = 0;
  // Failures in a row; the next successful accept sets it back to 0 and with it the retry delay.
  int accept_failures_ = 0;
  std::size_t largest_broadcast_ = 0;
  ClientId next_id_ = 1;
  // Every connection not yet ended, handshake done or not.
  std::unordered_map<ClientId, std::shared_ptr<Session>> sessions_;
  // Connections that completed their handshake, in connection order.
  std::vector<std::shared_ptr<Session>> clients_;
};

// Held by a shared_ptr because the handlers call shared_from_this().
WebSocketServer::WebSocketServer(asio::io_context& loop, const std::string& host, int port,
                                 Callbacks callbacks, WebSocketServerOptions options)
    : impl_(std::make_shared<Impl>(loop, host, port, std::move(callbacks), options)) {}

// Dropping impl_ alone would end nothing, as the pending accept holds a reference of its own;
// stop() makes the pending handlers finish and let go.
WebSocketServer::~WebSocketServer() { stop(); }

void WebSocketServer::start() { impl_->start(); }
void WebSocketServer::stop() { impl_->stop(); }
bool WebSocketServer::broadcast(SharedText text) { return impl_->broadcast(std::move(text)); }
bool WebSocketServer::send_to(ClientId client, SharedText text) {
  return impl_->send_to(client, text);
}
std::optional<WebSocketServer::Ends> WebSocketServer::ends(ClientId client) const {
  return impl_->ends(client);
}
std::size_t WebSocketServer::client_count() const { return impl_->client_count(); }
std::size_t WebSocketServer::take_largest_broadcast() { return impl_->take_largest_broadcast(); }
void WebSocketServer::pause_reading(ClientId client) { impl_->pause_reading(client); }
void WebSocketServer::resume_reading(ClientId client) { impl_->resume_reading(client); }
int WebSocketServer::port() const { return impl_->port(); }

// Tries the real thing, a listener with the same options, and gives it up again on return. The
// answer holds for that moment only, and a malformed host or a port out of range also counts as
// false.
bool WebSocketServer::can_bind(const std::string& host, int port) {
  asio::io_context ioc;
  tcp::acceptor acceptor(ioc);
  try {
    open_listener(acceptor, host, port);
    return true;
  } catch (const std::exception&) {
    return false;  // the acceptor's destructor closes what was opened
  }
}

}  // namespace tessaline
