/*
 * Routes each message a decoder completes. handleMessage runs the frame checks, the ModesFilter,
 * field decoding, the duplicate filter, the aircraft tables and the statistics, then encodes the
 * message once per output format into that format's batch. Messages are expected between beginRead
 * and endRead, and a message outside that pair is wrapped in a read of its own. endRead hands
 * every batched output the shared buffer it needs and recycles the buffers. batchEncoded sends to
 * outputs that take single messages at once and copies multilateration results into the mlat-only
 * batch. While running, a Beast keepalive also goes out on a timer.
 */
#include "routing/ServerManager.h"

#include "codec/Crc.h"
#include "codec/Message.h"
#include "codec/ModesData.h"
#include "codec/ModesDecoder.h"
#include "codec/ModesMessage.h"
#include "codec/SbsMsgWriter.h"
#include "core/Logger.h"
#include "routing/AircraftTableStep.h"
#include "routing/BaseInputServer.h"
#include "routing/BaseOutputServer.h"
#include "routing/CounterSink.h"
#include "routing/DecodedMessageStep.h"
#include "routing/DuplicateFilter.h"
#include "routing/ModesFilter.h"

#include <boost/make_shared.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

// Built once, on first use, and shared by every keepalive send, whether it comes from the timer or
// is passed through from a receiver.
const SharedBuffer& keepaliveFrame() {
    static const SharedBuffer frame =
        boost::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{0x1A, 0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    return frame;
}

// These formats carry the address in bytes 1 to 3 of the frame; every other format overlays it on
// the parity.
bool carriesAddressInClear(int32_t downlinkFormat) {
    return downlinkFormat == 11 || downlinkFormat == 17 || downlinkFormat == 18 || downlinkFormat == 19;
}

}  // namespace

ServerManager::ServerManager(boost::asio::io_context& ioContext, ModesFilter& modesFilter, ModesDecoder& modesDecoder,
                             DuplicateFilter& duplicateFilter, SbsMsgWriter& sbsMsgWriter,
                             std::chrono::microseconds keepalivePeriod)
    : keepaliveTimer_(ioContext),
      modesFilter_(modesFilter),
      modesDecoder_(modesDecoder),
      duplicateFilter_(duplicateFilter),
      sbsMsgWriter_(sbsMsgWriter),
      keepalivePeriod_(keepalivePeriod) {}

ServerManager::~ServerManager() = default;

void ServerManager::addInput(const boost::shared_ptr<BaseInputServer>& input) {
    // A set of shared pointers, so adding the same input twice keeps one entry.
    inputs_.insert(input);
}

void ServerManager::addOutput(FormatCode format, const boost::shared_ptr<BaseOutputServer>& output) {
    // Checked before route indexes formats_, which has exactly kFormatCodeCount slots.
    if (size_t(format) >= kFormatCodeCount) {
        throw std::invalid_argument(std::string("no output format ") + std::to_string(uint32_t(format)));
    }
    // Inserted at the upper bound only when absent, so messageFormats_ stays ascending and free of
    // duplicates. Fatsv stays out because its lines go through sendToFatsvOutputs, not through
    // per-message encoding.
    if (format != FormatCode::Fatsv &&
        std::find(messageFormats_.begin(), messageFormats_.end(), format) == messageFormats_.end()) {
        messageFormats_.insert(std::upper_bound(messageFormats_.begin(), messageFormats_.end(), format), format);
    }
    FormatRoute& road = route(format);
    road.outputs.push_back(output);
    // Recomputed over all outputs on each addition: a single output that sends messages singly or
    // is mlat-only turns off batchEncoded's fast path for the whole format.
    road.wholeBatchesOnly = std::all_of(
        road.outputs.begin(), road.outputs.end(),
        [](const boost::shared_ptr<BaseOutputServer>& each) { return each->takesBatches() && !each->mlatOnly; });
}

