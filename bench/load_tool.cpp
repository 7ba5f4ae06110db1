// The end-to-end load tool: plays the Stream Deck application and up to 64
// Unity editors against one relay process (the plugin, the bare relay or the
// Node peer) and prints what it measured as one JSON object.
//
// It listens on a free loopback port as the application, launches the subject
// with the application's command line, and drives both links with blocking
// I/O, one message in flight at a time for latencies, so that its own cost is
// a constant of every subject. That constant is kept small, because it dilutes
// every ratio: editor frames are masked once when built and then written with
// one plain write, as an outside client writes them (Beast would copy and mask
// each again, 4 KiB per system call), and the sustained rate is sent from a
// thread of its own so that the tool's reading never paces the subject. The subject is known to be
// up when it holds a listening socket on the editor port; the tool checks that
// the listener is the subject's own, so that it never drives another process
// that happens to hold the port.
//
// Usage: tessaline-load [options] -- command [args...]

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "crypto/proof.hpp"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using WebSocket = websocket::stream<tcp::socket>;

constexpr unsigned short kEditorPort = 2245;
constexpr std::size_t kMaxMessageBytes = 64 * 1024 * 1024;
constexpr std::string_view kStateKey = "\"state\":";
constexpr std::string_view kTitleKey = "\"title\":";

struct Options {
  int presses = 20000;
  int warmup = 500;
  int title_latency = 5000;
  int title_throughput = 50000;
  int window = 4096;
  int title_rounds = 3;
  int images = 50;
  std::size_t image_bytes = 1024 * 1024;
  int key_editors = 8;
  int many_editors = 64;
  int idle_editors = 1000;
  int actions = 15;
  double idle_seconds = 10;
  double port_wait_seconds = 120;
  int phase_timeout_seconds = 120;
  std::string subject_log = "/dev/null";
  // The outcome phase: the first editor answers every press with a pressOutcome
  // and the press counts until the application has what became of it.
  bool outcomes = false;
  // Its editors prove themselves both ways and announce themselves first, in a
  // user folder of the tool's own (the subject gets XDG_STATE_HOME for it).
  bool prove = false;
  std::string state_home;  // made by the tool when proving
  std::vector<std::string> command;
};

// --- the subject process -------------------------------------------------

pid_t g_child = -1;
pid_t g_subject = -1;  // the process below a wrapper that holds the editor port
const char* g_phase = "start";
// The descriptor limit the tool was started with, which the subject gets back:
// the tool raises its own for the idle editors, and a subject that needs more
// must raise its own too, as it must where it really runs.
rlimit g_nofile{};

// A phase that hangs (a subject that stops answering) must not hang the whole
// benchmark: the alarm ends the subject and the tool. Async-signal-safe only.
void on_alarm(int) {
  if (g_subject > 0) kill(g_subject, SIGKILL);
  if (g_child > 0) kill(g_child, SIGKILL);
  const char prefix[] = "tessaline-load: timed out in phase ";
  (void)!write(2, prefix, sizeof prefix - 1);
  (void)!write(2, g_phase, std::strlen(g_phase));
  (void)!write(2, "\n", 1);
  _exit(2);
}

void phase(const char* name, int timeout_seconds) {
  g_phase = name;
  alarm(static_cast<unsigned>(timeout_seconds));
}

pid_t launch(const Options& o, const std::string& port, const std::string& uuid) {
  std::vector<std::string> args = o.command;
  for (const char* s : {"-port", port.c_str(), "-pluginUUID", uuid.c_str(), "-registerEvent",
                        "registerPlugin", "-info", "{}"})
    args.emplace_back(s);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setrlimit(RLIMIT_NOFILE, &g_nofile);
    int log = open(o.subject_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    if (!o.state_home.empty()) setenv("XDG_STATE_HOME", o.state_home.c_str(), 1);
    execvp(argv[0], argv.data());
    std::perror("exec");
    _exit(127);
  }
  return pid;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

long rss_kib(pid_t pid) {
  std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

long thread_count(pid_t pid) {
  std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::strtol(line.c_str() + 8, nullptr, 10);
  }
  return -1;
}

// Fields of /proc/<pid>/stat, summed over every thread of the process.
struct ProcStat {
  long minor_faults = -1;
  long cpu_ticks = -1;  // utime + stime
};

ProcStat proc_stat(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  ProcStat out;
  long utime = 0, stime = 0;
  // After the command name: state is field 3, minflt field 10, utime and stime fields 14 and 15.
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 10) out.minor_faults = std::stol(field);
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  out.cpu_ticks = utime + stime;
  return out;
}

