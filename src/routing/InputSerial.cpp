#include "routing/InputSerial.h"

#include "core/Logger.h"
#include "routing/SerialDevice.h"

#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/make_shared.hpp>
#include <boost/system/system_error.hpp>

namespace {

using SerialPort = boost::asio::serial_port;

SerialPort::flow_control::type flowControlOf(FlowControl flowControl) {
    switch (flowControl) {
    case FlowControl::Software:
        return SerialPort::flow_control::software;
    case FlowControl::Hardware:
        return SerialPort::flow_control::hardware;
    default:
        return SerialPort::flow_control::none;
    }
}

}  // namespace

InputSerial::InputSerial(boost::asio::io_context& ioContext, MessageSink& sink, std::chrono::milliseconds second)
    : BaseInputServer(ioContext, sink), port_(ioContext), reconnectTimer_(ioContext, second, " Reconnect in ") {}

InputSerial::~InputSerial() {
    stop();
}

boost::shared_ptr<InputSerial> InputSerial::self() {
    return boost::static_pointer_cast<InputSerial>(shared_from_this());
}

void InputSerial::start() {
    stopped_ = false;
    const boost::system::error_code error = openPort();
    if (error) {
        logError(name + " error open " + error.message());
        scheduleReconnect();
        return;
    }
    configurePort();
    session_ = boost::make_shared<SerialSession>(ioContext(), messageSink(), *this);
    session_->name = name;
    session_->start();
    Logger::log(LogLevel::Info, name + " connected");
    startRead();
    send(boost::make_shared<std::vector<uint8_t>>(serialInitString, serialInitString + sizeof serialInitString - 1));
}

void InputSerial::stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    closePort();
    reconnectTimer_.cancel();
    if (session_) {
        session_->stop();
        session_.reset();
    }
}

// Opened for this process alone, or not at all.
boost::system::error_code InputSerial::openPort() {
    boost::system::error_code error;
    port_.open(device, error);
    if (!error) {
        error = claimSerialDevice(port_.native_handle());
    }
    if (error) {
        closePort();
    }
    return error;
}

// Each option that fails is logged and the port is used with the others.
void InputSerial::configurePort() {
    boost::system::error_code error;
    port_.set_option(SerialPort::baud_rate(baudRate), error);
    if (error) {
        // Only the standard speeds have a name the event loop's port knows.
        error = setSerialBaudRate(port_.native_handle(), baudRate);
    }
    logOptionFailure(" Can't set_option(baudRate) ", error);
    port_.set_option(SerialPort::character_size(8), error);
    logOptionFailure(" Can't set_option(character_size) ", error);
    port_.set_option(SerialPort::stop_bits(SerialPort::stop_bits::one), error);
    logOptionFailure(" Can't set_option(stop_bits) ", error);
    port_.set_option(SerialPort::parity(SerialPort::parity::none), error);
    logOptionFailure(" Can't set_option(parity) ", error);
    port_.set_option(SerialPort::flow_control(flowControlOf(flowControl)), error);
    logOptionFailure(" Can't set_option(flow_control) ", error);
}

void InputSerial::logOptionFailure(const char* option, const boost::system::error_code& error) {
    if (error) {
        // As the system's own error reads: "set_option: " and the reason.
        logError(name + option + boost::system::system_error(error, "set_option").what());
    }
}

void InputSerial::startRead() {
    auto keep = self();
    const OpenNumber open = open_;
    port_.async_read_some(
        boost::asio::buffer(readBuffer_),
        [keep, open](const boost::system::error_code& error, size_t count) { keep->handleRead(open, error, count); });
}

// A cancellation counts as a failure here too: some serial drivers end a read
// that way when their device is unplugged. Our own close moves on to the next
// open number first, so its cancellations are never taken for one.
void InputSerial::handleRead(OpenNumber open, const boost::system::error_code& error, size_t count) {
    if (stopped_ || open != open_) {
        return;
    }
    if (error) {
        Logger::log(LogLevel::Info, name + " disconnected");
        closePort();
        scheduleReconnect();
        return;
    }
    session_->received(readBuffer_.data(), count);
    startRead();
}

void InputSerial::send(const SharedBuffer& buffer) {
    if (stopped_ || !port_.is_open()) {
        return;
    }
    switch (writeQueue_.push(buffer)) {
    case WriteQueue::Push::WriteNow:
        startWrite();
        break;
    case WriteQueue::Push::Queued:
        break;
    case WriteQueue::Push::Overflow:
        // Only the init text is ever written; a device that has taken none of
        // megabytes of it is failing anyway, and its read will say so.
        break;
    }
}

void InputSerial::startWrite() {
    auto keep = self();
    const OpenNumber open = open_;
    boost::asio::async_write(
        port_, writeQueue_.beginWrite(),
        [keep, open](const boost::system::error_code& error, size_t count) { keep->handleWrite(open, error, count); });
}

void InputSerial::handleWrite(OpenNumber open, const boost::system::error_code& error, size_t) {
    if (stopped_ || open != open_ || error == boost::asio::error::operation_aborted) {
        return;
    }
    if (error) {
        logError(name + " write error " + error.message());
        closePort();
        scheduleReconnect();
        return;
    }
    if (writeQueue_.finishWrite()) {
        startWrite();
    }
}

void InputSerial::closePort() {
    ++open_;
    writeQueue_ = WriteQueue();
    if (port_.is_open()) {
        releaseSerialDevice(port_.native_handle());
        boost::system::error_code ignored;
        port_.close(ignored);
    }
}

void InputSerial::scheduleReconnect() {
    auto keep = self();
    reconnectTimer_.wait(name, kReconnectSeconds,
                         [keep](const boost::system::error_code& error) { keep->handleReconnectTimer(error); });
    if (session_) {
        session_->stop();
        session_.reset();
    }
}

void InputSerial::handleReconnectTimer(const boost::system::error_code& error) {
    if (stopped_) {
        return;
    }
    if (error) {
        logError(name + " reconnect timer " + error.message());
        scheduleReconnect();
        return;
    }
    start();
}
