#pragma once

#include "codec/ModesDemultiplexor.h"

#include <boost/container/small_vector.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

// The line read so far.
struct ModesAsciiPartialLine {
    static constexpr uint32_t kLineCapacity = 256;

    char line_[kLineCapacity] = {};
    uint32_t length_ = 0;
    bool skipping_ = false;  // the rest of an overlong line, up to its LF
    // The line began right after a byte that is no text: its first characters
    // may be the tail of a binary frame glued to a line.
    bool afterStray_ = false;
};

// Cuts a text stream into lines (AVR, timestamped AVR, SBS "MSG" and "MLAT")
// and hands the messages of each line on.
class ModesAsciiDemultiplexor : public ModesDemultiplexor<ModesAsciiPartialLine> {
public:
    // An SBS line gives its raw text and at most three synthesised frames.
    using MessageList = boost::container::small_vector<boost::shared_ptr<ModesMessage>, 4>;

    ModesAsciiDemultiplexor(MessageSink& sink, const std::string& name, ReceiverLocation& location, bool hasId,
                            const std::string& id, LogRepeatFilter* refusals);

    // Consumes the chunk, whose messages are stamped `receiveTime` (Unix
    // seconds), and answers the number of lines that gave messages.
    // A bad line (one holding a byte that is not text, one too short or too long
    // to be a frame, one that parses to nothing) is refused and the next one
    // read; a chunk with refused lines and no good one answers -1: it may well
    // not be text at all.
    int process(const uint8_t* bytes, uint32_t count, int32_t receiveTime);

    // Whether the last chunk held a byte that is no text: binary frames may sit
    // between its lines.
    bool sawBinary() const { return sawBinary_; }

    void parseSbsLine(const char* line, uint32_t length, MessageList& messages);
    void parseAvrLine(const char* line, uint32_t length, MessageList& messages);

    // Drops the partial line: the bytes that would follow it went elsewhere.
    void reset() {
        length_ = 0;
        skipping_ = false;
        afterStray_ = false;
    }

private:
    // Answers whether the line gave at least one message.
    bool handleLine();
    // Gives the messages of the line from `offset` on; answers whether there were any.
    bool handleLineFrom(uint32_t offset);

    int32_t receiveTime_ = 0;
    // The messages of the line before, taken again once the hub has let go.
    // At most an SBS line's text and its three long frames, and an AVR frame.
    static constexpr size_t kSlots = 5;
    MessageList::value_type slots_[kSlots];
    bool sawBinary_ = false;
};
