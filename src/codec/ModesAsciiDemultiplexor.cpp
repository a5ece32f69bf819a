#include "codec/ModesAsciiDemultiplexor.h"

#include "codec/MessageSink.h"
#include "codec/ModesMessage.h"
#include "codec/SbsMsg.h"
#include "core/Logger.h"

#include <boost/make_shared.hpp>

#include <cctype>
#include <cstring>

namespace {

// A line shorter than this cannot be a frame; in a text stream it marks
// something that is not text.
constexpr uint32_t kShortestLine = 4;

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
                                                 bool hasId, const std::string& id)
    : sink_(sink), name_(name), location_(location), id_(hasId ? id : std::string()), hasId_(hasId) {}

int ModesAsciiDemultiplexor::process(const uint8_t* bytes, uint32_t count) {
    int lines = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        if (length_ >= kLineCapacity) {
            Logger::log(1, name_ + " ModesAsciiDemultiplexor too big string");
            length_ = 0;
        }
        if (byte == '\r') {
            continue;
        }
        if (byte != '\n') {
            if (byte < 0x20 || byte > 0x7A) {
                length_ = 0;
                return -1;
            }
            line_[length_++] = char(byte);
            continue;
        }
        if (length_ < kShortestLine) {
            length_ = 0;
            return -1;
        }
        handleLine();
        length_ = 0;
        ++lines;
    }
    return lines;
}

void ModesAsciiDemultiplexor::handleLine() {
    MessageList messages;
    parseSbsLine(line_, length_, messages);
    parseAvrLine(line_, length_, messages);
    for (const auto& message : messages) {
        if (hasId_) {
            message->hasId = true;
            message->id = id_;
        }
        sink_.handleMessage(message);
    }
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
    auto raw = boost::make_shared<ModesMessage>();
    raw->source = &location_;
    raw->parse(FormatCode::Msg, reinterpret_cast<const uint8_t*>(line), length);
    raw->mlat = sbs.mlat;
    messages.push_back(std::move(raw));

    uint8_t frames[SbsMsg::kMaxAvrBytes];
    const uint32_t total = sbs.toAvr(frames);
    const uint32_t frameLength = total == 7 ? 7 : 14;
    for (uint32_t offset = 0; offset + frameLength <= total; offset += frameLength) {
        auto message = boost::make_shared<ModesMessage>();
        message->source = &location_;
        message->parse(FormatCode::Bin, frames + offset, frameLength);
        message->synthesised = true;
        messages.push_back(std::move(message));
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
    auto message = boost::make_shared<ModesMessage>();
    message->source = &location_;
    if (message->parse(format, reinterpret_cast<const uint8_t*>(text), textLength)) {
        messages.push_back(std::move(message));
    } else if (Logger::isDebugEnabled() && hasNonHexDigit(text, textLength)) {
        Logger::log(5, name_ + " ModesAsciiDemultiplexor incorrect AVR line");
    }
}
