#pragma once

// The whole life of the process: command line, start, event loop, stop.
// Returns the exit status.
int applicationMain(int argc, char* argv[]);
