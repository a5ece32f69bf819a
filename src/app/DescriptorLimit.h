#pragma once

#include <cstdint>

// Raises the soft limit of open descriptors to the hard limit, so that the
// connections of the relay, the web side and the recording do not run out at
// the usual soft limit of 1024; logged at level 5 (a failure at level 2).
// Answers the soft limit in force afterwards.
uint64_t raiseDescriptorLimit();