ServerManager::Outputs ServerManager::outputs() const {
    Outputs all;
    // Ascending format indexes, each inserted with an end hint, keep every insertion cheap. Equal
    // keys land after the ones already there, so registration order holds within a format.
    for (size_t index = 0; index < kFormatCodeCount; ++index) {
        for (const auto& output : formats_[index].outputs) {
            all.emplace_hint(all.end(), FormatCode(index), output);
        }
    }
    return all;
}

std::map<FormatCode, int32_t> ServerManager::outputCounts() const {
    std::map<FormatCode, int32_t> counts;
    for (size_t index = 0; index < kFormatCodeCount; ++index) {
        if (!formats_[index].outputs.empty()) counts[FormatCode(index)] = int32_t(formats_[index].outputs.size());
    }
    return counts;
}

void ServerManager::addTable(AircraftTableStep& table) {
    tables_.push_back(&table);
}

void ServerManager::setStatistics(DecodedMessageStep* statistics, CounterSink* counters) {
    statistics_ = statistics;
    counters_ = counters;
}

void ServerManager::start() {
    for (const FormatRoute& road : formats_) {
        for (const auto& output : road.outputs) {
            output->start();
        }
    }
    for (const auto& input : inputs_) {
        input->start();
    }
    // Set before arming, because startKeepaliveTimer does nothing while running_ is false.
    running_ = true;
    if (beastKeepalive_) {
        startKeepaliveTimer(keepalivePeriod_);
    }
}

void ServerManager::stop() {
    // Cleared first, so that a message handled from here on is encoded for no format.
    messageFormats_.clear();
    for (FormatRoute& road : formats_) {
        for (const auto& output : road.outputs) {
            output->stop();
        }
        road.outputs.clear();
        road.wholeBatchesOnly = false;
    }
    while (!inputs_.empty()) {
        // The local copy keeps the input alive while its stop runs; the set drops its reference
        // only afterwards.
        const auto input = *inputs_.begin();
        input->stop();
        inputs_.erase(inputs_.begin());
    }
    running_ = false;
    // running_ is already false, so if the wait's handler still runs, startKeepaliveTimer will not
    // arm another wait.
    keepaliveTimer_.cancel();
}

void ServerManager::beginRead(std::chrono::system_clock::time_point now) {
    inRead_ = true;
    // The single clock reading that dates every SBS line written during this read.
    readTime_ = now;
}

void ServerManager::endRead() {
    inRead_ = false;
    for (FormatCode format : messageFormats_) {
        FormatRoute& road = route(format);
        Batch& batch = road.batch;
        // When nothing was encoded for this format during the read, there is nothing to send and
        // nothing to recycle.
        if (batch.all.empty() && batch.mlat.empty()) {
            continue;
        }
        for (const auto& each : road.outputs) {
            BaseOutputServer& output = *each;
            // Outputs that do not take batches already got each message in batchEncoded, so the
            // test below skips them. An output's batch that stayed empty (for example, the mlat
            // batch in a read with no mlat results) is not sent.
            const RecycledBuffer& buffer = output.mlatOnly ? batch.mlat : batch.all;
            if (output.takesBatches() && !buffer.empty()) {
                output.send(buffer.shared());
            }
        }
        // A session may still be writing from them: the next read fills others.
        batch.all.fresh();
        batch.mlat.fresh();
    }
}

