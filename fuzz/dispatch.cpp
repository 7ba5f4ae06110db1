// The Stream Deck dispatch in process: each line of the input is one event
// from the application, handled as the receive loop handles it. An input that
// starts with "!" runs with no editor connected (key presses then alert).
// The properties are those of in_process.hpp.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "in_process.hpp"

namespace fz = tessaline::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fz::begin_input(data, size);

  for (std::string_view line : fz::lines_of(input)) {
    // Only the two events the registry model follows are read a second time.
    const bool modelled =
        line.find("willAppear") != line.npos || line.find("willDisappear") != line.npos;
    const fz::Named n = modelled ? fz::named(line) : fz::Named{};
    const bool ok =
        fz::handled(line, [&] { fz::plugin().on_streamdeck_message(std::string(line)); });
    fz::check_registry(line);
    if (!ok || !n.hashable_context) continue;
    if (n.event == "willDisappear")
      fz::require(!fz::plugin().actions().contains(n.context), "willDisappear removes", {line});
    if (n.event == "willAppear")
      fz::require(fz::plugin().actions().contains(n.context), "willAppear registers", {line});
  }
  // Emptied before returning too: libFuzzer counts what an input leaves
  // allocated and takes more allocations than frees for a leak to look into.
  fz::reset();
  return 0;
}
