/*
 * Cuts a DLE-framed SBS binary stream into frames, byte by byte. Its state survives between calls
 * to process, so a frame may span chunks. A frame is DLE STX, a type byte, the body with each DLE
 * doubled, DLE ETX, and a CRC-16 whose bytes may also be doubled. handleFrame checks the unescaped
 * bytes against that CRC. It passes Mode S types to the sink through a recycled shared message.
 */
#include "codec/ModesSbsDemultiplexor.h"

#include "codec/Crc.h"
#include "codec/MessageSink.h"

namespace {

constexpr uint8_t kDle = 0x10;
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;

bool isModesFrameType(uint8_t type) {
    // 1 and 5 long frames, 7 short frames, 9 Mode A/C replies
    return type == 1 || type == 5 || type == 7 || type == 9;
}

}  // namespace

ModesSbsDemultiplexor::ModesSbsDemultiplexor(MessageSink& sink, const std::string& name, ReceiverLocation& location,
                                             LogRepeatFilter* refusals)
    : ModesDemultiplexor(sink, name, location, false, std::string(), refusals) {}

void ModesSbsDemultiplexor::reset() {
    state_ = Idle;
    length_ = 0;
}

int ModesSbsDemultiplexor::process(const uint8_t* bytes, uint32_t count, int32_t receiveTime) {
    receiveTime_ = receiveTime;
    int frames = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        // This is checked before each byte: a 1024-byte body is dropped with an error. The current
        // byte is then read from Idle, so a DLE there starts the next frame.
        if (length_ >= kFrameCapacity) {
            refuse(LogLevel::Error, " ModesSbsDemultiplexor too big message");
            reset();
        }
        switch (state_) {
        case Idle:
            if (byte == kDle) {
                length_ = 0;
                state_ = AfterDle;
            }
            break;
        case AfterDle:
            state_ = byte == kStx ? FrameType : Idle;
            break;
        case FrameType:
            buffer_[length_++] = byte;
            // A DLE as the type byte drops the frame.
            state_ = byte == kDle ? Idle : Body;
            break;
        case Body:
            if (byte == kDle) {
                state_ = BodyAfterDle;
            } else {
                buffer_[length_++] = byte;
            }
            break;
        case BodyAfterDle:
            if (byte == kEtx) {
                state_ = CheckHigh;
            } else if (byte == kDle) {
                buffer_[length_++] = kDle;
                state_ = Body;
            } else {
                abandonFrame(byte);
            }
            break;
        case CheckHigh:
            if (byte == kDle) {
                state_ = CheckHighAfterDle;
            } else {
                // Assigned, not or-ed, so the check of an earlier frame never leaks into this one.
                check_ = uint16_t(byte << 8);
                state_ = CheckLow;
            }
            break;
        case CheckHighAfterDle:
            if (byte == kDle) {
                check_ = uint16_t(kDle << 8);
                state_ = CheckLow;
            } else {
                abandonFrame(byte);
            }
            break;
        case CheckLow:
            if (byte == kDle) {
                state_ = CheckLowAfterDle;
            } else {
                check_ = uint16_t(check_ | byte);
                state_ = Idle;
                // The state is set to Idle before the frame is handled, so the next byte looks for
                // a new DLE whatever handleFrame answers.
                frames += handleFrame() ? 1 : 0;
            }
            break;
        case CheckLowAfterDle:
            if (byte == kDle) {
                check_ = uint16_t(check_ | kDle);
                state_ = Idle;
                frames += handleFrame() ? 1 : 0;
            } else {
                abandonFrame(byte);
            }
            break;
        }
    }
    return frames;
}

void ModesSbsDemultiplexor::abandonFrame(uint8_t byte) {
    // A DLE that the sender did not double ends the frame. When it is followed
    // by STX, it is the start of the next frame: this one was cut short.
    length_ = 0;
    state_ = byte == kStx ? FrameType : Idle;
}

bool ModesSbsDemultiplexor::handleFrame() {
    if (crc16Ccitt(buffer_, length_) != check_) {
        return false;
    }
    if (!isModesFrameType(buffer_[0])) {
        // Frames of other types pass their check and are counted, but are not handed on.
        return true;
    }
    ModesMessage& message = ModesMessage::reuse(slot_);
    // Set after reuse, which clears source, and before parse, which keeps it.
    message.source = &location_;
    // parse also checks the length for the type byte; a frame it refuses is still counted as
    // passed.
    if (message.parse(FormatCode::Sbs10001, buffer_, length_, receiveTime_)) {
        sink_.handleMessage(slot_);
    }
    return true;
}
