#include "codec/ModesAsciiDemultiplexor.h"

#include "codec/MessageSink.h"
#include "codec/SbsMsg.h"

#include <cctype>
#include <cstring>

namespace {

// A line shorter than this cannot be a frame.
constexpr uint32_t kShortestLine = 4;

bool isText(uint8_t byte) {
    return byte >= 0x20 && byte <= 0x7A;
}

// Where a line may begin within a line that text from before a stray byte
// prefixes: the first AVR marker, "MSG," or "MLAT," after position `after`;
// 0 when there is none.
uint32_t laterLineStart(const char* text, uint32_t length, uint32_t after) {
    for (uint32_t i = after + 1; i < length; ++i) {
        const char c = text[i];
        if (c == '*' || c == '@' || c == ':') {
            return i;
        }
        if (c == 'M' && ((length - i >= 4 && std::memcmp(text + i, "MSG,", 4) == 0) ||
                         (length - i >= 5 && std::memcmp(text + i, "MLAT,", 5) == 0))) {
            return i;
        }
    }
    return 0;
}

// True when a refused AVR line holds a frame or clock character that is not a
// hexadecimal digit (only the characters before the first ';' count).
bool hasNonHexDigit(const char* text, uint32_t length) {
    for (uint32_t i = 1; i < length && text[i] != ';'; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return true;
        }
    }
    return false;
}

}  // namespace

ModesAsciiDemultiplexor::ModesAsciiDemultiplexor(MessageSink& sink, const std::string& name, ReceiverLocation& location,
                                                 bool hasId, const std::string& id, LogRepeatFilter* refusals)
    : ModesDemultiplexor(sink, name, location, hasId, id, refusals) {
    static_assert(1 + SbsMsg::kMaxAvrBytes / 14 + 1 <= kSlots, "a slot for every message one line gives");
}

int ModesAsciiDemultiplexor::process(const uint8_t* bytes, uint32_t count, int32_t receiveTime) {
    receiveTime_ = receiveTime;
    int lines = 0;
    bool refused = false;
    sawBinary_ = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        if (skipping_) {
            skipping_ = byte != '\n';
            continue;
        }
        if (length_ >= kLineCapacity) {
            refuse(LogLevel::Error, " ModesAsciiDemultiplexor too big string");
            length_ = 0;
            afterStray_ = false;
            refused = true;
            // Whatever follows up to the LF is the same line, not a new one.
            skipping_ = byte != '\n';
            continue;
        }
        if (byte == '\r') {
            continue;
        }
        if (byte != '\n') {
            if (isText(byte)) {
                line_[length_++] = char(byte);
            } else {
                // A line begins anew after the stray byte: a receiver's keepalive
                // between two lines costs neither of them.
                length_ = 0;
                refused = true;
                sawBinary_ = true;
                afterStray_ = true;
            }
            continue;
        }
        if (length_ >= kShortestLine && handleLine()) {
            ++lines;
        } else {
            refused = true;
        }
        length_ = 0;
        afterStray_ = false;
    }
    if (lines == 0 && refused) {
        return -1;
    }
    return lines;
}

bool ModesAsciiDemultiplexor::handleLine() {
    if (handleLineFrom(0)) {
        return true;
    }
    if (!afterStray_) {
        return false;
    }
    // Text bytes of a binary frame just before the line are no part of it.
    for (uint32_t start = laterLineStart(line_, length_, 0); start != 0 && length_ - start >= kShortestLine;
         start = laterLineStart(line_, length_, start)) {
        if (handleLineFrom(start)) {
            return true;
        }
    }
    return false;
}

bool ModesAsciiDemultiplexor::handleLineFrom(uint32_t offset) {
    const char* line = line_ + offset;
    const uint32_t length = length_ - offset;
    MessageList messages;
    parseSbsLine(line, length, messages);
    parseAvrLine(line, length, messages);
    for (const auto& message : messages) {
        tagWithId(*message);
        sink_.handleMessage(message);
    }
    return !messages.empty();
}

void ModesAsciiDemultiplexor::parseSbsLine(const char* line, uint32_t length, MessageList& messages) {
    // Some senders end the line with ';' and more; the fields stop there.
    const void* semicolon = std::memchr(line, ';', length);
    const uint32_t fieldsLength = semicolon ? uint32_t(static_cast<const char*>(semicolon) - line) : length;
    SbsMsg sbs;
    if (!sbs.parse(line, fieldsLength)) {
        return;
    }
    // The line itself, for the "msg" outputs, whole and unchanged.
    ModesMessage& raw = ModesMessage::reuse(slots_[messages.size()]);
    raw.source = &location_;
    raw.parse(FormatCode::Msg, reinterpret_cast<const uint8_t*>(line), length, receiveTime_);
    raw.mlat = sbs.mlat;
    messages.push_back(slots_[messages.size()]);

    uint8_t frames[SbsMsg::kMaxAvrBytes];
    const uint32_t total = sbs.toAvr(frames);
    const uint32_t frameLength = total == 7 ? 7 : 14;
    for (uint32_t offset = 0; offset + frameLength <= total; offset += frameLength) {
        ModesMessage& message = ModesMessage::reuse(slots_[messages.size()]);
        message.source = &location_;
        message.parse(FormatCode::Bin, frames + offset, frameLength, receiveTime_);
        message.synthesised = true;
        messages.push_back(slots_[messages.size()]);
    }
}

void ModesAsciiDemultiplexor::parseAvrLine(const char* line, uint32_t length, MessageList& messages) {
    uint32_t marker = 0;
    if (length >= 2 && line[0] == 'A' && line[1] == 'V') {
        marker = 2;
    }
    if (marker >= length) {
        return;
    }
    FormatCode format;
    switch (line[marker]) {
    case '*':
    case ':':
        format = FormatCode::Avr;
        break;
    case '@':
        format = FormatCode::AvrMlat;
        break;
    default:
        return;
    }
    const char* text = line + marker;
    const uint32_t textLength = length - marker;
    ModesMessage& message = ModesMessage::reuse(slots_[messages.size()]);
    message.source = &location_;
    if (message.parse(format, reinterpret_cast<const uint8_t*>(text), textLength, receiveTime_)) {
        messages.push_back(slots_[messages.size()]);
    } else if (tellsRefusals(LogLevel::Debug) && hasNonHexDigit(text, textLength)) {
        refuse(LogLevel::Debug, " ModesAsciiDemultiplexor incorrect AVR line");
    }
}
