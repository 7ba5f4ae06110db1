#pragma once
// The editor's events and the endpoint's handler slot for each: the one list.
// The endpoint's slots, its dispatch and the installation of the handlers are
// all written from it, so a new editor event is its handler and one row here.
//
// ROW(event name as the editor sends it, slot of UnityWebSocket)
#define TESSALINE_EDITOR_EVENTS(ROW)                        \
  ROW("setState", on_set_state)                             \
  ROW("playModeStateChanged", on_play_mode_state_changed)   \
  ROW("pauseModeStateChanged", on_pause_mode_state_changed) \
  ROW("setTitle", on_set_title)                             \
  ROW("setImage", on_set_image)                             \
  ROW("setValue", on_set_value)                             \
  ROW("getDevices", on_get_devices)                         \
  ROW("verifyPlugin", on_verify_plugin)                     \
  ROW("namesListed", on_names_listed)
