#pragma once
// The action base, its seven kinds and str2bool, for the code that uses them all.

#include "actions/action.hpp"
#include "actions/kinds.hpp"
#include "actions/str2bool.hpp"
