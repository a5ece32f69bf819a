#pragma once

#include <boost/container/small_vector.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

class MessageSink;
class ModesMessage;
class ReceiverLocation;

// Cuts a text stream into lines (AVR, timestamped AVR, SBS "MSG" and "MLAT")
// and hands the messages of each line on.
class ModesAsciiDemultiplexor {
public:
    // An SBS line gives its raw text and at most three synthesised frames.
    using MessageList = boost::container::small_vector<boost::shared_ptr<ModesMessage>, 4>;

    ModesAsciiDemultiplexor(MessageSink& sink, const std::string& name, ReceiverLocation& location, bool hasId,
                            const std::string& id);

    // Consumes the chunk and answers the number of lines completed, or -1 at
    // the first byte that is not text or at a line too short to be one (the
    // rest of the chunk is then dropped).
    int process(const uint8_t* bytes, uint32_t count);

    void parseSbsLine(const char* line, uint32_t length, MessageList& messages);
    void parseAvrLine(const char* line, uint32_t length, MessageList& messages);

    // Drops the partial line: the bytes that would follow it went elsewhere.
    void reset() { length_ = 0; }

private:
    static constexpr uint32_t kLineCapacity = 256;

    void handleLine();

    MessageSink& sink_;
    std::string name_;
    ReceiverLocation& location_;
    std::string id_;
    bool hasId_;
    char line_[kLineCapacity];
    uint32_t length_ = 0;
};
