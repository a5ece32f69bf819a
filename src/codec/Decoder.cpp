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
      ascii_(sink, name, location_, hasId, id, nullptr),
      beast_(sink, name, location_, hasId, id, nullptr),
      sbs_(sink, name, location_, nullptr),
      asciiTrial_(trialSink_, name, location_, hasId, id, nullptr),
      beastTrial_(trialSink_, name, location_, hasId, id, nullptr),
      sbsTrial_(trialSink_, name, location_, nullptr) {}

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

Decoder::Kind Decoder::kindOf(FlowType flow) {
    switch (flow) {
    case FlowType::Beast:
        return kBeast;
    case FlowType::Sbs:
        return kSbs;
    default:
        return kText;
    }
}

int Decoder::decode(const uint8_t* bytes, int32_t count) {
    if (count <= 0) {
        return 0;
    }
    const auto now = clock_();
    receiveTime_ = int32_t(uint32_t(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count()));
    sink_.beginRead(now);
    int result;
    if (settled_) {
        result = decodeSettled(bytes, uint32_t(count));
    } else {
        window_.insert(window_.end(), bytes, bytes + count);
        result = detect();
    }
    sink_.endRead();
    return result;
}

int Decoder::decodeSettled(const uint8_t* bytes, uint32_t n) {
    if (flow_ == FlowType::Ascii) {
        const int lines = process(kText, kHandOnAll, true, bytes, n);
        if (lines >= 0 && !ascii_.sawBinary()) {
            return lines;
        }
        // Not only text: detection looks at the chunk, the binary readers from
        // its start, so that no frame in it is lost; the text lines it held count.
        window_.assign(bytes, bytes + n);
        reopen();
        found_[kText] = std::max(lines, 0);
        textRefused_ = lines < 0;
        return std::max(lines, 0) + detect();
    }
    const Kind kind = kindOf(flow_);
    const int frames = process(kind, kHandOnAll, true, bytes, n);
    if (frames > 0) {
        clearWindow();
        return frames;
    }
    window_.insert(window_.end(), bytes, bytes + n);
    if (window_.size() < kDetectionWindow) {
        return 0;
    }
    // As the check timer does: the same kind found again is not logged again.
    previousFlow_ = flow_;
    reopen();
    return detect();
}

void Decoder::reopen() {
    settled_ = false;
    const Kind chosen = kindOf(flow_);
    const uint32_t size = uint32_t(window_.size());
    for (int k = 0; k < kKinds; ++k) {
        const Kind kind = Kind(k);
        found_[k] = 0;
        if (kind == chosen) {
            readTo_[k] = size;
            trialTo_[k] = size;
            if (kind == kText) {
                asciiTrial_.followState(ascii_);
            } else if (kind == kBeast) {
                beastTrial_.followState(beast_);
            } else {
                sbsTrial_.followState(sbs_);
            }
        } else {
            // The others did not read while the stream was settled: they begin
            // afresh at the first kept byte.
            readTo_[k] = 0;
            trialTo_[k] = 0;
            resetReader(kind, false);
            resetReader(kind, true);
        }
    }
}

int Decoder::detect() {
    // The chosen reader reads on first, so that the lines or frames of a chunk
    // are its own when the chunk makes another kind the chosen one.
    int result = 0;
    if (flow_ != FlowType::BinaryDetection) {
        result += std::max(catchUp(kindOf(flow_)), 0);
    }
    runTrials();
    const FlowType chosen = decide();
    if (chosen != flow_) {
        choose(chosen);
        // The newly chosen reader reads every byte since it last read.
        if (chosen != FlowType::BinaryDetection) {
            result += std::max(catchUp(kindOf(chosen)), 0);
        }
    }
    result += catchUpOtherBinaryKinds();
    if (flow_ != FlowType::BinaryDetection && lead(kindOf(flow_)) >= kSettleLead) {
        settle();
    } else if (window_.size() >= kDetectionWindow) {
        if (flow_ != FlowType::BinaryDetection) {
            settle();
        } else {
            slide();
        }
    }
    return result;
}

int Decoder::catchUp(Kind kind, Reading reading) {
    const uint32_t from = readTo_[kind];
    const uint32_t size = uint32_t(window_.size());
    if (from >= size) {
        return 0;
    }
    readTo_[kind] = size;
    // A refusal is told by the reader of its kind that meets it first.
    return process(kind, reading, from >= trialTo_[kind], window_.data() + from, size - from);
}

int Decoder::catchUpOtherBinaryKinds() {
    // Where both binary kinds are looked for, a chunk may hold frames of both
    // (a receiver switched from one output to the other): until the stream
    // settles, the good frames of the kind not chosen go on as well.
    if (!sbsDetection_ || flow_ == FlowType::Ascii) {
        return 0;
    }
    const Kind chosen = kindOf(flow_);
    int result = 0;
    for (const Kind kind : {kBeast, kSbs}) {
        if (kind != chosen && found_[kind] > 0) {
            result += std::max(catchUp(kind, kHandOnGood), 0);
        }
    }
    return result;
}

void Decoder::runTrials() {
    const uint32_t size = uint32_t(window_.size());
    for (int k = 0; k < kKinds; ++k) {
        if (k == kSbs && !sbsDetection_) {
            continue;
        }
        const uint32_t from = trialTo_[k];
        if (from >= size) {
            continue;
        }
        trialTo_[k] = size;
        const int count = process(Kind(k), kTrial, from >= readTo_[k], window_.data() + from, size - from);
        if (k == kText) {
            textRefused_ = count < 0;
        }
        found_[k] += std::max(count, 0);
    }
}

