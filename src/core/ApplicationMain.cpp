/*
 * Ignores its arguments and ends at once with status 0.
 */
#include "core/ApplicationMain.h"

int applicationMain(int, char*[]) { return 0; }
