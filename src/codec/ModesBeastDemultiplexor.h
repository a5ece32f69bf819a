#pragma once

#include <cstdint>
#include <string>

class MessageSink;
class ReceiverLocation;

// Cuts a Beast binary stream into frames and hands each on.
class ModesBeastDemultiplexor {
public:
    ModesBeastDemultiplexor(MessageSink& sink, const std::string& name, ReceiverLocation& location, bool hasId,
                            const std::string& id);

    // Consumes the chunk and answers the number of frames completed.
    int process(const uint8_t* bytes, uint32_t count);

    // Drops the partial frame: the bytes that would follow it went elsewhere.
    void reset();

    bool inFrame() const { return state_ != Idle; }

private:
    enum State : int32_t { Idle = 0, InFrame = 1, AfterStart = 2, AfterEscape = 3 };

    static constexpr uint32_t kFrameCapacity = 128;

    void startFrame();
    bool takeType(uint8_t type);
    void completeFrame();

    MessageSink& sink_;
    std::string name_;
    ReceiverLocation& location_;
    uint8_t buffer_[kFrameCapacity];  // the frame unescaped: start, type, clock, signal, data
    uint32_t received_ = 0;
    uint32_t expected_ = 0;
    std::string id_;
    bool hasId_;
    State state_ = Idle;
};
