/*
 * Tests drive an InputSerial against pseudo-terminals on one io_context, and the hub passes every
 * decoded frame to a RecordingOutput registered for AVR. The second argument of startInput is what
 * the input counts as one second: with 20ms or 5ms the logged ten-second reconnect wait passes
 * within a test, while an hour keeps a test at its first open. Each test waits by running the loop
 * until a log line, an output buffer or bytes on the terminal appear. Log lines are compared after
 * the input's name, which startInput builds from the device and baud rate.
 */
#include "routing/InputSerial.h"

#include "routing/ServerManager.h"

#include "RoutingTestSupport.h"
#include "SerialTestSupport.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The text the input writes after each open; the tests compare it byte for byte with what the
// pseudo-terminal received.
const std::string kInitText = "#43-00\r\n#43-02\r\n";
// A Beast Mode A/C reply: no address checks, so it always reaches the outputs.
const std::vector<uint8_t> kBeastBytes = hexBytes("1A 31 01 02 03 04 05 06 40 2A 00");
// The same bytes as a string for PseudoTerminal::write; the hub turns it into the AVR line
// *2A00;\r\n.
const std::string kBeastFrame(kBeastBytes.begin(), kBeastBytes.end());

// A device name the test can point at one pseudo-terminal after another.
class DeviceLink {
public:
    // mkdtemp replaces the six X characters in pattern in place and returns it, so pattern then
    // holds the created directory's name.
    DeviceLink() {
        char pattern[] = "/tmp/orvane-serial-XXXXXX";
        dir_ = mkdtemp(pattern) ? pattern : "";
        path_ = dir_ + "/ttyRX";
    }
    // The link goes before its directory, because rmdir removes only an empty directory.
    ~DeviceLink() {
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    const std::string& path() const { return path_; }
    // The new link is made beside the name and renamed over it. POSIX rename replaces the target
    // in one step, so the input never finds the name missing. Returns false if either step fails.
    bool pointAt(const std::string& device) {
        const std::string next = path_ + ".next";
        return symlink(device.c_str(), next.c_str()) == 0 && std::rename(next.c_str(), path_.c_str()) == 0;
    }

private:
    std::string dir_;
    std::string path_;
};

// log is declared first, so it is destroyed last and outlives the hub and input that write to it.
class InputSerialTest : public ::testing::Test {
protected:
    void SetUp() override {
        output = boost::make_shared<RecordingOutput>(io);
        parts.hub.addOutput(FormatCode::Avr, output);
    }
    // Stops an input left running when an assertion ended the test early.
    void TearDown() override {
        if (input) input->stop();
    }

    // device, baudRate, flowControl and name must be set before start(), which opens the device.
    // The name is the prefix inputLines strips, for example inSerial(/nonexistent/ttyRX:115200).
    void startInput(const std::string& device, std::chrono::milliseconds second, uint32_t baudRate = 115200,
                    FlowControl flowControl = FlowControl::None) {
        input = boost::make_shared<InputSerial>(io, parts.hub, second);
        input->device = device;
        input->baudRate = baudRate;
        input->flowControl = flowControl;
        input->name = "inSerial(" + device + ":" + std::to_string(baudRate) + ")";
        input->start();
    }
    // count lets a test wait for a later occurrence, such as the second " connected".
    bool waitForLine(const std::string& line, size_t count = 1) {
        return runUntil(io, [&] { return log.count(line) >= count; });
    }
    // Waits only for the length of the init text; its content is checked through pty.received.
    bool waitForInitText(PseudoTerminal& pty) {
        return runUntil(io, [&] { return pty.read().size() >= kInitText.size(); });
    }
    // The input's own lines, without its name.
    std::vector<std::string> inputLines() const {
        std::vector<std::string> out;
        for (const auto& line : log.lines()) {
            // rfind(name, 0) == 0 tests for a prefix, and the cut keeps the leading space, as in "
            // connected".
            if (line.rfind(input->name, 0) == 0) out.push_back(line.substr(input->name.size()));
        }
        return out;
    }

    LogCapture log;
    TestHub<> parts;
    boost::asio::io_context& io = parts.io;
    boost::shared_ptr<RecordingOutput> output;
    boost::shared_ptr<InputSerial> input;
};

TEST_F(InputSerialTest, OpensExclusivelyWithItsSettingsAndWritesTheInitTextFirst) {
    struct Case {
        uint32_t baudRate;
        FlowControl flowControl;
        tcflag_t inputFlags;    // of IXON | IXOFF
        tcflag_t controlFlags;  // of CRTSCTS
    };
    const Case cases[] = {
        {115200, FlowControl::None, 0, 0},
        {250000, FlowControl::Software, IXON | IXOFF, 0},  // no named speed: set the kernel's way
        {9600, FlowControl::Hardware, 0, CRTSCTS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baudRate);
        PseudoTerminal pty;
        ASSERT_TRUE(pty.ok());
        const int handle = pty.deviceHandle();
        ASSERT_GE(handle, 0);

        startInput(pty.device(), 1h, c.baudRate, c.flowControl);
        // Checked before the loop runs, so the open and its connected line already happen inside
        // start().
        ASSERT_EQ(inputLines(), std::vector<std::string>{" connected"});
        ASSERT_TRUE(waitForInitText(pty));
        EXPECT_EQ(pty.received, kInitText);

        // terminalSpeed reads the rate back from the device, so the 250000 case is checked the
        // same way as the named speeds.
        EXPECT_EQ(terminalSpeed(handle), c.baudRate);
        termios settings{};
        ASSERT_EQ(tcgetattr(handle, &settings), 0);
        // Every case expects eight data bits, no parity and one stop bit; only the flow-control
        // bits differ.
        EXPECT_EQ(settings.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB), 0u);
        EXPECT_EQ(settings.c_cflag & CRTSCTS, c.controlFlags);
        EXPECT_EQ(settings.c_iflag & (IXON | IXOFF), c.inputFlags);

        // The mark belongs to the device; a process with the right to ignore
        // it (root) still gets in, anyone else is turned away.
        EXPECT_TRUE(terminalExclusive(handle));
        if (geteuid() != 0) {
            EXPECT_LT(::open(pty.device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK), 0);
            EXPECT_EQ(errno, EBUSY);
        }
        // stop() must release the exclusive mark at once. runOut then shows that no handler is
        // left, and the web log is cleared so the next case's exact first line holds.
        input->stop();
        EXPECT_FALSE(terminalExclusive(handle));
        EXPECT_TRUE(runOut(io));
        input.reset();
        Logger::clearWebLog();
    }
}

