// The editor handlers in process, beside the Stream Deck dispatch that fills
// the registry they address. Each line of the input is one message: a line
// that starts with "U" is an editor message (the rest of the line), handled
// through the plugin's table of editor events; any other line is a Stream Deck event
// (after its first character). An input that starts with "!" runs with no
// editor connected. The properties are those of in_process.hpp.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "in_process.hpp"
#include "records/unity_response_data.hpp"

namespace fz = tessaline::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fz::begin_input(data, size);

  for (std::string_view line : fz::lines_of(input)) {
    const std::string_view message = line.substr(1);
    if (line[0] == 'U') {
      fz::handled(
          line, [&] { fz::plugin().on_editor_message(1, tessaline::UnityResponseData(message)); });
    } else {
      fz::handled(line, [&] { fz::plugin().on_streamdeck_message(std::string(message)); });
    }
    fz::check_registry(line);
  }
  // Emptied before returning too: libFuzzer counts what an input leaves
  // allocated and takes more allocations than frees for a leak to look into.
  fz::reset();
  return 0;
}
