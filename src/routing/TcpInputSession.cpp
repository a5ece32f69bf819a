#include "routing/TcpInputSession.h"

#include "codec/Decoder.h"
#include "app/Application.h"
#include "routing/BaseInputServer.h"
#include "routing/ServerManager.h"

TcpInputSession::TcpInputSession(Application& application, TcpSessionOwner& owner, BaseInputServer& input,
                                 bool sbsDetection)
    : TcpSession(application, owner, kInputReadBufferSize), input_(&input), sbsDetection_(sbsDetection) {}

TcpInputSession::~TcpInputSession() = default;

void TcpInputSession::opening() {
    decoder_ = std::make_unique<Decoder>(*application->ioContextPtr, *application->serverManager, name,
                                         input_->hasId, input_->id);
    decoder_->setSbsDetection(sbsDetection_);
    decoder_->start();
}

void TcpInputSession::received(const uint8_t* bytes, size_t count) {
    decoder_->decode(bytes, int32_t(count));
}

void TcpInputSession::closing() {
    decoder_->stop();
    decoder_.reset();
}
