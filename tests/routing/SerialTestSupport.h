#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

// A pseudo-terminal: the program opens its device side as a serial port, the
// test plays the receiver on the other side.
class PseudoTerminal {
public:
    PseudoTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
            device_ = ptsname(master_);
            fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        }
    }
    ~PseudoTerminal() {
        closeDevice();
        closeReceiver();
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool ok() const { return master_ >= 0 && !device_.empty(); }
    const std::string& device() const { return device_; }

    // The receiver's side.
    void write(const std::string& bytes) const { (void)!::write(master_, bytes.data(), bytes.size()); }
    // What the program has written so far, added to `received`.
    const std::string& read() {
        char chunk[512];
        ssize_t n;
        while (master_ >= 0 && (n = ::read(master_, chunk, sizeof chunk)) > 0) received.append(chunk, size_t(n));
        return received;
    }
    // The receiver goes away: the program's side hangs up.
    void closeReceiver() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    // A handle of the test's own on the device side, to look at its settings.
    int deviceHandle() {
        if (deviceHandle_ < 0) deviceHandle_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return deviceHandle_;
    }
    void closeDevice() {
        if (deviceHandle_ >= 0) ::close(deviceHandle_);
        deviceHandle_ = -1;
    }

    std::string received;

private:
    int master_ = -1;
    int deviceHandle_ = -1;
    std::string device_;
};

// The speed the terminal is set to, read the kernel's way (any speed, not
// only those with a name); 0 when it cannot be read.
uint32_t terminalSpeed(int handle);
// Whether the terminal refuses further opens.
bool terminalExclusive(int handle);