void ServerManager::handleMessage(const boost::shared_ptr<ModesMessage>& message) {
    if (!inRead_) {
        beginRead(sbsMsgWriter_.now());
        // Qualified so that the call is not dispatched virtually. It finds inRead_ set and takes
        // the normal road, and the endRead after it flushes the batches at once.
        ServerManager::handleMessage(message);
        endRead();
        return;
    }
    // Such messages go nowhere: not to statistics, not to any output.
    if (message->format == FormatCode::None) {
        return;
    }
    if (isBeastKeepalive(*message)) {
        // A receiver's keepalive is no reply: it goes on to the Beast outputs as it is.
        sendKeepalive();
        return;
    }
    // Both are member records reused across messages, refreshed here before any step reads them.
    const boost::shared_ptr<Message>& decoded = freshMessage(*message);
    const boost::shared_ptr<ModesData>& data = freshModesData();
    if (needsFrameChecks(*message)) {
        fillModesDataHeader(decoded, data);
        if (!checkFrame(*decoded, *data)) {
            if (Logger::isDebugEnabled()) {
                Logger::log(LogLevel::Debug, "Wrong message");
            }
            return;
        }
        // Placed after the parity check, so that only frames that passed get their table entries
        // fetched, and before the filter, which is the first lookup.
        prefetchAircraft(data->address);
        if (!passesModesFilter(data)) {
            return;
        }
    }
    if (decodeFields(decoded, data)) {
        // A duplicate is dropped after decoding but before the tables, the statistics and the
        // outputs.
        if (!passesDuplicateFilter(data)) {
            return;
        }
        updateTables(data);
        dumpMessage(message, data);
    } else {
        // Zero marks the message as undecoded: updateStatistics then skips the statistics step,
        // and getMessageOfType writes no SBS line for it.
        data->receiveTime = 0;
    }
    updateStatistics(decoded, data);
    passMessageToOutputs(message, data);
}

bool ServerManager::needsFrameChecks(const ModesMessage& message) {
    // SBS text lines and Mode A/C replies carry no parity to check.
    return message.format != FormatCode::Msg && message.length() >= 7;
}

bool ServerManager::isBeastKeepalive(const ModesMessage& message) {
    const auto isZero = [](uint8_t byte) { return byte == 0; };
    // Only a frame whose every byte is zero, including the timestamp, with zero signal counts; any
    // nonzero byte makes it an ordinary two-byte reply.
    return message.format == FormatCode::Beast && message.length() == 2 && message.signal == 0 &&
           std::all_of(message.frame.begin(), message.frame.end(), isZero) &&
           std::all_of(message.timestamp.begin(), message.timestamp.end(), isZero);
}

const boost::shared_ptr<Message>& ServerManager::freshMessage(const ModesMessage& message) {
    // Made anew only when the last message's copy is still held somewhere.
    if (!decoded_ || decoded_.use_count() != 1) {
        // Whoever still holds the previous record keeps it unchanged, because this message goes
        // into a new one.
        decoded_ = boost::make_shared<Message>();
    }
    message.toMessage(*decoded_);
    return decoded_;
}

const boost::shared_ptr<ModesData>& ServerManager::freshModesData() {
    // Made anew only when the last message's record is still held somewhere.
    if (!modesData_ || modesData_.use_count() != 1) {
        modesData_ = boost::make_shared<ModesData>();
    } else {
        modesData_->clearHeader();
    }
    return modesData_;
}

void ServerManager::fillModesDataHeader(const boost::shared_ptr<Message>& message,
                                        const boost::shared_ptr<ModesData>& data) {
    const uint8_t* frame = message->frame.data();
    // The DF is the top five bits of the first byte: 0x8D is 141, and 141 >> 3 gives 17.
    data->df = frame[0] >> 3;
    if (carriesAddressInClear(data->df)) {
        // Big-endian over bytes 1 to 3: 0x4B, 0x1A, 0x2C give address 0x4B1A2C.
        data->address = (uint32_t(frame[1]) << 16) | (uint32_t(frame[2]) << 8) | frame[3];
        data->crcResidual = int32_t(message->crcResidual());
        // Only for these formats is the residual stored and flagged as a field, since for the
        // others it is the address itself.
        data->set(FieldCrcResidual);
    } else {
        // The address is overlaid on the parity.
        data->address = message->crcResidual();
    }
    data->receiveTime = message->receiveTime;
}

bool ServerManager::checkFrame(const Message& message, const ModesData& data) {
    // The residual is there for the formats whose parity can be checked.
    return modesFrameAcceptable(uint32_t(data.df), message.length(), uint32_t(data.crcResidual));
}

