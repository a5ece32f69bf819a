/*
 * Wraps a serial port's byte stream in a Decoder made anew at each start, with SBS binary
 * detection on; chunks read from the port go to it, and writes go back out through the
 * InputSerial.
 */
#include "routing/SerialSession.h"

#include "codec/Decoder.h"
#include "routing/InputSerial.h"

SerialSession::SerialSession(boost::asio::io_context& ioContext, MessageSink& sink, InputSerial& input)
    : ioContext_(ioContext), sink_(sink), input_(&input) {}

SerialSession::~SerialSession() = default;

void SerialSession::start() {
    decoder_ = std::make_unique<Decoder>(ioContext_, sink_, name, false, std::string());
    // A receiver on a serial line may speak SBS binary framing.
    decoder_->setSbsDetection(true);
    decoder_->start();
}

void SerialSession::stop() {
    if (decoder_) {
        decoder_->stop();
        decoder_.reset();
    }
}

void SerialSession::send(const SharedBuffer& buffer) {
    input_->send(buffer);
}

void SerialSession::received(const uint8_t* bytes, size_t count) {
    // Before start or after stop there is no decoder, so the chunk is dropped.
    if (decoder_) {
        decoder_->decode(bytes, int32_t(count));
    }
}
