#pragma once

#include "codec/ModesDemultiplexor.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

// The frame read so far.
struct ModesBeastPartialFrame {
    enum State : int32_t { Idle = 0, InFrame = 1, AfterStart = 2, AfterEscape = 3 };

    static constexpr uint32_t kFrameCapacity = 128;

    uint8_t buffer_[kFrameCapacity] = {};  // the frame unescaped: start, type, clock, signal, data
    uint32_t received_ = 0;
    uint32_t expected_ = 0;
    State state_ = Idle;
};

// Cuts a Beast binary stream into frames and hands each on.
class ModesBeastDemultiplexor : public ModesDemultiplexor<ModesBeastPartialFrame> {
public:
    ModesBeastDemultiplexor(MessageSink& sink, const std::string& name, ReceiverLocation& location, bool hasId,
                            const std::string& id, LogRepeatFilter* refusals);

    // Consumes the chunk, hands every complete frame on and answers the number
    // of them that look like a receiver's: its keepalives, and replies of the
    // length their downlink format needs. With `goodOnly` the replies must
    // also pass their parity, where it can be checked, and only the frames
    // counted are handed on.
    // Messages are stamped `receiveTime` (Unix seconds).
    int process(const uint8_t* bytes, uint32_t count, int32_t receiveTime, bool goodOnly = false);

    // Drops the partial frame: the bytes that would follow it went elsewhere.
    void reset();

private:
    void startFrame();
    bool takeType(uint8_t type);
    // Answers whether the frame looks like a receiver's.
    bool completeFrame(int32_t receiveTime, bool goodOnly);

    boost::shared_ptr<ModesMessage> slot_;  // taken again once the hub has let go
};
