#include "codec/Decoder.h"

#include "core/Logger.h"

#include <algorithm>

Decoder::Decoder(boost::asio::io_context& ioContext, MessageSink& sink, const std::string& name, bool hasId,
                 const std::string& id, std::chrono::microseconds checkPeriod)
    : checkTimer_(ioContext),
      checkPeriod_(checkPeriod),
      name_(name),
      ascii_(sink, name, location_, hasId, id),
      beast_(sink, name, location_, hasId, id),
      sbs_(sink, name, location_) {}

Decoder::~Decoder() {
    stop();
}

void Decoder::start() {
    startCheckTimer();
}

void Decoder::stop() {
    checkTimer_.cancel();
}

int Decoder::decode(const uint8_t* bytes, int32_t count) {
    if (count <= 0) {
        return 0;
    }
    const uint32_t n = uint32_t(count);
    Readers fed;
    int result = 0;
    switch (flow_) {
    case FlowType::Ascii:
        result = ascii_.process(bytes, n);
        fed.ascii = true;
        if (result < 0) {
            // Not text: the same chunk goes to the binary readers, so that no
            // frame in it is lost.
            flow_ = FlowType::BinaryDetection;
            result = detect(bytes, n, fed);
        }
        break;
    case FlowType::BinaryDetection:
        result = detect(bytes, n, fed);
        break;
    case FlowType::Beast:
        result = beast_.process(bytes, n);
        fed.beast = true;
        break;
    case FlowType::Sbs:
        result = sbs_.process(bytes, n);
        fed.sbs = true;
        break;
    }
    // A partial line or frame must never be completed with bytes that come
    // after a gap it did not see.
    if (!fed.ascii) ascii_.reset();
    if (!fed.beast) beast_.reset();
    if (!fed.sbs) sbs_.reset();
    return result;
}

int Decoder::detect(const uint8_t* bytes, uint32_t count, Readers& fed) {
    const int beastFrames = beast_.process(bytes, count);
    fed.beast = true;
    int sbsFrames = 0;
    if (sbsDetection_) {
        sbsFrames = sbs_.process(bytes, count);
        fed.sbs = true;
    }
    if (beastFrames > sbsFrames) {
        flow_ = FlowType::Beast;
        if (previousFlow_ != FlowType::Beast) {
            Logger::log(LogLevel::Info, name_ + " BEAST data stream detected");
        }
        return beastFrames;
    }
    if (sbsFrames > beastFrames) {
        flow_ = FlowType::Sbs;
        if (previousFlow_ != FlowType::Sbs) {
            Logger::log(LogLevel::Info, name_ + " SBS data stream detected");
        }
        return sbsFrames;
    }
    // No binary frame decided it. The text reader gets the chunk as well (unless
    // it has just refused it), and the stream counts as text again once it
    // completes lines while no binary frame is half read: a binary frame may
    // arrive a byte at a time.
    if (fed.ascii) {
        return 0;
    }
    const int lines = ascii_.process(bytes, count);
    fed.ascii = true;
    if (lines > 0 && !beast_.inFrame() && !sbs_.inFrame()) {
        flow_ = FlowType::Ascii;
    }
    return std::max(lines, 0);
}

void Decoder::startCheckTimer() {
    checkTimer_.wait(checkPeriod_, [this](const boost::system::error_code& error) { handleCheckTimer(error); });
}

void Decoder::handleCheckTimer(const boost::system::error_code& error) {
    if (error) {
        logError("Decoder::handleCheckTimer(): " + error.message());
        return;
    }
    previousFlow_ = flow_;
    flow_ = FlowType::Ascii;
    Logger::log(LogLevel::Debug, "Decoder::handleCheckTimer: resetting flow type");
    startCheckTimer();
}
