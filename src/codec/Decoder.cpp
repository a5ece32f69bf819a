#include "codec/Decoder.h"

#include "core/Logger.h"

#include <algorithm>

Decoder::Decoder(boost::asio::io_context& ioContext, MessageSink& sink, const std::string& name, bool hasId,
                 const std::string& id, std::chrono::microseconds checkPeriod, WallClock clock)
    : checkTimer_(ioContext),
      checkPeriod_(checkPeriod),
      sink_(sink),
      clock_(std::move(clock)),
      name_(name),
      ascii_(sink, name, location_, hasId, id, refusals_),
      beast_(sink, name, location_, hasId, id, refusals_),
      sbs_(sink, name, location_, refusals_) {}

Decoder::~Decoder() {
    stop();
}

void Decoder::start() {
    startCheckTimer();
}

void Decoder::stop() {
    checkTimer_.cancel();
    refusals_.flush();
}

int Decoder::decode(const uint8_t* bytes, int32_t count) {
    if (count <= 0) {
        return 0;
    }
    const auto now = clock_();
    receiveTime_ = int32_t(uint32_t(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count()));
    sink_.beginRead(now);
    const int result = decodeChunk(bytes, uint32_t(count));
    sink_.endRead();
    return result;
}

int Decoder::decodeChunk(const uint8_t* bytes, uint32_t n) {
    Readers fed;
    int result = 0;
    switch (flow_) {
    case FlowType::Ascii: {
        const int lines = ascii_.process(bytes, n, receiveTime_);
        fed.ascii = true;
        result = lines;
        if (lines < 0 || ascii_.sawBinary()) {
            // Not only text: the same chunk goes to the binary readers, so that
            // no frame in it is lost.
            result = detect(bytes, n, fed, std::max(lines, 0));
        }
        break;
    }
    case FlowType::BinaryDetection:
        result = detect(bytes, n, fed);
        break;
    case FlowType::Beast:
        result = beast_.process(bytes, n, receiveTime_);
        fed.beast = true;
        watchFrames(result, n);
        break;
    case FlowType::Sbs:
        result = sbs_.process(bytes, n, receiveTime_);
        fed.sbs = true;
        watchFrames(result, n);
        break;
    }
    // A partial line or frame must never be completed with bytes that come
    // after a gap it did not see.
    if (!fed.ascii) ascii_.reset();
    if (!fed.beast) beast_.reset();
    if (!fed.sbs) sbs_.reset();
    return result;
}

void Decoder::watchFrames(int frames, uint32_t count) {
    if (frames > 0) {
        bytesWithoutFrame_ = 0;
        return;
    }
    bytesWithoutFrame_ += count;
    if (bytesWithoutFrame_ >= kDetectionWindow) {
        // As the check timer does: the same type found again is not logged again.
        bytesWithoutFrame_ = 0;
        previousFlow_ = flow_;
        flow_ = FlowType::Ascii;
    }
}

int Decoder::detect(const uint8_t* bytes, uint32_t count, Readers& fed, int textLines) {
    // Only frames that pass their own checks decide: noise may look like a frame.
    bytesWithoutFrame_ = 0;
    const int beastFrames = beast_.process(bytes, count, receiveTime_, true);
    fed.beast = true;
    int sbsFrames = 0;
    if (sbsDetection_) {
        sbsFrames = sbs_.process(bytes, count, receiveTime_);
        fed.sbs = true;
    }
    // In a chunk that holds both, binary frames take over unless the text lines
    // outnumber them: a receiver switched to binary output is followed at once,
    // while a stray frame between lines does not silence the text.
    if (beastFrames > sbsFrames && beastFrames >= textLines) {
        flow_ = FlowType::Beast;
        if (previousFlow_ != FlowType::Beast) {
            Logger::log(LogLevel::Info, name_ + " BEAST data stream detected");
        }
        return beastFrames;
    }
    if (sbsFrames > beastFrames && sbsFrames >= textLines) {
        flow_ = FlowType::Sbs;
        if (previousFlow_ != FlowType::Sbs) {
            Logger::log(LogLevel::Info, name_ + " SBS data stream detected");
        }
        return sbsFrames;
    }
    if (textLines > 0) {
        flow_ = FlowType::Ascii;
        return textLines;
    }
    flow_ = FlowType::BinaryDetection;
    // No binary frame decided it. The text reader gets the chunk as well (unless
    // it has just refused it), and the stream counts as text again once it
    // completes lines while no binary frame is half read: a binary frame may
    // arrive a byte at a time.
    if (fed.ascii) {
        return 0;
    }
    const int lines = ascii_.process(bytes, count, receiveTime_);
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
