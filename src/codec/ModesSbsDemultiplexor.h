#pragma once

#include "codec/ModesDemultiplexor.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

// The frame read so far.
struct ModesSbsPartialFrame {
    enum State : int32_t {
        Idle = 0,
        AfterDle = 1,
        FrameType = 2,
        Body = 3,
        BodyAfterDle = 4,
        CheckHigh = 5,
        CheckHighAfterDle = 6,
        CheckLow = 7,
        CheckLowAfterDle = 8,
    };

    static constexpr uint32_t kFrameCapacity = 1024;

    uint8_t buffer_[kFrameCapacity] = {};  // the body unescaped, from the type byte on
    uint32_t length_ = 0;
    State state_ = Idle;
    uint16_t check_ = 0;
};

// Cuts an SBS binary stream (DLE-framed) into frames and hands on the Mode S
// frames among them. Its frames never carry a receiver id.
class ModesSbsDemultiplexor : public ModesDemultiplexor<ModesSbsPartialFrame> {
public:
    ModesSbsDemultiplexor(MessageSink& sink, const std::string& name, ReceiverLocation& location,
                          LogRepeatFilter* refusals);

    // Consumes the chunk and answers the number of frames completed that passed
    // their check.
    // Messages are stamped `receiveTime` (Unix seconds).
    int process(const uint8_t* bytes, uint32_t count, int32_t receiveTime);

    // Checks the frame just completed and hands it on when it is a Mode S frame.
    // Answers whether it passed its check.
    bool handleFrame();

    // Drops the partial frame: the bytes that would follow it went elsewhere.
    void reset();

private:
    void abandonFrame(uint8_t byte);

    int32_t receiveTime_ = 0;
    boost::shared_ptr<ModesMessage> slot_;  // taken again once the hub has let go
};
