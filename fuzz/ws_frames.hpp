#pragma once
// What the WebSocket targets share: the input read a byte at a time, the
// frames a peer sends built from a short description (so that the fuzzer
// reaches the read loop without having to learn masking and lengths), a
// model of which frame runs RFC 6455 accepts and what messages they carry,
// and a reader of the frames that come back.
//
// Not thread-safe to share: each input makes its own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline::fuzz {

// The input a byte at a time; zeros once it runs out.
struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  bool empty() const { return size == 0; }
  std::uint8_t next() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  std::string take(std::size_t count) {
    const std::size_t n = count < size ? count : size;
    std::string out(reinterpret_cast<const char*>(data), n);
    data += n;
    size -= n;
    return out;
  }
  std::string rest() { return take(size); }
};

// Strict UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing
// past U+10FFFF. With `prefix`, the text may end inside a sequence that could
// still be completed: an endpoint fails a text message as soon as it cannot be.
inline bool valid_utf8(std::string_view s, bool prefix = false) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The length of the sequence, and the range of its second byte (RFC 3629, section 4).
    std::size_t n = 0;
    unsigned lo = 0x80, hi = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
      n = 1;
    } else if (c >= 0xe0 && c <= 0xef) {
      n = 2;
      if (c == 0xe0) lo = 0xa0;
      if (c == 0xed) hi = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      n = 3;
      if (c == 0xf0) lo = 0x90;
      if (c == 0xf4) hi = 0x8f;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return prefix;
      const auto d = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (d < lo || d > hi) : (d & 0xc0) != 0x80) return false;
    }
    i += n + 1;
  }
  return true;
}

// One frame as a peer writes it: minimal length encoding, masked with `key` when masked.
inline std::string frame(unsigned opcode, bool fin, bool rsv1, bool masked,
                         std::string_view payload, const std::uint8_t (&key)[4]) {
  std::string out;
  out.push_back(static_cast<char>((fin ? 0x80 : 0) | (rsv1 ? 0x40 : 0) | (opcode & 0x0f)));
  const std::uint8_t mask_bit = masked ? 0x80 : 0;
  const std::size_t n = payload.size();
  if (n < 126) {
    out.push_back(static_cast<char>(mask_bit | n));
  } else if (n <= 0xffff) {
    out.push_back(static_cast<char>(mask_bit | 126));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n & 0xff));
  } else {
    out.push_back(static_cast<char>(mask_bit | 127));
    for (int shift = 56; shift >= 0; shift -= 8)
      out.push_back(static_cast<char>((static_cast<std::uint64_t>(n) >> shift) & 0xff));
  }
  if (!masked) return out.append(payload);
  out.append(reinterpret_cast<const char*>(key), 4);
  const std::size_t at = out.size();
  out.append(payload);
  for (std::size_t i = 0; i < n; ++i) out[at + i] = static_cast<char>(out[at + i] ^ key[i % 4]);
  return out;
}

// What RFC 6455 makes of a run of frames, frame by frame: the messages they
// complete, and where the run stops being one a conforming endpoint accepts
// (then it fails the connection) or ends with a close frame.
class FrameModel {
 public:
  // `masked_peer`: the frames come from a client, which must mask every one.
  // `max_message`: 0 for no limit.
  FrameModel(bool masked_peer, std::size_t max_message)
      : masked_peer_(masked_peer), max_message_(max_message) {}

  // Adds a frame; false once the run is over (refused or closed), for this frame and after.
  bool add(unsigned opcode, bool fin, bool rsv1, bool masked, std::string_view payload) {
    if (over()) return false;
    if (rsv1 || masked != masked_peer_) return refuse();
    const bool control = opcode >= 8;
    if (control) {
      if (opcode > 10 || !fin || payload.size() > 125) return refuse();
      if (opcode == 8) {
        if (!valid_close(payload)) return refuse();
        closed_ = true;
        return false;
      }
      return true;  // ping or pong: answered or ignored, never a message
    }
    if (opcode > 2) return refuse();
    if (opcode == 0 && !in_message_) return refuse();
    if (opcode != 0 && in_message_) return refuse();
    if (opcode != 0) {
      text_ = opcode == 1;
      partial_.clear();
    }
    partial_.append(payload);
    if (max_message_ != 0 && partial_.size() > max_message_) return refuse();
    if (text_ && !valid_utf8(partial_, !fin)) return refuse();
    in_message_ = !fin;
    if (fin) messages_.push_back(partial_);
    return true;
  }

  // The messages completed before the run stopped.
  const std::vector<std::string>& messages() const { return messages_; }
  bool refused() const { return refused_; }
  bool closed() const { return closed_; }
  bool over() const { return refused_ || closed_; }

 private:
  // Empty, or a code in use (IANA's registry up to 1013, and the private range
  // from 3000) and a UTF-8 reason.
  static bool valid_close(std::string_view payload) {
    if (payload.empty()) return true;
    if (payload.size() == 1) return false;
    const unsigned code =
        static_cast<unsigned char>(payload[0]) * 256u + static_cast<unsigned char>(payload[1]);
    const bool known =
        (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1013) || code >= 3000;
    return known && valid_utf8(payload.substr(2));
  }

  bool refuse() {
    refused_ = true;
    return false;
  }

  const bool masked_peer_;
  const std::size_t max_message_;
  std::vector<std::string> messages_;
  std::string partial_;
  bool in_message_ = false;
  bool text_ = false;
  bool refused_ = false;
  bool closed_ = false;
};

// One frame read back from what an endpoint wrote; nothing when the bytes end first.
struct ReadFrame {
  unsigned opcode = 0;
  bool fin = false;
  std::string payload;
};
inline std::optional<ReadFrame> read_frame(std::string_view& bytes) {
  if (bytes.size() < 2) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  const auto b1 = static_cast<unsigned char>(bytes[1]);
  std::size_t at = 2;
  std::uint64_t n = b1 & 0x7f;
  const std::size_t extra = n == 126 ? 2 : n == 127 ? 8 : 0;
  if (bytes.size() < at + extra) return std::nullopt;
  if (extra != 0) {
    n = 0;
    for (std::size_t k = 0; k < extra; ++k)
      n = (n << 8) | static_cast<unsigned char>(bytes[at + k]);
    at += extra;
  }
  const bool masked = (b1 & 0x80) != 0;
  std::uint8_t key[4] = {0, 0, 0, 0};
  if (masked) {
    if (bytes.size() < at + 4) return std::nullopt;
    for (std::size_t k = 0; k < 4; ++k) key[k] = static_cast<std::uint8_t>(bytes[at + k]);
    at += 4;
  }
  if (bytes.size() - at < n) return std::nullopt;
  ReadFrame f;
  f.opcode = b0 & 0x0f;
  f.fin = (b0 & 0x80) != 0;
  f.payload.assign(bytes.substr(at, n));
  for (std::size_t i = 0; i < f.payload.size(); ++i)
    f.payload[i] = static_cast<char>(f.payload[i] ^ key[i % 4]);
  bytes.remove_prefix(at + n);
  return f;
}

}  // namespace tessaline::fuzz
