#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

class LogRepeatFilter;
class MessageSink;
class ModesMessage;
class ReceiverLocation;

// Cuts a Beast binary stream into frames and hands each on.
class ModesBeastDemultiplexor {
public:
    // `refusals` logs the frames refused, for the whole connection; a reader
    // without one logs nothing.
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

    // Where refusals are logged from now on; nowhere with nullptr.
    void setRefusals(LogRepeatFilter* refusals) { refusals_ = refusals; }

    // Takes over the partial frame of `other`, which has read the same stream.
    void followState(const ModesBeastDemultiplexor& other);

private:
    enum State : int32_t { Idle = 0, InFrame = 1, AfterStart = 2, AfterEscape = 3 };

    static constexpr uint32_t kFrameCapacity = 128;

    void startFrame();
    bool takeType(uint8_t type);
    // Answers whether the frame looks like a receiver's.
    bool completeFrame(int32_t receiveTime, bool goodOnly);

    MessageSink& sink_;
    std::string name_;
    ReceiverLocation& location_;
    uint8_t buffer_[kFrameCapacity];  // the frame unescaped: start, type, clock, signal, data
    uint32_t received_ = 0;
    uint32_t expected_ = 0;
    std::string id_;
    bool hasId_;
    LogRepeatFilter* refusals_;
    boost::shared_ptr<ModesMessage> slot_;  // taken again once the hub has let go
    State state_ = Idle;
};