FlowType Decoder::decide() const {
    const int text = found_[kText];
    const int beast = found_[kBeast];
    const int sbs = found_[kSbs];
    // Binary frames take over unless the text lines outnumber them: a receiver
    // switched to binary output is followed at once, while a stray frame among
    // lines does not silence the text.
    if (beast > sbs && beast >= text) {
        return FlowType::Beast;
    }
    if (sbs > beast && sbs >= text) {
        return FlowType::Sbs;
    }
    // Text that the last bytes refused whole is no longer chosen, until it
    // gives lines again.
    if (textRefused_) {
        return flow_ == FlowType::Ascii ? FlowType::BinaryDetection : flow_;
    }
    if (text > std::max(beast, sbs)) {
        return FlowType::Ascii;
    }
    return flow_;
}

void Decoder::choose(FlowType flow) {
    flow_ = flow;
    if (flow == previousFlow_) {
        return;
    }
    if (flow == FlowType::Beast) {
        Logger::log(LogLevel::Info, name_ + " BEAST data stream detected");
        previousFlow_ = flow;
    } else if (flow == FlowType::Sbs) {
        Logger::log(LogLevel::Info, name_ + " SBS data stream detected");
        previousFlow_ = flow;
    }
}

int Decoder::lead(Kind kind) const {
    int others = 0;
    for (int k = 0; k < kKinds; ++k) {
        if (k != kind) others = std::max(others, found_[k]);
    }
    return found_[kind] - others;
}

void Decoder::settle() {
    settled_ = true;
    const Kind chosen = kindOf(flow_);
    for (int k = 0; k < kKinds; ++k) {
        // The others read no more: what they have not handed on is dropped, and
        // nothing they hold may be completed by bytes after a gap.
        if (k != chosen) resetReader(Kind(k), false);
        readTo_[k] = 0;
        trialTo_[k] = 0;
        found_[k] = 0;
    }
    clearWindow();
}

void Decoder::slide() {
    ascii_.followState(asciiTrial_);
    beast_.followState(beastTrial_);
    sbs_.followState(sbsTrial_);
    for (int k = 0; k < kKinds; ++k) {
        readTo_[k] = 0;
        trialTo_[k] = 0;
        found_[k] = 0;
    }
    clearWindow();
}

void Decoder::clearWindow() {
    window_.clear();
    // One large read (a UDP datagram) is not held for the life of the connection.
    if (window_.capacity() > 2 * kDetectionWindow) {
        std::vector<uint8_t>().swap(window_);
    }
}

int Decoder::process(Kind kind, Reading reading, bool tell, const uint8_t* bytes, uint32_t count) {
    LogRepeatFilter* refusals = tell ? &refusals_ : nullptr;
    const bool trial = reading == kTrial;
    switch (kind) {
    case kText: {
        ModesAsciiDemultiplexor& reader = trial ? asciiTrial_ : ascii_;
        reader.setRefusals(refusals);
        return reader.process(bytes, count, receiveTime_);
    }
    case kBeast: {
        ModesBeastDemultiplexor& reader = trial ? beastTrial_ : beast_;
        reader.setRefusals(refusals);
        // A trial counts only frames that pass their parity check: noise may
        // look like a frame.
        return reader.process(bytes, count, receiveTime_, reading != kHandOnAll);
    }
    default: {
        ModesSbsDemultiplexor& reader = trial ? sbsTrial_ : sbs_;
        reader.setRefusals(refusals);
        return reader.process(bytes, count, receiveTime_);
    }
    }
}

void Decoder::resetReader(Kind kind, bool trial) {
    switch (kind) {
    case kText:
        (trial ? asciiTrial_ : ascii_).reset();
        break;
    case kBeast:
        (trial ? beastTrial_ : beast_).reset();
        break;
    default:
        (trial ? sbsTrial_ : sbs_).reset();
        break;
    }
}

void Decoder::startCheckTimer() {
    checkTimer_.wait(checkPeriod_, [this](const boost::system::error_code& error) { handleCheckTimer(error); });
}

void Decoder::handleCheckTimer(const boost::system::error_code& error) {
    if (error) {
        logError("Decoder::handleCheckTimer(): " + error.message());
        return;
    }
    // Detection begins anew from here. A reader that has read every byte so far
    // keeps its partial frame; one that has not (it was not chosen) begins afresh.
    const Kind chosen = kindOf(flow_);
    const uint32_t size = uint32_t(window_.size());
    for (int k = 0; k < kKinds; ++k) {
        const bool current = settled_ ? k == chosen : readTo_[k] >= size;
        if (!current) resetReader(Kind(k), false);
        readTo_[k] = 0;
        trialTo_[k] = 0;
        found_[k] = 0;
    }
    asciiTrial_.followState(ascii_);
    beastTrial_.followState(beast_);
    sbsTrial_.followState(sbs_);
    clearWindow();
    settled_ = false;
    textRefused_ = false;
    previousFlow_ = flow_;
    flow_ = FlowType::Ascii;
    Logger::log(LogLevel::Debug, "Decoder::handleCheckTimer: resetting flow type");
    startCheckTimer();
}