long cpu_ticks(pid_t pid) { return proc_stat(pid).cpu_ticks; }

// Socket inodes of the listeners on the port, from /proc/net/tcp and tcp6.
std::vector<std::string> listener_inodes(unsigned short port) {
  char hex[8];
  std::snprintf(hex, sizeof hex, ":%04X", port);
  std::vector<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream in(read_file(table));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream row(line);
      std::string sl, local, remote, state, queues, timer, retr, uid, timeout, inode;
      row >> sl >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
      if (state == "0A" && local.size() >= 5 && local.compare(local.size() - 5, 5, hex) == 0)
        inodes.push_back(inode);
    }
  }
  return inodes;
}

bool owns_socket(pid_t pid, const std::vector<std::string>& inodes) {
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    char target[128];
    ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = 0;
    for (const auto& inode : inodes) {
      if (std::string_view(target) == "socket:[" + inode + "]") found = true;
    }
  }
  closedir(d);
  return found;
}

// The process itself and every process below it: a subject may run under a
// wrapper (perf stat, valgrind) whose child is the one that does the work.
std::vector<pid_t> process_tree(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // (pid, parent)
  DIR* d = opendir("/proc");
  if (!d) return {root};
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string stat = read_file(std::string("/proc/") + e->d_name + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream in(stat.substr(close + 2));
    std::string state;
    long ppid = 0;
    in >> state >> ppid;
    parents.emplace_back(static_cast<pid_t>(std::atol(e->d_name)), static_cast<pid_t>(ppid));
  }
  closedir(d);
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, parent] : parents)
      if (parent == tree[i]) tree.push_back(pid);
  return tree;
}

// The process of the tree that holds the listener, or -1.
pid_t listener_owner(pid_t root, const std::vector<std::string>& inodes) {
  for (pid_t pid : process_tree(root))
    if (owns_socket(pid, inodes)) return pid;
  return -1;
}

bool child_alive(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
}

// --- the two links -------------------------------------------------------

void tune(WebSocket& ws) {
  ws.next_layer().set_option(tcp::no_delay(true));
  ws.read_message_max(kMaxMessageBytes);
  ws.auto_fragment(false);
  ws.text(true);
}

// One peer end: a socket and its read buffer.
struct Link {
  explicit Link(net::io_context& io) : ws(io) {}
  WebSocket ws;
  beast::flat_buffer buffer;

  std::string_view read() {
    buffer.consume(buffer.size());
    ws.read(buffer);
    auto data = buffer.cdata();
    return {static_cast<const char*>(data.data()), data.size()};
  }
  void write(std::string_view text) { ws.write(net::buffer(text.data(), text.size())); }
  // A frame from masked_frame(): no copy, no masking, one system call.
  void write_frame(const std::string& frame) { net::write(ws.next_layer(), net::buffer(frame)); }
};

// An editor's text frame, masked once so that sending it costs only the write.
// The key is fixed: a server must unmask whatever key it gets, so the subject
// does the same work as with a random one.
std::string masked_frame(std::string_view text) {
  static constexpr unsigned char kKey[4] = {0x5a, 0x17, 0xc3, 0x8e};
  const std::uint64_t n = text.size();
  std::string frame;
  frame.reserve(text.size() + 14);
  frame.push_back(static_cast<char>(0x81));  // FIN, text
  if (n < 126) {
    frame.push_back(static_cast<char>(0x80 | n));
  } else if (n <= 0xFFFF) {
    frame.push_back(static_cast<char>(0x80 | 126));
    for (int shift = 8; shift >= 0; shift -= 8)
      frame.push_back(static_cast<char>((n >> shift) & 0xFF));
  } else {
    frame.push_back(static_cast<char>(0x80 | 127));
    for (int shift = 56; shift >= 0; shift -= 8)
      frame.push_back(static_cast<char>((n >> shift) & 0xFF));
  }
  frame.append(reinterpret_cast<const char*>(kKey), sizeof kKey);
  for (std::size_t i = 0; i < text.size(); ++i)
    frame.push_back(static_cast<char>(static_cast<unsigned char>(text[i]) ^ kKey[i % 4]));
  return frame;
}

