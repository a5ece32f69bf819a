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
#include <vector>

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
//
// Six readers, two of each kind (text, Beast, SBS binary): the real one hands
// its frames to the sink, the trial one only counts the good frames it finds.
// The Decoder is in one of two states:
//
// - Detecting (`settled_` false). `window_` keeps every byte since detection
//   began. Every trial reader reads the kept bytes it has not read yet
//   (`trialTo_`) and adds what it found to `found_`; the kind ahead is the
//   chosen one (`flow_`, BinaryDetection while none is). Only the chosen real
//   reader hands frames on, reading the kept bytes from where it stopped
//   (`readTo_`), so that when another kind gets ahead, its real reader reads
//   the window from where it stopped (or from the start) and a decision taken
//   on a few bytes of noise costs no frame. Where SBS binary frames are looked
//   for, the real reader of the binary kind not chosen also hands on its good
//   frames once its trial has found one. A receiver's keepalive is a good
//   Beast frame.
// - Settled (`settled_` true). Only the chosen real reader reads, straight
//   from each chunk. `window_` keeps nothing on text; on Beast or SBS it keeps
//   the bytes since the last good frame.
//
// The transitions:
// - settle: detecting, the chosen reader kSettleLead good frames ahead of
//   every other, or the window full with a kind chosen. The other real
//   readers drop what they hold; the window is emptied.
// - slide: detecting, the window full with no kind chosen. Every real reader
//   takes its trial reader's state, and detection goes on with an empty window.
// - reopen: settled, the text reader met binary bytes, or the Beast or SBS
//   reader found no good frame in kDetectionWindow bytes. Detection begins
//   with those bytes in the window, already read by the chosen reader; the
//   others read them from the start.
// - the check timer, every checkPeriod: detection begins anew from an empty
//   window, whatever the state; a reader that had read every byte keeps its
//   partial frame.
class Decoder {
public:
    // The stream is detected anew this often, so that a receiver switched to
    // another output format is followed.
    static constexpr std::chrono::microseconds kCheckPeriod{21600000000};
    // A settled Beast or SBS reader that has found no good frame in this many
    // bytes in a row hands the stream back to detection, with those bytes: a few
    // bytes of noise that looked like a frame must not silence a text feed.
    // Detection keeps at most about this many bytes; when they fill up the
    // chosen kind settles (without one, detection goes on from there).
    static constexpr uint32_t kDetectionWindow = 4096;
    // How many good frames the chosen reader must be ahead of every other one
    // for the stream to settle.
    static constexpr int kSettleLead = 8;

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

    // Answers the number of lines or frames that the chunk completed (with
    // those of earlier chunks that a newly chosen reader has just read again).
    int decode(const uint8_t* bytes, int32_t count);

    // Cancels the check timer and logs the refusals not yet told; the session
    // destroys the Decoder next.
    void stop();

    // The chosen kind; BinaryDetection while none is.
    FlowType flowType() const { return flow_; }
    // Whether only the chosen reader reads.
    bool settled() const { return settled_; }
    ReceiverLocation& location() { return location_; }

private:
    // Where trial readers hand their frames: nowhere.
    class TrialSink : public MessageSink {
    public:
        void handleMessage(const boost::shared_ptr<ModesMessage>& /*message*/) override {}
    };

    // The readers by kind, as indexes.
    enum Kind : int { kText = 0, kBeast = 1, kSbs = 2, kKinds = 3 };
    // How a reader reads: the real one hands on every frame (the hub checks
    // them) or only those that pass their checks; a trial one only counts.
    enum Reading : int { kHandOnAll, kHandOnGood, kTrial };
    static Kind kindOf(FlowType flow);

    int decodeSettled(const uint8_t* bytes, uint32_t count);
    // The detection step: the chosen reader reads on, the trial readers read
    // the bytes they have not read, and the kind ahead is chosen.
    int detect();
    // Runs the real (handing on) reader of `kind` over the kept bytes it has
    // not read; answers its count (-1 for a text chunk refused whole).
    int catchUp(Kind kind, Reading reading = kHandOnAll);
    // The binary readers not chosen that found good frames hand those on.
    int catchUpOtherBinaryKinds();
    void runTrials();
    FlowType decide() const;
    void choose(FlowType flow);
    int lead(Kind kind) const;
    void settle();
    // The kept bytes are full and no kind is chosen: every reader carries on
    // from where its trial reader is, with nothing kept.
    void slide();
    // A settled stream goes back to detection with the bytes kept in `window_`,
    // which the chosen reader has read.
    void reopen();
    void clearWindow();
    // Runs the reader of `kind`, the trial one or the real one; `tell`: it logs
    // what it refuses (no byte's refusal is told twice).
    int process(Kind kind, Reading reading, bool tell, const uint8_t* bytes, uint32_t count);
    void resetReader(Kind kind, bool trial);
    void startCheckTimer();
    void handleCheckTimer(const boost::system::error_code& error);

    OwnedTimer checkTimer_;
    std::chrono::microseconds checkPeriod_;
    MessageSink& sink_;
    WallClock clock_;
    int32_t receiveTime_ = 0;  // of the chunk being decoded, Unix seconds
    std::string name_;
    FlowType previousFlow_ = FlowType::Ascii;  // the kind last told in the log (or found before a re-detection)
    FlowType flow_ = FlowType::Ascii;
    bool settled_ = false;
    bool sbsDetection_ = false;
    // Unsettled: every byte since detection began. Settled on Beast or SBS: the
    // bytes since the last good frame.
    std::vector<uint8_t> window_;
    uint32_t readTo_[kKinds] = {};   // how far into window_ each real reader has read
    uint32_t trialTo_[kKinds] = {};  // how far each trial reader has read
    int found_[kKinds] = {};         // good frames or lines each trial reader found there
    bool textRefused_ = false;       // the text trial reader refused the last bytes it read
    ReceiverLocation location_;
    LogRepeatFilter refusals_;  // one for the connection, outliving its readers
    TrialSink trialSink_;
    ModesAsciiDemultiplexor ascii_;
    ModesBeastDemultiplexor beast_;
    ModesSbsDemultiplexor sbs_;
    ModesAsciiDemultiplexor asciiTrial_;
    ModesBeastDemultiplexor beastTrial_;
    ModesSbsDemultiplexor sbsTrial_;
};
