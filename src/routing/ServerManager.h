#pragma once

#include "core/FormatCode.h"
#include "codec/MessageSink.h"
#include "routing/SharedBuffer.h"

#include <boost/asio/steady_timer.hpp>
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

class Application;
class BaseInputServer;
class BaseOutputServer;
class ModesData;
class ModesMessage;
struct Message;

// The message hub: owns every connector, and runs the whole road of every
// frame a decoder completes: the checks, the filters, decoding, the tables and
// statistics, and the fan-out, which encodes the frame once per output format
// in use and hands the same bytes to every output of that format.
class ServerManager : public MessageSink {
public:
    static constexpr std::chrono::microseconds kKeepalivePeriod{5000000};

    explicit ServerManager(Application& application, std::chrono::microseconds keepalivePeriod = kKeepalivePeriod);
    ~ServerManager() override;

    ServerManager(const ServerManager&) = delete;
    ServerManager& operator=(const ServerManager&) = delete;

    void addInput(const boost::shared_ptr<BaseInputServer>& input);
    void addOutput(FormatCode format, const boost::shared_ptr<BaseOutputServer>& output);

    // Outputs first, then inputs; then the Beast keepalive when asked for.
    void start();
    // Outputs first, then inputs; every connector is dropped.
    void stop();

    void handleMessage(const boost::shared_ptr<ModesMessage>& message) override;
    void passMessageToOutputs(const boost::shared_ptr<ModesMessage>& message, const boost::shared_ptr<ModesData>& data);
    bool getMessageOfType(const boost::shared_ptr<ModesMessage>& message, const boost::shared_ptr<ModesData>& data,
                          FormatCode format, SharedBuffer& buffer);
    void fillModesDataHeader(const boost::shared_ptr<Message>& message, const boost::shared_ptr<ModesData>& data);
    void dumpMessage(const boost::shared_ptr<ModesMessage>& message, const boost::shared_ptr<ModesData>& data);

    // One FATSV line, copied for every "fatsv" output.
    void sendToFatsvOutputs(const std::string& line);

    void startKeepaliveTimer(std::chrono::microseconds duration);
    void handleKeepaliveTimer();

    boost::asio::steady_timer keepaliveTimer;
    std::set<boost::shared_ptr<BaseInputServer>> inputs;
    // Ascending by format, in registration order within a format.
    std::multimap<FormatCode, boost::shared_ptr<BaseOutputServer>> outputs;
    std::map<FormatCode, int32_t> outputCounts;
    Application* application;
    bool running = false;

private:
    static bool needsFrameChecks(const ModesMessage& message);
    static bool isBeastKeepalive(const ModesMessage& message);
    static bool checkFrame(const Message& message, const ModesData& data);

    bool passesModesFilter(const boost::shared_ptr<ModesData>& data);
    bool decodeFields(const boost::shared_ptr<Message>& message, const boost::shared_ptr<ModesData>& data);
    bool passesDuplicateFilter(const boost::shared_ptr<ModesData>& data);
    void updateTables(const boost::shared_ptr<ModesData>& data);
    void updateStatistics(const boost::shared_ptr<Message>& message, const boost::shared_ptr<ModesData>& data);
    bool writeSbsLine(const boost::shared_ptr<ModesData>& data, std::vector<uint8_t>& out);
    void countOutputBytes(size_t bytes);
    void sendKeepalive();

    const boost::shared_ptr<ModesData>& freshModesData();

    std::chrono::microseconds keepalivePeriod_;
    // The records of the message on its road, reused for the next message
    // once nobody holds them any more: no allocation per message.
    boost::shared_ptr<ModesData> modesData_;
    std::array<SharedBuffer, FormatFatsv + 1> encodedBuffers_;
    std::string sbsLine_;
    // Held only here: a keepalive completion that finds it gone touches nothing.
    std::shared_ptr<bool> alive_;
};
