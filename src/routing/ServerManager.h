#pragma once

#include "core/FormatCode.h"
#include "codec/MessageSink.h"
#include "routing/RecycledBuffer.h"
#include "routing/SharedBuffer.h"

#include "core/OwnedTimer.h"

#include <boost/asio/io_context.hpp>
#include <boost/shared_ptr.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class AircraftTableStep;
class BaseInputServer;
class BaseOutputServer;
class CounterSink;
class DecodedMessageStep;
class DuplicateFilter;
class ModesData;
class ModesDecoder;
class ModesFilter;
class ModesMessage;
class SbsMsgWriter;
struct Message;

// The message hub: owns every connector, and runs the whole road of every
// frame a decoder completes: the checks, the filters, decoding, the tables and
// statistics, and the fan-out, which encodes the frame once per output format
// in use and hands the same bytes to every output of that format.
//
// It is given its parts when built and calls nothing else: the parts that
// every configuration has by reference, the optional ones (the tables, the
// statistics) as they are added, each through the small interface of its step.
class ServerManager : public MessageSink {
public:
    using Outputs = std::multimap<FormatCode, boost::shared_ptr<BaseOutputServer>>;

    static constexpr std::chrono::microseconds kKeepalivePeriod{5000000};

    ServerManager(boost::asio::io_context& ioContext, ModesFilter& modesFilter, ModesDecoder& modesDecoder,
                  DuplicateFilter& duplicateFilter, SbsMsgWriter& sbsMsgWriter,
                  std::chrono::microseconds keepalivePeriod = kKeepalivePeriod);
    ~ServerManager() override;

    ServerManager(const ServerManager&) = delete;
    ServerManager& operator=(const ServerManager&) = delete;

    void addInput(const boost::shared_ptr<BaseInputServer>& input);
    void addOutput(FormatCode format, const boost::shared_ptr<BaseOutputServer>& output);
    // A table on the road, after those added before it.
    void addTable(AircraftTableStep& table);
    // The statistics: both, or neither (the default).
    void setStatistics(DecodedMessageStep* statistics, CounterSink* counters);
    // Sends the Beast keepalive while running (the `keep` switch); read at start.
    void setBeastKeepalive(bool on) { beastKeepalive_ = on; }

    const std::set<boost::shared_ptr<BaseInputServer>>& inputs() const { return inputs_; }
    // Every output under its format: ascending by format, in registration
    // order within a format.
    Outputs outputs() const;
    // The number of outputs of each format that has any.
    std::map<FormatCode, int32_t> outputCounts() const;

    // Outputs first, then inputs; then the Beast keepalive when asked for.
    void start();
    // Outputs first, then inputs; every connector is dropped.
    void stop();

    // Between these, what the messages of one input read bring every TCP
    // output is gathered per format and handed on once, at endRead: one
    // buffer per output instead of one per message and consumer. A message
    // outside a read is a read of its own, dated by the SBS writer's clock.
    void beginRead(std::chrono::system_clock::time_point now) override;
    void handleMessage(const boost::shared_ptr<ModesMessage>& message) override;
    void endRead() override;
    void passMessageToOutputs(const boost::shared_ptr<ModesMessage>& message, const boost::shared_ptr<ModesData>& data);
    // Appends the message's encoding in the format to `out`; false when the
    // format has none for it.
    bool getMessageOfType(const boost::shared_ptr<ModesMessage>& message, const boost::shared_ptr<ModesData>& data,
                          FormatCode format, std::vector<uint8_t>& out);
    void fillModesDataHeader(const boost::shared_ptr<Message>& message, const boost::shared_ptr<ModesData>& data);
    void dumpMessage(const boost::shared_ptr<ModesMessage>& message, const boost::shared_ptr<ModesData>& data);

    // One FATSV line, copied for every "fatsv" output.
    void sendToFatsvOutputs(const std::string& line);

    void startKeepaliveTimer(std::chrono::microseconds duration);

private:
    void handleKeepaliveTimer();
    static bool needsFrameChecks(const ModesMessage& message);
    static bool isBeastKeepalive(const ModesMessage& message);
    static bool checkFrame(const Message& message, const ModesData& data);

    void prefetchAircraft(uint32_t address);
    bool passesModesFilter(const boost::shared_ptr<ModesData>& data);
    bool decodeFields(const boost::shared_ptr<Message>& message, const boost::shared_ptr<ModesData>& data);
    bool passesDuplicateFilter(const boost::shared_ptr<ModesData>& data);
    void updateTables(const boost::shared_ptr<ModesData>& data);
    void updateStatistics(const boost::shared_ptr<Message>& message, const boost::shared_ptr<ModesData>& data);
    // The message just encoded at `from` in the format's batch to the outputs
    // that take each message on its own, and into the mlat-only batch.
    void batchEncoded(bool mlat, FormatCode format, size_t from);
    void countOutputBytes(size_t bytes);
    void sendKeepalive();

    const boost::shared_ptr<ModesData>& freshModesData();
    const boost::shared_ptr<Message>& freshMessage(const ModesMessage& message);

    OwnedTimer keepaliveTimer_;
    std::set<boost::shared_ptr<BaseInputServer>> inputs_;
    ModesFilter& modesFilter_;
    ModesDecoder& modesDecoder_;
    DuplicateFilter& duplicateFilter_;
    SbsMsgWriter& sbsMsgWriter_;
    std::vector<AircraftTableStep*> tables_;
    DecodedMessageStep* statistics_ = nullptr;
    CounterSink* counters_ = nullptr;
    bool beastKeepalive_ = false;
    bool running_ = false;
    std::chrono::microseconds keepalivePeriod_;
    // The records of the message on its road, reused for the next message
    // once nobody holds them any more: no allocation per message.
    boost::shared_ptr<ModesData> modesData_;
    boost::shared_ptr<Message> decoded_;
    // What one input read brings the outputs that take it at once: every
    // message, and the multilateration results alone for mlat-only outputs.
    struct Batch {
        RecycledBuffer all;
        RecycledBuffer mlat;
    };
    // All that the road keeps for one output format: the outputs are held
    // here and nowhere else.
    struct FormatRoute {
        std::vector<boost::shared_ptr<BaseOutputServer>> outputs;  // in registration order
        // Every output takes whole batches and none is mlat-only; kept as
        // outputs are added.
        bool wholeBatchesOnly = false;
        Batch batch;
    };
    FormatRoute& route(FormatCode format) { return formats_[size_t(format)]; }
    std::array<FormatRoute, kFormatCodeCount> formats_;
    // The formats that have outputs, "fatsv" aside, ascending.
    std::vector<FormatCode> messageFormats_;
    bool inRead_ = false;
    std::chrono::system_clock::time_point readTime_;
};