void ServerManager::prefetchAircraft(uint32_t address) {
    // Every step below looks the aircraft up in a table of its own, each a
    // likely cache miss at thousands of aircraft: asked for all at once, they
    // arrive together instead of one after another.
    modesFilter_.prefetch(address);
    modesDecoder_.prefetch(address);
    for (AircraftTableStep* table : tables_) {
        table->prefetch(address);
    }
    if (statistics_ != nullptr) {
        statistics_->prefetch(address);
    }
}

bool ServerManager::passesModesFilter(const boost::shared_ptr<ModesData>& data) {
    return modesFilter_.check(*data);
}

bool ServerManager::decodeFields(const boost::shared_ptr<Message>& message, const boost::shared_ptr<ModesData>& data) {
    return modesDecoder_.decode(message, data);
}

bool ServerManager::passesDuplicateFilter(const boost::shared_ptr<ModesData>& data) {
    return duplicateFilter_.check(*data);
}

void ServerManager::updateTables(const boost::shared_ptr<ModesData>& data) {
    for (AircraftTableStep* table : tables_) {
        table->update(data);
    }
}

void ServerManager::updateStatistics(const boost::shared_ptr<Message>& message,
                                     const boost::shared_ptr<ModesData>& data) {
    if (data->receiveTime != 0) {
        if (statistics_ != nullptr) {
            statistics_->handleMessage(message, data);
        }
    } else if (message->length() == 2 && counters_ != nullptr) {
        // Undecoded two-byte messages are Mode A/C replies, counted here only as a number.
        counters_->addCounter(CounterSink::kModeAcMessages, 1);
    }
}

void ServerManager::countOutputBytes(size_t bytes) {
    if (counters_ != nullptr) {
        counters_->addCounter(CounterSink::kOutputBytes, bytes);
    }
}

void ServerManager::passMessageToOutputs(const boost::shared_ptr<ModesMessage>& message,
                                         const boost::shared_ptr<ModesData>& data) {
    for (FormatCode format : messageFormats_) {
        // filling creates the buffer if this is the first message of the read, and from marks
        // where this message begins, so batchEncoded can copy just its bytes.
        std::vector<uint8_t>& batch = route(format).batch.all.filling();
        const size_t from = batch.size();
        if (getMessageOfType(message, data, format, batch)) {
            batchEncoded(message->mlat, format, from);
        } else if (Logger::isDebugEnabled()) {
            Logger::log(LogLevel::Debug,
                        std::string("ServerManager::passMessageToOutputs(): unable to get message of type ") +
                            formatName(format));
        }
    }
}

void ServerManager::batchEncoded(bool mlat, FormatCode format, size_t from) {
    FormatRoute& road = route(format);
    Batch& batch = road.batch;
    const std::vector<uint8_t>& all = *batch.all.shared();
    // The length of this message's encoding alone.
    const size_t size = all.size() - from;
    if (road.wholeBatchesOnly) {
        // The usual case: the batch is all there is to fill.
        countOutputBytes(size * road.outputs.size());
        return;
    }
    SharedBuffer single;  // this message alone, for the outputs that take each on its own
    bool inMlatBatch = false;
    for (const auto& each : road.outputs) {
        countOutputBytes(size);
        BaseOutputServer& output = *each;
        // A message that is not a multilateration result skips mlat-only outputs.
        if (!mlat && output.mlatOnly) {
            continue;
        }
        if (!output.takesBatches()) {
            // Copied at most once per message and shared by every output that sends messages
            // singly.
            if (!single) {
                single = boost::make_shared<std::vector<uint8_t>>(all.begin() + long(from), all.end());
            }
            output.send(single);
        } else if (output.mlatOnly && !inMlatBatch) {
            std::vector<uint8_t>& mlatBatch = batch.mlat.filling();
            mlatBatch.insert(mlatBatch.end(), all.begin() + long(from), all.end());
            inMlatBatch = true;
        }
    }
}

