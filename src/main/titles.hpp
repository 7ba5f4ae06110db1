#pragma once
// Default titles: a key whose kind aims at something (a method, a member, a
// menu item, a handler) and that has no title of the user's shows what it aims
// at. Sent only when the text changes, and never over the user's own title.

#include "actions/actions.hpp"
#include "json/json.hpp"

namespace tessaline {

class Plugin;

// Sends "setTitle" with the action's default title when one is due (see
// TitleStore). Best effort: without an open Stream Deck link nothing is sent,
// and nothing fails.
void show_default_title(Plugin& plugin, const Action& action);

// The parsed "titleParametersDidChange" event of a registered key: its payload's
// "title" tells whether the user has set one. A payload without a text title is
// dropped with a DEBUG record.
void title_parameters_did_change(Plugin& plugin, const json::Value& event);

}  // namespace tessaline
