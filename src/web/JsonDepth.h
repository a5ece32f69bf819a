#pragma once

// The nesting guard lives in core, where the statistics' file reader finds it too.
#include "core/JsonDepth.h"
