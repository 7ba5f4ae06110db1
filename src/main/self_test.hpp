#pragma once

namespace tessaline {

// `tessaline-plugin --self-test`, for a user without Stream Deck or Python at
// hand: plays a Stream Deck application and an editor against the real plugin
// on the loopback interface, prints one line per step and ends the process,
// with 0 when every step passed and 1 otherwise (also when the editor port is
// taken, as it is while Stream Deck runs the plugin). Does not return.
int self_test();

}  // namespace tessaline
