#pragma once

namespace tessaline {

// The process: debug switch, start record, command line, then the Plugin with
// the editor endpoint and the Stream Deck link on its one loop, run until the
// link ends. Does not return:
// exits 0 when the Stream Deck connection has ended, 1 when start-up fails.
int run(int argc, char** argv);

}  // namespace tessaline
