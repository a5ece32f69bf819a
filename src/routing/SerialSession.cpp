#include "routing/SerialSession.h"

#include "codec/Decoder.h"
#include "app/Application.h"
#include "routing/InputSerial.h"
#include "routing/ServerManager.h"

SerialSession::SerialSession(Application& application, InputSerial& input)
    : BaseSession(application), input_(&input) {}

SerialSession::~SerialSession() = default;

void SerialSession::start() {
    decoder_ = std::make_unique<Decoder>(*application->ioContextPtr, *application->serverManager, name, false,
                                         std::string());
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
    if (decoder_) {
        decoder_->decode(bytes, int32_t(count));
    }
}
