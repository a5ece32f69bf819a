#pragma once

#include "codec/ModesMessage.h"
#include "core/LogRepeatFilter.h"
#include "core/Logger.h"

#include <string>

class MessageSink;
class ReceiverLocation;

// What the demultiplexors of one input share: where their messages go, the
// input's name, location and receiver id, and where their refusals are logged.
// `Partial` holds a reader's partial line or frame; the reader takes over that
// of another reader of the same stream with followState.
template <class Partial>
class ModesDemultiplexor : protected Partial {
public:
    // Where refusals are logged from now on; nowhere with nullptr.
    void setRefusals(LogRepeatFilter* refusals) { refusals_ = refusals; }

    // Takes over the partial line or frame of `other`, which has read the same stream.
    void followState(const ModesDemultiplexor& other) { static_cast<Partial&>(*this) = other; }

protected:
    // `refusals` logs what is refused, for the whole connection; a reader
    // without one logs nothing.
    ModesDemultiplexor(MessageSink& sink, const std::string& name, ReceiverLocation& location, bool hasId,
                       const std::string& id, LogRepeatFilter* refusals)
        : sink_(sink),
          name_(name),
          location_(location),
          id_(hasId ? id : std::string()),
          hasId_(hasId),
          refusals_(refusals) {}

    // Whether a refusal at `level` is logged: a debug line is built only when
    // debug lines are written.
    bool tellsRefusals(LogLevel level) const {
        return refusals_ && (level != LogLevel::Debug || Logger::isDebugEnabled());
    }

    // Logs the input's name followed by `what`.
    void refuse(LogLevel level, const char* what) {
        if (tellsRefusals(level)) {
            refusals_->log(level, name_ + what);
        }
    }

    // Tags the message with the input's receiver id, when it has one.
    void tagWithId(ModesMessage& message) const {
        if (hasId_) {
            message.hasId = true;
            message.id = id_;
        }
    }

    MessageSink& sink_;
    std::string name_;
    ReceiverLocation& location_;

private:
    std::string id_;
    bool hasId_;
    LogRepeatFilter* refusals_;
};