TEST_F(InputSerialTest, ReadsFramesUntilTheReceiverGoesAndStartsAfreshAtEveryOpen) {
    DeviceLink link;
    auto first = std::make_unique<PseudoTerminal>();
    ASSERT_TRUE(first->ok() && link.pointAt(first->device()));
    startInput(link.path(), 20ms);
    ASSERT_TRUE(waitForInitText(*first));
    first->write(kBeastFrame);
    ASSERT_TRUE(runUntil(io, [&] { return output->buffers.size() == 1; }));
    EXPECT_EQ(output->bytes(), "*2A00;\r\n");

    // The name leaves the device before the device goes: a pseudo-terminal
    // number freed here may be handed to another test running meanwhile.
    ASSERT_TRUE(link.pointAt(link.path() + ".gone"));
    first.reset();
    ASSERT_TRUE(waitForLine(input->name + " disconnected"));
    // The device went with its receiver: every try fails until it is back.
    ASSERT_TRUE(runUntil(io, [&] {
        const auto lines = inputLines();
        return lines.size() >= 5 && lines[4].rfind(" error open ", 0) == 0;
    }));

    PseudoTerminal second;
    ASSERT_TRUE(second.ok() && link.pointAt(second.device()));
    // Count 2, since the first " connected" came from the first open.
    ASSERT_TRUE(waitForLine(input->name + " connected", 2));
    ASSERT_TRUE(waitForInitText(second));
    EXPECT_EQ(second.received, kInitText);
    second.write(kBeastFrame);
    ASSERT_TRUE(runUntil(io, [&] { return output->buffers.size() == 2; }));

    const auto lines = inputLines();
    const std::vector<std::string> expected = {
        " connected",
        " BEAST data stream detected",
        " disconnected",
        " Reconnect in 10 seconds",
    };
    // Only the first four and last two entries are fixed; the number of failed opens between them
    // depends on timing.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), expected);
    // A new Decoder per open: the stream is detected again.
    EXPECT_EQ(lines[lines.size() - 2], " connected");
    EXPECT_EQ(lines.back(), " BEAST data stream detected");
}

TEST_F(InputSerialTest, DeviceThatCannotBeOpenedIsTriedAgainAfterEveryWait) {
    struct Case {
        const char* device;
        const char* reason;
    };
    const Case cases[] = {
        {"/nonexistent/ttyRX", " error open No such file or directory"},
        {"/dev/null", " error open Inappropriate ioctl for device"},  // no terminal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        startInput(c.device, 5ms);
        ASSERT_TRUE(runUntil(io, [&] { return inputLines().size() >= 6; }));
        const auto lines = inputLines();
        for (size_t i = 0; i < 6; ++i) {
            // Errors and waits alternate: entries 0, 2 and 4 carry the open error, and entries 1,
            // 3 and 5 the wait.
            EXPECT_EQ(lines[i], i % 2 == 0 ? c.reason : " Reconnect in 10 seconds");
        }
        // Stopped while waiting: the wait is cancelled and nothing opens again.
        input->stop();
        // The count taken right after stop() must not grow while runOut drains the loop; a wait
        // that fired anyway would log another open.
        const size_t logged = inputLines().size();
        EXPECT_TRUE(runOut(io));
        EXPECT_EQ(inputLines().size(), logged);
        input.reset();
        Logger::clearWebLog();
    }
}

TEST_F(InputSerialTest, ReadAndWriteFailingTogetherArmOneReopen) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    startInput(pty.device(), 1h);
    ASSERT_TRUE(waitForInitText(pty));
    // The closed receiver makes the next read fail, and the send right after makes a write fail
    // too, both during the same open.
    pty.closeReceiver();
    input->send(boost::make_shared<std::vector<uint8_t>>(kInitText.begin(), kInitText.end()));
    ASSERT_TRUE(waitForLine(input->name + " Reconnect in 10 seconds"));
    // Whichever failure came second belongs to the closed open and changes nothing.
    io.run_for(100ms);
    EXPECT_EQ(log.count(input->name + " Reconnect in 10 seconds"), 1u);
}

}  // namespace
