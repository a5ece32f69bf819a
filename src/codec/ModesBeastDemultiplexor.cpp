#include "codec/ModesBeastDemultiplexor.h"

#include "codec/Crc.h"
#include "codec/MessageSink.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kEscape = 0x1A;

// A multilateration result carries a zero byte and "MLAT" in the last five
// clock bytes and a zero signal.
constexpr uint8_t kMlatMark[6] = {0x00, 'M', 'L', 'A', 'T', 0x00};

}  // namespace

ModesBeastDemultiplexor::ModesBeastDemultiplexor(MessageSink& sink, const std::string& name, ReceiverLocation& location,
                                                 bool hasId, const std::string& id, LogRepeatFilter* refusals)
    : ModesDemultiplexor(sink, name, location, hasId, id, refusals) {}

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

int ModesBeastDemultiplexor::process(const uint8_t* bytes, uint32_t count, int32_t receiveTime, bool goodOnly) {
    int frames = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        if (received_ >= kFrameCapacity) {
            refuse(LogLevel::Error, " ModesBeastDemultiplexor too big packet");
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
                refuse(LogLevel::Debug, " ModesBeastDemultiplexor incorrect message");
                state_ = Idle;
                if (byte == kEscape) {
                    startFrame();
                }
            }
            continue;
        case InFrame: {
            if (byte == kEscape) {
                state_ = AfterEscape;
                continue;
            }
            // The bytes up to the next escape or the frame's end are taken in
            // one copy: most frames hold no escape at all.
            const uint32_t limit = std::min(expected_ - received_, count - i);
            uint32_t run = 1;
            while (run < limit && bytes[i + run] != kEscape) {
                ++run;
            }
            std::memcpy(buffer_ + received_, bytes + i, run);
            received_ += run;
            i += run - 1;
            if (received_ == expected_) {
                frames += completeFrame(receiveTime, goodOnly) ? 1 : 0;
                state_ = Idle;
            }
            continue;
        }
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
            frames += completeFrame(receiveTime, goodOnly) ? 1 : 0;
            state_ = Idle;
        }
    }
    return frames;
}

bool ModesBeastDemultiplexor::completeFrame(int32_t receiveTime, bool goodOnly) {
    ModesMessage& message = ModesMessage::reuse(slot_);
    tagWithId(message);
    message.source = &location_;
    bool keepalive = false;
    if (buffer_[1] == '1' && received_ == 11) {
        keepalive = true;
        for (uint32_t i = 2; i < 11; ++i) {
            keepalive = keepalive && buffer_[i] == 0;
        }
    }
    message.mlat = keepalive || std::memcmp(buffer_ + 3, kMlatMark, sizeof kMlatMark) == 0;
    message.parse(FormatCode::Beast, buffer_, received_, receiveTime);
    // An idle receiver sends keepalives alone: they are as much its frames as
    // its replies. A Mode A/C reply has nothing to check it by.
    constexpr uint32_t kHeaderLength = 9;  // start, type, clock, signal
    const uint32_t length = received_ - kHeaderLength;
    const uint8_t* frame = buffer_ + kHeaderLength;
    const bool good = keepalive || length == 2 ||
                      modesFrameAcceptable(frame[0] >> 3, length, goodOnly ? modesCrcResidual(frame, length) : 0);
    if (good || !goodOnly) {
        sink_.handleMessage(slot_);
    }
    return good;
}