// The integer after the last `key` (`"member":`, with or without a blank
// after it, the value a number or a "T"-prefixed text), or -1.
long member_int(std::string_view text, std::string_view key) {
  auto at = text.rfind(key);
  if (at == std::string_view::npos) return -1;
  std::size_t i = at + key.size();
  while (i < text.size() && (text[i] == ' ' || text[i] == '"' || text[i] == 'T')) ++i;
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return -1;
  long v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i++] - '0');
  return v;
}

std::unique_ptr<Link> connect_editor(net::io_context& io) {
  auto link = std::make_unique<Link>(io);
  link->ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), kEditorPort));
  tune(link->ws);
  link->ws.handshake("127.0.0.1:" + std::to_string(kEditorPort), "/");
  // Joined once its own greeting has come.
  while (link->read().find("open-socket") == std::string_view::npos) {
  }
  return link;
}

// The text of the first `"name":` string member, or empty. The
// subjects' messages carry file names and hex digits only, never escapes.
std::string text_after(std::string_view text, std::string_view name) {
  const std::string key = "\"" + std::string(name) + "\"";
  auto at = text.find(key);
  if (at == std::string_view::npos) return {};
  std::size_t i = at + key.size();
  while (i < text.size() && (text[i] == ' ' || text[i] == ':')) ++i;
  if (i >= text.size() || text[i] != '"') return {};
  auto end = text.find('"', ++i);
  return end == std::string_view::npos ? std::string() : std::string(text.substr(i, end - i));
}

std::string random_hex(std::size_t bytes) {
  std::ifstream in("/dev/urandom", std::ios::binary);
  std::string out;
  static constexpr char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes; ++i) {
    const auto b = static_cast<unsigned char>(in.get());
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Reads until a message holding `needle` comes; returns it.
std::string read_until(Link& link, std::string_view needle) {
  for (;;) {
    auto got = link.read();
    if (got.find(needle) != std::string_view::npos) return std::string(got);
  }
}

// An editor of this release: it checks the subject's proof over a file of its
// own, proves itself over the subject's, and announces itself as answering
// keys and speaking pressOutcome. The hello is taken once the subject tells it
// the active editor, which it does only for an announced editor.
void prove_and_announce(Link& editor, const std::string& folder, int index) {
  const std::string client =
      "127.0.0.1:" + std::to_string(editor.ws.next_layer().local_endpoint().port());
  const std::string server = "127.0.0.1:" + std::to_string(kEditorPort);

  const std::string mine = random_hex(16), nonce = random_hex(16);
  {
    const std::string path = folder + "/" + mine;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || write(fd, nonce.data(), nonce.size()) != static_cast<ssize_t>(nonce.size()))
      throw std::runtime_error("cannot write the proof file " + path);
    close(fd);
  }
  editor.write(R"({"event": "provePlugin", "context": null, "payload": {"file": ")" + mine +
               "\"}}");
  const std::string proof = read_until(editor, "\"plugin-proof\"");
  unlink((folder + "/" + mine).c_str());
  if (text_after(proof, "answer") !=
      tessaline::crypto::proof_answer(tessaline::crypto::Prover::plugin, nonce, mine, client,
                                      server))
    throw std::runtime_error("the subject's proof is wrong: " + proof);

  editor.write(R"({"event": "proveEditor", "context": null, "payload": {}})");
  const std::string file = text_after(read_until(editor, "\"prove-editor\""), "file");
  const std::string key = read_file(folder + "/" + file);
  if (file.empty() || key.empty()) throw std::runtime_error("no question file from the subject");
  editor.write(R"({"event": "editorProof", "context": null, "payload": {"file": ")" + file +
               R"(", "answer": ")" +
               tessaline::crypto::proof_answer(tessaline::crypto::Prover::editor, key, file, client,
                                               server) +
               "\"}}");
  editor.write(R"({"event": "editorHello", "context": null, "payload": {"project": "Bench)" +
               std::to_string(index) +
               R"(", "unity": "6000.0.23f1", "package": "0.3.0", "speaks": ["active-editor", )"
               R"("key-settings", "key-gone", "key-check", "pressOutcome", "memberValue", )"
               R"("editorFocus", "editorStatus", "checkKey"], "keys": "answering"}})");
  read_until(editor, "\"active-editor\"");
}

// --- the messages --------------------------------------------------------

