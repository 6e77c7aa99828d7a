#pragma once
// The window reads the options of the command line (hosts/options/options.h).
#include "hosts/options/options.h"

namespace vurek {

using WindowOptions = Options;

}  // namespace vurek
