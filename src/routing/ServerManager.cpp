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

namespace {

// The largest residual a clean all-call reply leaves: the interrogator code
// overlaid on its parity.
constexpr uint32_t kMaxInterrogatorCode = 0x7F;

const SharedBuffer& keepaliveFrame() {
    static const SharedBuffer frame =
        boost::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{0x1A, 0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    return frame;
}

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
    inputs_.insert(input);
}

void ServerManager::addOutput(FormatCode format, const boost::shared_ptr<BaseOutputServer>& output) {
    outputs_.emplace(format, output);
    ++outputCounts_[format];
}

void ServerManager::addTable(AircraftTableStep& table) {
    tables_.push_back(&table);
}

void ServerManager::setStatistics(DecodedMessageStep* statistics, CounterSink* counters) {
    statistics_ = statistics;
    counters_ = counters;
}

void ServerManager::start() {
    for (const auto& entry : outputs_) {
        entry.second->start();
    }
    for (const auto& input : inputs_) {
        input->start();
    }
    running_ = true;
    if (beastKeepalive_) {
        startKeepaliveTimer(keepalivePeriod_);
    }
}

void ServerManager::stop() {
    while (!outputs_.empty()) {
        const auto output = outputs_.begin()->second;
        output->stop();
        outputs_.erase(outputs_.begin());
    }
    outputCounts_.clear();
    while (!inputs_.empty()) {
        const auto input = *inputs_.begin();
        input->stop();
        inputs_.erase(inputs_.begin());
    }
    running_ = false;
    keepaliveTimer_.cancel();
}

void ServerManager::handleMessage(const boost::shared_ptr<ModesMessage>& message) {
    if (message->format == FormatCode::None) {
        return;
    }
    if (isBeastKeepalive(*message)) {
        // A receiver's keepalive is no reply: it goes on to the Beast outputs as it is.
        sendKeepalive();
        return;
    }
    const auto decoded = message->toMessage();
    const boost::shared_ptr<ModesData>& data = freshModesData();
    if (needsFrameChecks(*message)) {
        fillModesDataHeader(decoded, data);
        if (!checkFrame(*decoded, *data)) {
            if (Logger::isDebugEnabled()) {
                Logger::log(LogLevel::Debug, "Wrong message");
            }
            return;
        }
        if (!passesModesFilter(data)) {
            return;
        }
    }
    if (decodeFields(decoded, data)) {
        if (!passesDuplicateFilter(data)) {
            return;
        }
        updateTables(data);
        dumpMessage(message, data);
    } else {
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
    return message.format == FormatCode::Beast && message.length() == 2 && message.signal == 0 &&
           std::all_of(message.frame.begin(), message.frame.end(), isZero) &&
           std::all_of(message.timestamp.begin(), message.timestamp.end(), isZero);
}

const boost::shared_ptr<ModesData>& ServerManager::freshModesData() {
    // Made anew only when the last message's record is still held somewhere.
    if (!modesData_ || modesData_.use_count() != 1) {
        modesData_ = boost::make_shared<ModesData>();
    } else {
        modesData_->clear();
    }
    return modesData_;
}

void ServerManager::fillModesDataHeader(const boost::shared_ptr<Message>& message,
                                        const boost::shared_ptr<ModesData>& data) {
    const uint8_t* frame = message->frame.data();
    const uint32_t length = message->length();
    data->df = frame[0] >> 3;
    if (carriesAddressInClear(data->df)) {
        data->address = (uint32_t(frame[1]) << 16) | (uint32_t(frame[2]) << 8) | frame[3];
        data->crcResidual = int32_t(modesCrcResidual(frame, length));
        data->set(FieldCrcResidual);
    } else {
        // The address is overlaid on the parity.
        data->address = modesCrcResidual(frame, length);
    }
    data->receiveTime = message->receiveTime;
}

bool ServerManager::checkFrame(const Message& message, const ModesData& data) {
    const uint32_t length = message.length();
    switch (data.df) {
    case 0:
    case 4:
    case 5:
        return length == 7;
    case 11:
        // Anything above the interrogator code is a bit error.
        return uint32_t(data.crcResidual) <= kMaxInterrogatorCode;
    case 16:
    case 20:
    case 21:
    case 24:
        return length == 14;
    case 17:
    case 18:
    case 19:
        return length == 14 && data.crcResidual == 0;
    default:
        return false;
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
        counters_->addCounter(CounterSink::kModeAcMessages, 1);
    }
}

bool ServerManager::writeSbsLine(const boost::shared_ptr<ModesData>& data, std::vector<uint8_t>& out) {
    if (!sbsMsgWriter_.write(data, sbsLine_)) {
        return false;
    }
    out.assign(sbsLine_.begin(), sbsLine_.end());
    return true;
}

void ServerManager::countOutputBytes(size_t bytes) {
    if (counters_ != nullptr) {
        counters_->addCounter(CounterSink::kOutputBytes, bytes);
    }
}

void ServerManager::passMessageToOutputs(const boost::shared_ptr<ModesMessage>& message,
                                         const boost::shared_ptr<ModesData>& data) {
    for (const auto& entry : outputCounts_) {
        const FormatCode format = entry.first;
        if (format == FormatCode::Fatsv || entry.second == 0) {
            continue;
        }
        SharedBuffer unknownFormat;
        const size_t index = size_t(format);
        SharedBuffer& buffer = index < encodedBuffers_.size() ? encodedBuffers_[index] : unknownFormat;
        if (!getMessageOfType(message, data, format, buffer)) {
            if (Logger::isDebugEnabled()) {
                Logger::log(LogLevel::Debug,
                            std::string("ServerManager::passMessageToOutputs(): unable to get message of type ") +
                                formatName(format));
            }
            continue;
        }
        const auto range = outputs_.equal_range(format);
        for (auto it = range.first; it != range.second; ++it) {
            countOutputBytes(buffer->size());
            if (message->mlat || !it->second->mlatOnly) {
                it->second->send(buffer);
            }
        }
    }
}

bool ServerManager::getMessageOfType(const boost::shared_ptr<ModesMessage>& message,
                                     const boost::shared_ptr<ModesData>& data, FormatCode format,
                                     SharedBuffer& buffer) {
    // A buffer that every output has let go of (sessions copy what they queue)
    // is written again; one still held somewhere is left to its holder.
    if (!buffer || buffer.use_count() != 1) {
        buffer = boost::make_shared<std::vector<uint8_t>>();
    }
    std::vector<uint8_t>& out = *buffer;
    out.clear();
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
            out.assign(message->frame.begin(), message->frame.end());
            out.push_back('\r');
            out.push_back('\n');
        } else if (!message->synthesised && data->receiveTime != 0) {
            // A frame synthesised from an SBS line reached these outputs as the line itself.
            writeSbsLine(data, out);
        }
        break;
    default:
        break;
    }
    return !out.empty();
}

void ServerManager::dumpMessage(const boost::shared_ptr<ModesMessage>& message,
                                const boost::shared_ptr<ModesData>& data) {
    if (!Logger::isDebugEnabled()) {
        return;
    }
    std::vector<uint8_t> avr;
    message->toAvr(avr);
    std::string line;
    for (uint8_t byte : avr) {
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
    const auto range = outputs_.equal_range(FormatCode::Fatsv);
    for (auto it = range.first; it != range.second; ++it) {
        auto buffer = boost::make_shared<std::vector<uint8_t>>(line.begin(), line.end());
        countOutputBytes(buffer->size());
        it->second->send(buffer);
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
        logError("unable to set BEAST keepalive timer - no keepalive");
    }
}

void ServerManager::handleKeepaliveTimer() {
    sendKeepalive();
    startKeepaliveTimer(keepalivePeriod_);
}

void ServerManager::sendKeepalive() {
    // Every Beast output, mlat-only ones included.
    const SharedBuffer& frame = keepaliveFrame();
    const auto range = outputs_.equal_range(FormatCode::Beast);
    for (auto it = range.first; it != range.second; ++it) {
        countOutputBytes(frame->size());
        it->second->send(frame);
    }
}