// The Stream Deck application writes compact JSON.
std::string settings_of(int key) {
  // A few hundred bytes, as a configured "invoke-method" key carries.
  return R"({"group-id":"bench","id":"key-)" + std::to_string(key) +
         R"(","type":"float","object":"Main Camera","component":"UnityEngine.Camera",)"
         R"("method":"set_fieldOfView","parameters":[{"type":"System.Single","value":"60"}],)"
         R"("label":"Sicht\u00e4nderung","icon":"images/camera.png","dial":false,"notes":"field of view)"
         R"( on the main camera, stepped by the dial, reset by a press"})";
}

std::string context_of(int key) {
  return "bench-context-" + std::to_string(key) + "-0123456789abcdef0123456789abcdef";
}

std::string will_appear(int key) {
  return R"({"action":"com.velmora.tessaline.invoke-method","event":"willAppear","context":")" +
         context_of(key) + R"(","device":"BENCHDEVICE","payload":{"settings":)" + settings_of(key) +
         R"(,"coordinates":{"column":)" + std::to_string(key % 5) + R"(,"row":)" +
         std::to_string(key / 5) + R"(},"state":0,"isInMultiAction":false}})";
}

std::string key_down(int key, long seq) {
  return R"({"action":"com.velmora.tessaline.invoke-method","event":"keyDown","context":")" +
         context_of(key) + R"(","device":"BENCHDEVICE","payload":{"settings":)" + settings_of(key) +
         R"(,"coordinates":{"column":0,"row":0},"state":)" + std::to_string(seq) +
         R"(,"isInMultiAction":false}})";
}

std::string set_title(int key, long seq) {
  return R"({"event": "setTitle", "context": null, "payload": {"group-id": "bench", "id": "key-)" +
         std::to_string(key) + R"(", "title": "T)" + std::to_string(seq) + R"("}})";
}

std::string set_image(int key, std::size_t bytes) {
  std::string image = "data:image/png;base64,";
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = image.size(); i < bytes; ++i) image += alphabet[(i * 7919) % 64];
  return R"({"event": "setImage", "context": null, "payload": {"group-id": "bench", "id": "key-)" +
         std::to_string(key) + R"(", "image": ")" + image + R"("}})";
}

// --- statistics ----------------------------------------------------------

double us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Spread {
  double median;
  double p99;
};

Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) {
    return v[std::min(v.size() - 1,
                      static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5))];
  };
  return {at(0.5), at(0.99)};
}

// --- the run -------------------------------------------------------------

struct Result {
  std::vector<std::pair<std::string, double>> figures;
  void add(std::string name, double v) { figures.emplace_back(std::move(name), v); }
  std::string json() const {
    std::string out = "{";
    for (const auto& [name, v] : figures) {
      if (out.size() > 1) out += ", ";
      char num[64];
      std::snprintf(num, sizeof num, "%.6g", v);
      out += "\"" + name + "\": " + num;
    }
    return out + "}";
  }
};

// Presses keys one at a time; each press counts until every editor has it.
Spread key_presses(Link& app, std::vector<std::unique_ptr<Link>>& editors, std::size_t n_editors,
                   int warmup, int presses, long& seq) {
  std::vector<double> latencies;
  latencies.reserve(presses);
  for (int i = 0; i < warmup + presses; ++i) {
    ++seq;
    std::string text = key_down(0, seq);
    auto t0 = Clock::now();
    app.write(text);
    for (std::size_t e = 0; e < n_editors; ++e) {
      // Greetings of later editors and anything else still queued are passed over.
      while (member_int(editors[e]->read(), kStateKey) != seq) {
      }
    }
    auto t1 = Clock::now();
    if (i >= warmup) latencies.push_back(us(t1 - t0));
  }
  return spread(std::move(latencies));
}

std::string press_outcome(int key) {
  return R"({"event": "pressOutcome", "context": ")" + context_of(key) +
         R"(", "payload": {"ok": true, "reason": "", "field": "", "turn": false}})";
}

struct OutcomeSpread {
  Spread to_editors;  // the press reaching every editor
  Spread round_trip;  // until the application has what became of it
};

