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
  // Whether the action is of one of the kinds (a derived kind counts).
  static bool has(const Action& action) {
    return (... || (dynamic_cast<const Kinds*>(&action) != nullptr));
  }
};

using ActionKinds = KindList<InvokeMethodAction, SetFieldPropertyAction, PlayModeAction,
                             PauseModeAction, ExecuteMenuAction, DialInvokeAction, ScriptedAction>;

// The kinds whose press shows "showOk" when the editor did it: their effect is
// not visible in the editor by itself (the play and pause keys show their state).
using OkShownKinds =
    KindList<InvokeMethodAction, SetFieldPropertyAction, ScriptedAction, ExecuteMenuAction>;

// The kinds whose key shows a value the editor reports from the member it names.
using LiveValueKinds = KindList<SetFieldPropertyAction, DialInvokeAction>;

}  // namespace tessaline