bool ServerManager::getMessageOfType(const boost::shared_ptr<ModesMessage>& message,
                                     const boost::shared_ptr<ModesData>& data, FormatCode format,
                                     std::vector<uint8_t>& out) {
    const size_t from = out.size();
    switch (format) {
    case FormatCode::Beast:
        message->toBeast(out);
        break;
    case FormatCode::Sbs10001:
    case FormatCode::Sbs30006:
        message->toSbsBinary(out);
        break;
    case FormatCode::Avr:
        message->toAvr(out);
        break;
    case FormatCode::AvrMlat:
        message->toAvrMlat(out);
        break;
    case FormatCode::Msg:
        if (message->format == FormatCode::Msg) {
            // An SBS line is passed on as it came, with a CR LF ending.
            out.insert(out.end(), message->frame.begin(), message->frame.end());
            out.push_back('\r');
            out.push_back('\n');
        } else if (!message->synthesised && data->receiveTime != 0) {
            // A frame synthesised from an SBS line reached these outputs as
            // the line itself. Dated by the one clock reading of the read.
            sbsMsgWriter_.append(data, out, readTime_);
        }
        break;
    default:
        break;
    }
    // True only when bytes were appended. A format with no case here, or an SBS output with
    // nothing to write, reports false.
    return out.size() > from;
}

void ServerManager::dumpMessage(const boost::shared_ptr<ModesMessage>& message,
                                const boost::shared_ptr<ModesData>& data) {
    // Kept out of the normal path, so that the AVR encoding and the dump cost nothing unless debug
    // logging is on.
    if (!Logger::isDebugEnabled()) {
        return;
    }
    std::vector<uint8_t> avr;
    message->toAvr(avr);
    std::string line;
    for (uint8_t byte : avr) {
        // The AVR encoding's line ending is dropped so that it logs as one line.
        if (byte != '\r' && byte != '\n') {
            line += char(byte);
        }
    }
    Logger::log(LogLevel::Debug, line);
    std::string dump;
    data->dump(dump);
    Logger::log(LogLevel::Debug, dump);
}

void ServerManager::sendToFatsvOutputs(const std::string& line) {
    for (const auto& output : route(FormatCode::Fatsv).outputs) {
        // Each output gets a buffer of its own.
        auto buffer = boost::make_shared<std::vector<uint8_t>>(line.begin(), line.end());
        countOutputBytes(buffer->size());
        output->send(buffer);
    }
}

void ServerManager::startKeepaliveTimer(std::chrono::microseconds duration) {
    if (!running_) {
        return;
    }
    try {
        // A failed wait sends and re-arms as an expired one does: the keepalive
        // must not end for the run because of one wait.
        keepaliveTimer_.wait(duration, [this](const boost::system::error_code&) { handleKeepaliveTimer(); });
    } catch (const boost::system::system_error&) {
        // After a throw, no wait is armed, so the keepalive stops until the next start.
        logError("unable to set BEAST keepalive timer - no keepalive");
    }
}

void ServerManager::handleKeepaliveTimer() {
    sendKeepalive();
    // Re-armed after every send, always with the configured period.
    startKeepaliveTimer(keepalivePeriod_);
}

void ServerManager::sendKeepalive() {
    // Every Beast output, mlat-only ones included; within a read, in its place
    // among the read's messages.
    const SharedBuffer& frame = keepaliveFrame();
    FormatRoute& beast = route(FormatCode::Beast);
    Batch& batch = beast.batch;
    bool inAll = false;
    bool inMlat = false;
    for (const auto& each : beast.outputs) {
        countOutputBytes(frame->size());
        BaseOutputServer& output = *each;
        // Outside a read, or for an output that sends messages singly, the frame goes out at once;
        // batched outputs get it appended to the current batch instead.
        if (!inRead_ || !output.takesBatches()) {
            output.send(frame);
            continue;
        }
        // These flags put the frame into each batch only once, however many outputs share that
        // batch. The mlat batch takes it too, even though that batch otherwise holds only mlat
        // results.
        bool& done = output.mlatOnly ? inMlat : inAll;
        if (!done) {
            std::vector<uint8_t>& buffer = (output.mlatOnly ? batch.mlat : batch.all).filling();
            buffer.insert(buffer.end(), frame->begin(), frame->end());
            done = true;
        }
    }
}
