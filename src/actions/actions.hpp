#pragma once
// The action base, its seven kinds and str2bool, for the code that uses them all.

#include "action.hpp"
#include "kinds.hpp"
#include "str2bool.hpp"
