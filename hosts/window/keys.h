#pragma once
// The window's keyboard: SDL's scancodes are the keys' USB usages, which the shared key table
// (hosts/keys/pckeypress.h) turns into PC key presses; keys.cpp checks that they agree.
#include "hosts/keys/pckeypress.h"
