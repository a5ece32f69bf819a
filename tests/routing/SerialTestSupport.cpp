/*
 * Reads a terminal's settings through the kernel's termios2 structure, so any output speed comes
 * back, and asks whether exclusive mode is on.
 */
#include "SerialTestSupport.h"

// The kernel's terminal structures only: see src/routing/SerialDevice.cpp.
#include <asm/termbits.h>
#include <sys/ioctl.h>

uint32_t terminalSpeed(int handle) {
    struct termios2 settings {};
    if (ioctl(handle, TCGETS2, &settings) != 0) {
        return 0;
    }
    return settings.c_ospeed;
}

bool terminalExclusive(int handle) {
    int exclusive = 0;
    return ioctl(handle, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}