// As key_presses, and then the first editor, the active one, reports that the
// press worked; the press counts until the application has the result: the
// plugin's "showOk" for the key, a relay's copy of the outcome.
OutcomeSpread outcome_presses(Link& app, std::vector<std::unique_ptr<Link>>& editors, int warmup,
                              int presses, long& seq) {
  const std::string outcome = masked_frame(press_outcome(0));
  std::vector<double> reach, trip;
  reach.reserve(presses);
  trip.reserve(presses);
  for (int i = 0; i < warmup + presses; ++i) {
    ++seq;
    std::string text = key_down(0, seq);
    auto t0 = Clock::now();
    app.write(text);
    for (auto& editor : editors) {
      while (member_int(editor->read(), kStateKey) != seq) {
      }
    }
    auto t1 = Clock::now();
    editors[0]->write_frame(outcome);
    for (;;) {
      auto got = app.read();
      if (got.find("showOk") != std::string_view::npos ||
          got.find("pressOutcome") != std::string_view::npos)
        break;
      if (got.find("showAlert") != std::string_view::npos)
        throw std::runtime_error("the subject showed the alert for a press that worked");
    }
    auto t2 = Clock::now();
    if (i >= warmup) {
      reach.push_back(us(t1 - t0));
      trip.push_back(us(t2 - t0));
    }
  }
  return {spread(std::move(reach)), spread(std::move(trip))};
}

void add_editors(net::io_context& io, std::vector<std::unique_ptr<Link>>& editors, std::size_t to) {
  while (editors.size() < to) editors.push_back(connect_editor(io));
}

