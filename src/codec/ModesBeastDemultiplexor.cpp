#include "codec/ModesBeastDemultiplexor.h"

#include "codec/MessageSink.h"
#include "codec/ModesMessage.h"
#include "core/Logger.h"

#include <boost/make_shared.hpp>

#include <cstring>

namespace {

constexpr uint8_t kEscape = 0x1A;

// A multilateration result carries a zero byte and "MLAT" in the last five
// clock bytes and a zero signal.
constexpr uint8_t kMlatMark[6] = {0x00, 'M', 'L', 'A', 'T', 0x00};

}  // namespace

ModesBeastDemultiplexor::ModesBeastDemultiplexor(MessageSink& sink, const std::string& name, ReceiverLocation& location,
                                                 bool hasId, const std::string& id)
    : sink_(sink), name_(name), location_(location), id_(hasId ? id : std::string()), hasId_(hasId) {}

void ModesBeastDemultiplexor::reset() {
    state_ = Idle;
    received_ = 0;
    expected_ = 0;
}

void ModesBeastDemultiplexor::startFrame() {
    buffer_[0] = kEscape;
    received_ = 1;
    state_ = AfterStart;
}

bool ModesBeastDemultiplexor::takeType(uint8_t type) {
    switch (type) {
    case '1':
        expected_ = 11;
        break;  // Mode A/C reply
    case '2':
        expected_ = 16;
        break;  // short Mode S frame
    case '3':
        expected_ = 23;
        break;  // long Mode S frame
    default:
        return false;
    }
    buffer_[1] = type;
    received_ = 2;
    state_ = InFrame;
    return true;
}

int ModesBeastDemultiplexor::process(const uint8_t* bytes, uint32_t count) {
    int frames = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        if (received_ >= kFrameCapacity) {
            Logger::log(1, name_ + " ModesBeastDemultiplexor too big packet");
            reset();
        }
        switch (state_) {
        case Idle:
            if (byte == kEscape) {
                startFrame();
            }
            continue;
        case AfterStart:
            if (!takeType(byte)) {
                expected_ = 0;
                if (Logger::isDebugEnabled()) {
                    Logger::log(5, name_ + " ModesBeastDemultiplexor incorrect message");
                }
                state_ = Idle;
                if (byte == kEscape) {
                    startFrame();
                }
            }
            continue;
        case InFrame:
            if (byte == kEscape) {
                state_ = AfterEscape;
                continue;
            }
            break;
        case AfterEscape:
            if (byte != kEscape) {
                // Data bytes 0x1A always come doubled, so a single one followed
                // by a type is the start of the next frame: this one was cut short.
                state_ = Idle;
                if (takeType(byte)) {
                    buffer_[0] = kEscape;
                }
                continue;
            }
            state_ = InFrame;
            break;
        }
        buffer_[received_++] = byte;
        if (received_ == expected_) {
            completeFrame();
            ++frames;
            state_ = Idle;
        }
    }
    return frames;
}

void ModesBeastDemultiplexor::completeFrame() {
    auto message = boost::make_shared<ModesMessage>();
    if (hasId_) {
        message->hasId = true;
        message->id = id_;
    }
    message->source = &location_;
    bool keepalive = false;
    if (buffer_[1] == '1' && received_ == 11) {
        keepalive = true;
        for (uint32_t i = 2; i < 11; ++i) {
            keepalive = keepalive && buffer_[i] == 0;
        }
    }
    message->mlat = keepalive || std::memcmp(buffer_ + 3, kMlatMark, sizeof kMlatMark) == 0;
    message->parse(FormatCode::Beast, buffer_, received_);
    sink_.handleMessage(message);
}
