#include "routing/SerialDevice.h"

// Only the kernel's terminal structures here, never <termios.h>: termios2 and
// BOTHER are the way to a speed that has no B-constant.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace {

boost::system::error_code lastError() {
    return boost::system::error_code(errno, boost::system::system_category());
}

}  // namespace

boost::system::error_code claimSerialDevice(int handle) {
    if (ioctl(handle, TIOCEXCL) != 0) {
        return lastError();
    }
    return {};
}

void releaseSerialDevice(int handle) {
    ioctl(handle, TIOCNXCL);
}

boost::system::error_code setSerialBaudRate(int handle, uint32_t rate) {
    struct termios2 settings {};
    if (ioctl(handle, TCGETS2, &settings) != 0) {
        return lastError();
    }
    settings.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = rate;
    settings.c_ospeed = rate;
    if (ioctl(handle, TCSETS2, &settings) != 0) {
        return lastError();
    }
    return {};
}
