#pragma once

#include "core/ConnectorConfig.h"
#include "core/RetryTimer.h"
#include "routing/BaseInputServer.h"
#include "routing/SerialSession.h"
#include "routing/SharedBuffer.h"
#include "routing/WriteQueue.h"

#include <boost/asio/serial_port.hpp>
#include <boost/shared_ptr.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// Written to the device after every open, before anything else: the
// receiver's set-up commands, two lines each ended by CR LF.
constexpr char serialInitString[] = "#43-00\r\n#43-02\r\n";

// inSerial: reads a receiver on a serial port (8 data bits, one stop bit, no
// parity, the configured speed and flow control), and opens it again some
// seconds after any failure, for the whole run.
class InputSerial : public BaseInputServer {
public:
    static constexpr size_t kReadBufferSize = 256;
    static constexpr uint32_t kReconnectSeconds = 10;

    // `second` is the unit of the reopen wait (a second in the program).
    InputSerial(boost::asio::io_context& ioContext, MessageSink& sink,
                std::chrono::milliseconds second = std::chrono::milliseconds(1000));
    ~InputSerial() override;

    // Opens the port, or logs why not and tries again later; never throws.
    void start() override;
    void stop() override;

    // Buffers reach the device whole and in the order given; while the port is
    // closed they are dropped.
    void send(const SharedBuffer& buffer);

    std::string device;
    uint32_t baudRate = 115200;
    FlowControl flowControl = FlowControl::None;

private:
    // Tells the completions of one open from those of the next.
    using OpenNumber = uint64_t;

    boost::shared_ptr<InputSerial> self();
    boost::system::error_code openPort();
    void configurePort();
    void logOptionFailure(const char* option, const boost::system::error_code& error);
    void startRead();
    void handleRead(OpenNumber open, const boost::system::error_code& error, size_t count);
    void startWrite();
    void handleWrite(OpenNumber open, const boost::system::error_code& error, size_t count);
    void closePort();
    void scheduleReconnect();
    void handleReconnectTimer(const boost::system::error_code& error);

    bool stopped_ = true;
    boost::asio::serial_port port_;
    std::array<uint8_t, kReadBufferSize> readBuffer_;
    boost::shared_ptr<SerialSession> session_;  // of the current open
    RetryTimer reconnectTimer_;
    WriteQueue writeQueue_;
    OpenNumber open_ = 0;
};
