#pragma once
// Every kind of action the Stream Deck side creates, in one list. A new kind
// is its own files and one entry here: the dispatch builds its table of
// action identifiers from this list and each kind's short_name.

#include "actions/dial_invoke.hpp"
#include "actions/execute_menu.hpp"
#include "actions/invoke_method.hpp"
#include "actions/pause_mode.hpp"
#include "actions/play_mode.hpp"
#include "actions/scripted.hpp"
#include "actions/set_field_property.hpp"

namespace tessaline {

template <class... Kinds>
struct KindList {
  // Calls f.template operator()<Kind>() for each kind, in the list's order.
  template <class F>
  static void for_each(F&& f) {
    (f.template operator()<Kinds>(), ...);
  }
};

using ActionKinds = KindList<InvokeMethodAction, SetFieldPropertyAction, PlayModeAction,
                             PauseModeAction, ExecuteMenuAction, DialInvokeAction, ScriptedAction>;

}  // namespace tessaline
