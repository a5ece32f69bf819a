#pragma once

#include "codec/MessageSink.h"
#include "codec/ModesAsciiDemultiplexor.h"
#include "codec/ModesBeastDemultiplexor.h"
#include "codec/ModesSbsDemultiplexor.h"
#include "codec/ReceiverLocation.h"
#include "core/LogRepeatFilter.h"
#include "core/OwnedTimer.h"
#include "core/WallClock.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdint>
#include <string>

// What a Decoder believes its stream to be.
enum class FlowType : int32_t {
    Ascii = 0,            // text lines
    BinaryDetection = 1,  // not text: looking for Beast or SBS binary frames
    Beast = 2,
    Sbs = 3,
};

// The per-input reader: finds out what kind of stream an input delivers, cuts
// it into frames with the matching demultiplexor and hands every frame to the
// sink. One per connection, fed every chunk the connection reads.
class Decoder {
public:
    // The stream is detected anew this often, so that a receiver switched to
    // another output format is followed.
    static constexpr std::chrono::microseconds kCheckPeriod{21600000000};
    // A Beast or SBS reader that has found no good frame in this many bytes in a
    // row hands the stream back to detection: a few bytes of noise that looked
    // like a frame must not silence a text feed until the next check.
    static constexpr uint32_t kDetectionWindow = 4096;

    // `name` begins every log line (the session's display name); `hasId` and
    // `id` are the receiver id that tags every text and Beast message.
    // `clock` is read once per chunk: every frame of a chunk has its time.
    Decoder(boost::asio::io_context& ioContext, MessageSink& sink, const std::string& name, bool hasId,
            const std::string& id, std::chrono::microseconds checkPeriod = kCheckPeriod,
            WallClock clock = std::chrono::system_clock::now);
    ~Decoder();

    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // SBS binary frames are looked for only on inputs that may carry them (TCP
    // clients and serial ports); set before start.
    void setSbsDetection(bool on) { sbsDetection_ = on; }

    void start();

    // Answers the number of lines or frames that the chunk completed.
    int decode(const uint8_t* bytes, int32_t count);

    // Cancels the check timer and logs the refusals not yet told; the session
    // destroys the Decoder next.
    void stop();

    FlowType flowType() const { return flow_; }
    ReceiverLocation& location() { return location_; }

private:
    // Which demultiplexors saw the chunk: one that did not drops its partial frame.
    struct Readers {
        bool ascii = false;
        bool beast = false;
        bool sbs = false;
    };

    // `textLines`: good lines the text reader has just found in the same chunk.
    int decodeChunk(const uint8_t* bytes, uint32_t count);
    int detect(const uint8_t* bytes, uint32_t count, Readers& fed, int textLines = 0);
    // Counts the bytes a Beast or SBS reader went through without a good frame.
    void watchFrames(int frames, uint32_t count);
    void startCheckTimer();
    void handleCheckTimer(const boost::system::error_code& error);

    OwnedTimer checkTimer_;
    std::chrono::microseconds checkPeriod_;
    MessageSink& sink_;
    WallClock clock_;
    int32_t receiveTime_ = 0;  // of the chunk being decoded, Unix seconds
    std::string name_;
    FlowType previousFlow_ = FlowType::Ascii;
    FlowType flow_ = FlowType::Ascii;
    bool sbsDetection_ = false;
    uint32_t bytesWithoutFrame_ = 0;
    ReceiverLocation location_;
    LogRepeatFilter refusals_;  // one for the connection, outliving its readers
    ModesAsciiDemultiplexor ascii_;
    ModesBeastDemultiplexor beast_;
    ModesSbsDemultiplexor sbs_;
};
