/*
 * Gives a TCP session its own Decoder. Opening builds the Decoder from the input's sink, the
 * session name and the input's id, and starts it. Each read chunk then goes to it, and closing
 * stops and destroys it.
 */
#include "routing/TcpInputSession.h"

#include "codec/Decoder.h"
#include "routing/BaseInputServer.h"

TcpInputSession::TcpInputSession(boost::asio::io_context& ioContext, TcpSessionOwner& owner, BaseInputServer& input,
                                 bool sbsDetection)
    : TcpSession(ioContext, owner, kInputReadBufferSize),
      ioContext_(ioContext),
      input_(&input),
      sbsDetection_(sbsDetection) {}

TcpInputSession::~TcpInputSession() = default;

void TcpInputSession::opening() {
    decoder_ = std::make_unique<Decoder>(ioContext_, input_->messageSink(), name, input_->hasId, input_->id);
    decoder_->setSbsDetection(sbsDetection_);
    decoder_->start();
}

void TcpInputSession::received(const uint8_t* bytes, size_t count) {
    // The narrowing to int32_t cannot overflow, because a read fills at most the 32768-byte
    // buffer.
    decoder_->decode(bytes, int32_t(count));
}

void TcpInputSession::closing() {
    decoder_->stop();
    decoder_.reset();
}
