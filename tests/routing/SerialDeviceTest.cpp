/*
 * Checks the serial helpers on a pseudo-terminal and on a pipe. Each helper answers an empty
 * result when it succeeds and the error number when it fails: ENOTTY for a handle that is not a
 * terminal.
 */
#include "routing/SerialDevice.h"

#include "SerialTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(SerialDeviceTest, AnySpeedOnATerminalAndAnErrorOnAnythingElse) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    const int handle = pty.deviceHandle();
    // 1234567 matches no named speed, so reading it back unchanged shows that any rate is set
    // exactly.
    for (uint32_t rate : {250000u, 115200u, 1234567u}) {
        EXPECT_FALSE(setSerialBaudRate(handle, rate));
        EXPECT_EQ(terminalSpeed(handle), rate);
    }
    EXPECT_FALSE(claimSerialDevice(handle));
    EXPECT_TRUE(terminalExclusive(handle));
    releaseSerialDevice(handle);
    EXPECT_FALSE(terminalExclusive(handle));

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    EXPECT_EQ(setSerialBaudRate(pipeEnds[0], 250000).value(), ENOTTY);
    EXPECT_EQ(claimSerialDevice(pipeEnds[0]).value(), ENOTTY);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

}  // namespace