Result run(const Options& o) {
  Result r;
  net::io_context io;

  phase("waiting for the editor port to be free", static_cast<int>(o.port_wait_seconds) + 5);
  auto port_deadline = Clock::now() + std::chrono::duration<double>(o.port_wait_seconds);
  while (!listener_inodes(kEditorPort).empty()) {
    if (Clock::now() > port_deadline)
      throw std::runtime_error("port 2245 is held by another process");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

  tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  std::string port = std::to_string(acceptor.local_endpoint().port());
  std::string uuid = "BENCH0123456789ABCDEF0123456789AB";

  phase("start-up", o.phase_timeout_seconds);
  auto t_launch = Clock::now();
  g_child = launch(o, port, uuid);
  pollfd pfd{acceptor.native_handle(), POLLIN, 0};
  if (poll(&pfd, 1, o.phase_timeout_seconds * 1000) != 1)
    throw std::runtime_error("subject never connected");
  Link app(io);
  acceptor.accept(app.ws.next_layer());
  tune(app.ws);
  app.ws.accept();
  std::string registration(app.read());
  auto t_registered = Clock::now();
  if (registration.find("registerPlugin") == std::string::npos ||
      registration.find(uuid) == std::string::npos)
    throw std::runtime_error("unexpected registration: " + registration);
  r.add("startup_ms", us(t_registered - t_launch) / 1000);

  // Up when the subject's own listener is on the editor port.
  phase("waiting for the editor endpoint", o.phase_timeout_seconds);
  pid_t subject = -1;  // the process measured: the child, or the child of its wrapper
  for (;;) {
    auto inodes = listener_inodes(kEditorPort);
    if (!inodes.empty() && (subject = listener_owner(g_child, inodes)) > 0) {
      g_subject = subject;
      break;
    }
    if (!child_alive(g_child)) throw std::runtime_error("subject ended before listening on 2245");
    if (!inodes.empty() && Clock::now() - t_launch > std::chrono::seconds(10))
      throw std::runtime_error("port 2245 is held by another process");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  app.write(
      R"({"event":"deviceDidConnect","device":"BENCHDEVICE","deviceInfo":{"name":"Stream Deck +",)"
      R"("type":7,"size":{"columns":4,"rows":2}}})");
  for (int k = 0; k < o.actions; ++k) app.write(will_appear(k));
  // Idle: registered, keys shown, nobody connected; let start-up work settle first.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  r.add("rss_idle_kib", static_cast<double>(rss_kib(subject)));

  std::vector<std::unique_ptr<Link>> editors;
  long seq = 0;

  phase("key presses, 1 editor", o.phase_timeout_seconds);
  add_editors(io, editors, 1);
  auto one = key_presses(app, editors, 1, o.warmup, o.presses, seq);
  r.add("key1_median_us", one.median);
  r.add("key1_p99_us", one.p99);
  r.add("threads_1", static_cast<double>(thread_count(subject)));

  // The addressed key sits in the middle of the profile, as a lookup finds it on average.
  const int titled = o.actions / 2;
  Link& editor = *editors[0];

  phase("setTitle latency", o.phase_timeout_seconds);
  {
    std::vector<double> latencies;
    for (int i = 0; i < o.warmup + o.title_latency; ++i) {
      ++seq;
      const std::string frame = masked_frame(set_title(titled, seq));
      auto t0 = Clock::now();
      editor.write_frame(frame);
      while (member_int(app.read(), kTitleKey) != seq) {
      }
      if (i >= o.warmup) latencies.push_back(us(Clock::now() - t0));
    }
    auto s = spread(std::move(latencies));
    r.add("title_median_us", s.median);
    r.add("title_p99_us", s.p99);
  }

  phase("setTitle throughput", o.phase_timeout_seconds);
  {
    // The editor writes from a thread of its own, up to a window of messages
    // ahead of what the application has, while this thread reads: the subject,
    // not the tool's turn between writing and reading, sets the pace. The rate
    // is taken between the warm-up's last message and the last one, so the
    // start of the burst (the first message's latency) is not in it. Of a few
    // rounds the best counts: a rate can only be lowered by whatever else
    // the machine runs meanwhile, never raised.
    double best = 0;
    for (int round = 0; round < o.title_rounds; ++round) {
      std::vector<std::string> frames;
      frames.reserve(static_cast<std::size_t>(o.title_throughput));
      const long first = seq + 1;
      for (int i = 0; i < o.title_throughput; ++i)
        frames.push_back(masked_frame(set_title(titled, ++seq)));
      const int warm = std::min(o.warmup, o.title_throughput / 2);
      std::atomic<int> received{0};
      std::exception_ptr send_failure;
      std::thread sender([&] {
        try {
          for (int i = 0; i < o.title_throughput; ++i) {
            for (int got = received.load(); i - got >= o.window; got = received.load())
              received.wait(got);
            editor.write_frame(frames[static_cast<std::size_t>(i)]);
          }
        } catch (...) {
          send_failure = std::current_exception();
        }
      });
      Clock::time_point t_warm = Clock::now();
      int count = 0;
      try {
        while (count < o.title_throughput) {
          if (member_int(app.read(), kTitleKey) < first) continue;
          if (++count == warm) t_warm = Clock::now();
          received.store(count);
          received.notify_one();
        }
      } catch (...) {
        // The sender may wait for room in the window or in the socket: free
        // it from both before leaving, or its thread would end the process.
        received.store(o.title_throughput + o.window);
        received.notify_one();
        beast::error_code ignored;
        editor.ws.next_layer().shutdown(tcp::socket::shutdown_send, ignored);
        sender.join();
        throw;
      }
      const double seconds = us(Clock::now() - t_warm) / 1e6;
      sender.join();
      if (send_failure) std::rethrow_exception(send_failure);
      best = std::max(best, (o.title_throughput - warm) / seconds);
    }
    r.add("title_per_s", best);
  }

  phase("setImage", o.phase_timeout_seconds);
  {
    const std::string frame = masked_frame(set_image(titled, o.image_bytes));
    std::vector<double> times;
    // The first few grow the buffers on both sides.
    constexpr int kImageWarmup = 5;
    // Page faults tell memory handed back and taken again for every image
    // (an allocator trimming its heap) from the work of relaying it.
    long faults_before = 0;
    for (int i = 0; i < kImageWarmup + o.images; ++i) {
      if (i == kImageWarmup) faults_before = proc_stat(subject).minor_faults;
      auto t0 = Clock::now();
      editor.write_frame(frame);
      for (;;) {
        auto got = app.read();
        if (got.size() >= o.image_bytes && got.find("setImage") != std::string_view::npos) break;
      }
      if (i >= kImageWarmup) times.push_back(us(Clock::now() - t0));
    }
    r.add("image_ms", spread(std::move(times)).median / 1000);
    r.add("image_faults",
          static_cast<double>(proc_stat(subject).minor_faults - faults_before) / o.images);
  }

  phase("key presses, 8 editors", o.phase_timeout_seconds);
  add_editors(io, editors, static_cast<std::size_t>(o.key_editors));
  auto eight = key_presses(app, editors, editors.size(), o.warmup, o.presses, seq);
  r.add("key8_median_us", eight.median);
  r.add("key8_p99_us", eight.p99);

  phase("64 editors", o.phase_timeout_seconds);
  add_editors(io, editors, static_cast<std::size_t>(o.many_editors));
  // One press that all of them receive: every greeting has been handled by then.
  key_presses(app, editors, editors.size(), 0, 1, seq);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  r.add("rss_64_kib", static_cast<double>(rss_kib(subject)));

  phase("idle", static_cast<int>(o.idle_seconds) + o.phase_timeout_seconds);
  long before = cpu_ticks(subject);
  std::this_thread::sleep_for(std::chrono::duration<double>(o.idle_seconds));
  r.add("idle_ticks", static_cast<double>(cpu_ticks(subject) - before));

  phase("idle editors", o.phase_timeout_seconds);
  {
    // How the subject scales with connections it merely holds: threads and
    // memory with many editors that only said hello. A subject that cannot
    // take them all (out of descriptors, say) is reported with how many it
    // took, not ended.
    std::size_t target = static_cast<std::size_t>(std::max(o.idle_editors, o.many_editors));
    try {
      add_editors(io, editors, target);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tessaline-load: editor %zu of %zu could not join: %s\n",
                   editors.size() + 1, target, e.what());
    }
    r.add("idle_editors", static_cast<double>(editors.size()));
    if (editors.size() == target) {
      key_presses(app, editors, editors.size(), 0, 1, seq);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    r.add("threads_many", static_cast<double>(thread_count(subject)));
    r.add("rss_many_kib", static_cast<double>(rss_kib(subject)));
  }

  if (o.outcomes) {
    // A fresh set of editors, so that every connected one has announced itself
    // (what the plugin's decision that no editor will act depends on).
    phase("outcomes, 1 editor", o.phase_timeout_seconds);
    editors.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string folder = o.state_home + "/tessaline";
    auto join = [&](std::size_t to) {
      while (editors.size() < to) {
        editors.push_back(connect_editor(io));
        if (o.prove) prove_and_announce(*editors.back(), folder, static_cast<int>(editors.size()));
      }
    };
    join(1);
    auto one_outcome = outcome_presses(app, editors, o.warmup, o.presses, seq);
    r.add("outcome1_key_median_us", one_outcome.to_editors.median);
    r.add("outcome1_median_us", one_outcome.round_trip.median);
    r.add("outcome1_p99_us", one_outcome.round_trip.p99);
    phase("outcomes, 8 editors", o.phase_timeout_seconds);
    join(static_cast<std::size_t>(o.key_editors));
    auto eight_outcome = outcome_presses(app, editors, o.warmup, o.presses, seq);
    r.add("outcome8_key_median_us", eight_outcome.to_editors.median);
    r.add("outcome8_median_us", eight_outcome.round_trip.median);
    r.add("outcome8_p99_us", eight_outcome.round_trip.p99);
  }

  phase("shutdown", o.phase_timeout_seconds);
  // The subject ends with the application's connection, as the plugin must.
  beast::error_code ignored;
  app.ws.close(websocket::close_code::normal, ignored);
  auto deadline = Clock::now() + std::chrono::seconds(5);
  int status = 0;
  pid_t done = 0;
  while ((done = waitpid(g_child, &status, WNOHANG)) == 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (done == 0) {
    kill(g_subject, SIGKILL);
    kill(g_child, SIGKILL);
    waitpid(g_child, &status, 0);
    r.add("exit_status", -1);
  } else {
    r.add("exit_status", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  g_child = g_subject = -1;
  alarm(0);
  return r;
}

void usage() {
  std::fprintf(
      stderr,
      "usage: tessaline-load [options] -- command [args...]\n"
      "  --presses N           key presses measured per editor count (20000)\n"
      "  --warmup N            presses and titles sent before measuring (500)\n"
      "  --title-latency N     setTitle round trips measured one at a time (5000)\n"
      "  --title-throughput N  setTitle messages sent pipelined (50000)\n"
      "  --window N            setTitle messages in flight at most while pipelining (4096:\n"
      "                        more than the socket buffers hold, so the editor's own pace)\n"
      "  --title-rounds N      pipelined rounds; the best rate counts (3)\n"
      "  --images N            1 MiB setImage messages relayed (30)\n"
      "  --image-bytes N       size of the image data URL (1048576)\n"
      "  --key-editors N       editors of the second key-press run (8)\n"
      "  --many-editors N      editors connected for the memory figure (64)\n"
      "  --idle-editors N      editors connected for the thread count (1000)\n"
      "  --actions N           keys shown by willAppear (15)\n"
      "  --idle-seconds S      idle time over which CPU ticks are counted (10)\n"
      "  --port-wait S         how long to wait for port 2245 to be free (120)\n"
      "  --subject-log FILE    the subject's stdout and stderr (/dev/null)\n"
      "  --outcomes            then, with fresh editors, the first answers each press with\n"
      "                        a pressOutcome; the press counts until the application has\n"
      "                        its showOk (or a relay's copy of the outcome)\n"
      "  --prove               those editors prove themselves both ways and announce\n"
      "                        themselves first (the subject's user folder is the tool's)\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  int i = 1;
  auto value = [&](const char* flag) -> std::string {
    if (i + 1 >= argc) throw std::invalid_argument(std::string("missing value for ") + flag);
    return argv[++i];
  };
  try {
    for (; i < argc; ++i) {
      std::string_view a = argv[i];
      if (a == "--") {
        for (++i; i < argc; ++i) o.command.emplace_back(argv[i]);
        break;
      }
      if (a == "--presses")
        o.presses = std::stoi(value("--presses"));
      else if (a == "--warmup")
        o.warmup = std::stoi(value("--warmup"));
      else if (a == "--title-latency")
        o.title_latency = std::stoi(value("--title-latency"));
      else if (a == "--title-throughput")
        o.title_throughput = std::stoi(value("--title-throughput"));
      else if (a == "--window")
        o.window = std::stoi(value("--window"));
      else if (a == "--title-rounds")
        o.title_rounds = std::stoi(value("--title-rounds"));
      else if (a == "--images")
        o.images = std::stoi(value("--images"));
      else if (a == "--image-bytes")
        o.image_bytes = std::stoul(value("--image-bytes"));
      else if (a == "--key-editors")
        o.key_editors = std::stoi(value("--key-editors"));
      else if (a == "--many-editors")
        o.many_editors = std::stoi(value("--many-editors"));
      else if (a == "--idle-editors")
        o.idle_editors = std::stoi(value("--idle-editors"));
      else if (a == "--actions")
        o.actions = std::stoi(value("--actions"));
      else if (a == "--idle-seconds")
        o.idle_seconds = std::stod(value("--idle-seconds"));
      else if (a == "--port-wait")
        o.port_wait_seconds = std::stod(value("--port-wait"));
      else if (a == "--subject-log")
        o.subject_log = value("--subject-log");
      else if (a == "--outcomes")
        o.outcomes = true;
      else if (a == "--prove")
        o.prove = o.outcomes = true;
      else if (a == "-h" || a == "--help") {
        usage();
        return 0;
      } else {
        throw std::invalid_argument("unknown option " + std::string(a));
      }
    }
    if (o.command.empty() || o.presses < 1 || o.title_latency < 1 || o.title_throughput < 1 ||
        o.window < 1 || o.title_rounds < 1 || o.images < 1 || o.actions < 1 || o.key_editors < 1 ||
        o.many_editors < o.key_editors)
      throw std::invalid_argument("bad options");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tessaline-load: %s\n", e.what());
    usage();
    return 2;
  }
  // Every editor is a descriptor here; the subject gets the original limit back.
  getrlimit(RLIMIT_NOFILE, &g_nofile);
  {
    const auto need = static_cast<rlim_t>(std::max(o.idle_editors, o.many_editors) + 64);
    rlimit raised = g_nofile;
    if (raised.rlim_max != RLIM_INFINITY && raised.rlim_max < need)
      raised.rlim_max = need;  // root may
    raised.rlim_cur = raised.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
      raised = g_nofile;
      raised.rlim_cur = raised.rlim_max;
      setrlimit(RLIMIT_NOFILE, &raised);
    }
  }
  std::signal(SIGALRM, on_alarm);
  std::signal(SIGPIPE, SIG_IGN);
  // The user folder the subject proves itself in, private as the plugin wants it.
  struct StateHome {
    std::string path;
    ~StateHome() {
      if (path.empty()) return;
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } state_home;
  if (o.prove) {
    char dir[] = "/tmp/tessaline-load-XXXXXX";
    if (!mkdtemp(dir) || mkdir((std::string(dir) + "/tessaline").c_str(), 0700) != 0) {
      std::perror("tessaline-load: user folder");
      return 1;
    }
    o.state_home = state_home.path = dir;
  }
  try {
    Result r = run(o);
    std::printf("%s\n", r.json().c_str());
    return 0;
  } catch (const std::exception& e) {
    if (g_child > 0) {
      if (g_subject > 0) kill(g_subject, SIGKILL);
      kill(g_child, SIGKILL);
      waitpid(g_child, nullptr, 0);
    }
    std::fprintf(stderr, "tessaline-load: %s (phase: %s)\n", e.what(), g_phase);
    return std::string_view(e.what()).find("held by another process") != std::string_view::npos ? 3
                                                                                                : 1;
  }
}
