// The editor handlers in process, beside the Stream Deck dispatch that fills
// the registry they address. Each line of the input is one message: a line
// that starts with "U" is an editor message (the rest of the line), handled
// as an editor connection handles it; any other line is a Stream Deck event
// (after its first character). An input that starts with "!" runs with no
// editor connected. The properties are those of in_process.hpp.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "editor_events.hpp"
#include "in_process.hpp"
#include "main/dispatch.hpp"
#include "main/inspectors.hpp"
#include "main/plugin_verification.hpp"
#include "main/unity_handlers.hpp"
#include "unity_response_data.hpp"

namespace fz = tessaline::fuzz;
using tessaline::UnityResponseData;

namespace {

using Handler = void (*)(const UnityResponseData&);
struct Slot {
  const char* event;
  Handler handler;
};
// The endpoint's own list of events and the handlers create_unity_socket installs.
#define TESSALINE_FUZZ_SLOT(name, slot) Slot{name, &tessaline::slot},
constexpr Slot kSlots[] = {TESSALINE_EDITOR_EVENTS(TESSALINE_FUZZ_SLOT)};
#undef TESSALINE_FUZZ_SLOT

// What an editor connection does with one message: the record, then the slot its event names.
void editor_message(std::string_view text) {
  const UnityResponseData data(text);
  if (!data.event.is_string()) {
    tessaline::key_of(data.event);  // a container cannot name a slot
    return;
  }
  for (const Slot& slot : kSlots) {
    if (data.event.as_string() == slot.event) return slot.handler(data);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fz::begin_input(data, size);

  for (std::string_view line : fz::lines_of(input)) {
    const std::string_view message = line.substr(1);
    if (line[0] == 'U') {
      fz::handled(line, [&] { editor_message(message); });
    } else {
      fz::handled(line,
                  [&] { tessaline::on_message(fz::unopened_client(), std::string(message)); });
    }
    fz::check_registry(line);
  }
  // Emptied before returning too: libFuzzer counts what an input leaves
  // allocated and takes more allocations than frees for a leak to look into.
  fz::reset();
  return 0;
}
