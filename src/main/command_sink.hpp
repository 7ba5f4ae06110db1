#pragma once
// Where Stream Deck commands go. The plugin's own sink is the Stream Deck
// connection; a test puts a recorder in its place, so that dispatch and the
// editor handlers can be checked without a socket.

#include <string>

namespace tessaline {

// One text message to the Stream Deck application. Lives on the loop's thread,
// as every caller does.
class CommandSink {
 public:
  virtual ~CommandSink() = default;
  // Throws when the link is not open (not yet, or no longer); the text is then not sent.
  virtual void send(std::string text) = 0;
};

}  // namespace tessaline
