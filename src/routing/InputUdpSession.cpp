/*
 * Feeds one sender's datagrams to a Decoder of its own. The Decoder exists only between start and
 * stop; outside that span datagrams are ignored and a second stop does nothing.
 */
#include "routing/InputUdpSession.h"

#include "codec/Decoder.h"
#include "core/Logger.h"

InputUdpSession::InputUdpSession(boost::asio::io_context& ioContext, MessageSink& sink)
    : ioContext_(ioContext), sink_(sink) {}

InputUdpSession::~InputUdpSession() = default;

void InputUdpSession::start() {
    decoder_ = std::make_unique<Decoder>(ioContext_, sink_, name, false, std::string());
    decoder_->start();
    Logger::log(LogLevel::Info, name + " connected");
}

void InputUdpSession::stop() {
    if (!decoder_) {
        return;
    }
    decoder_->stop();
    decoder_.reset();
    Logger::log(LogLevel::Info, name + " disconnected");
}

void InputUdpSession::received(const uint8_t* bytes, size_t count) {
    if (decoder_) {
        // The narrowing fits because each datagram arrives from the listener's 64 KiB buffer.
        decoder_->decode(bytes, int32_t(count));
    }
}
