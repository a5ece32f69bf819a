#include "app/Application.h"

#include "codec/ModesDecoder.h"
#include "codec/SbsMsgWriter.h"
#include "core/ProgramConfig.h"
#include "routing/DuplicateFilter.h"
#include "routing/FatsvTable.h"
#include "routing/GlobesTable.h"
#include "routing/InputSerial.h"
#include "routing/InputUdpListen.h"
#include "routing/ModesFilter.h"
#include "routing/ServerManager.h"
#include "routing/TcpInputConnect.h"
#include "routing/TcpInputListen.h"
#include "routing/TcpOutputConnect.h"
#include "routing/TcpOutputListen.h"
#include "routing/TcpOutputListenSbs.h"
#include "routing/UdpOutputConnect.h"
#include "web/GlobesServer.h"

#include <boost/make_shared.hpp>

#include <csignal>

Application::Application()
    : ioContextPtr(boost::make_shared<boost::asio::io_context>()),
      config(std::make_unique<ProgramConfig>()) {
    modesFilter = std::make_unique<ModesFilter>(*ioContextPtr);
    duplicateFilter = std::make_unique<DuplicateFilter>();
    modesDecoder = std::make_unique<ModesDecoder>();
    sbsMsgWriter = std::make_unique<SbsMsgWriter>();
    serverManager = std::make_unique<ServerManager>(*this);
    signals = std::make_unique<boost::asio::signal_set>(*ioContextPtr);
    signals->add(SIGINT);
    signals->add(SIGTERM);
}

Application::~Application() {
    signals.reset();
    serverManager.reset();
    fatsvTable.reset();
    globesServer.reset();
    globesTable.reset();
    sbsMsgWriter.reset();
    modesFilter.reset();
    duplicateFilter.reset();
    modesDecoder.reset();
    config.reset();
    ioContextPtr.reset();
}

void Application::initConnectors() {
    if (config->globesPort != 0) {
        globesTable = std::make_unique<GlobesTable>();
        globesServer = std::make_unique<GlobesServer>(*globesTable, config->globesPort, config->globesTableName,
                                                      config->globesStationId);
    }
    for (const ConnectorConfig& connector : config->connectors) {
        if (connector.direction == DirectionInput) {
            addInputConnector(connector);
        } else if (connector.direction == DirectionOutput) {
            addOutputConnector(connector);
        }
    }
}

void Application::addInputConnector(const ConnectorConfig& connector) {
    boost::shared_ptr<BaseInputServer> input;
    switch (connector.kind) {
    case KindTcpServer: {
        auto server = boost::make_shared<TcpInputListen>(*this);
        server->port = connector.port;
        input = server;
        break;
    }
    case KindTcpClient: {
        auto client = boost::make_shared<TcpInputConnect>(*this);
        client->host = connector.host;
        client->port = connector.port;
        input = client;
        break;
    }
    case KindSerial: {
        auto serial = boost::make_shared<InputSerial>(*this);
        serial->device = connector.serialDevice;
        serial->baudRate = connector.baudRate;
        const bool knownFlow =
            connector.flowControl == InputSerial::FlowSoftware || connector.flowControl == InputSerial::FlowHardware;
        serial->flowControl = knownFlow ? connector.flowControl : uint32_t(InputSerial::FlowNone);
        input = serial;
        break;
    }
    case KindUdpServer: {
        auto server = boost::make_shared<InputUdpListen>(*this);
        server->port = connector.port;
        input = server;
        break;
    }
    default:
        return;
    }
    input->name = connector.name;
    if (connector.hasId) {
        input->id = connector.id;
        input->hasId = true;
    }
    serverManager->addInput(input);
}

void Application::addOutputConnector(const ConnectorConfig& connector) {
    const FormatCode format = FormatCode(connector.format);
    boost::shared_ptr<BaseOutputServer> output;
    switch (connector.kind) {
    case KindTcpServer: {
        auto server = format == FormatSbs10001 ? boost::make_shared<TcpOutputListenSbs>(*this)
                                               : boost::make_shared<TcpOutputListen>(*this);
        if (format == FormatFatsv && !fatsvTable) {
            // One table serves every "fatsv" output server.
            fatsvTable = std::make_unique<FatsvTable>(
                *ioContextPtr, [this](const std::string& line) { serverManager->sendToFatsvOutputs(line); });
        }
        server->port = connector.port;
        output = server;
        break;
    }
    case KindTcpClient:
    case KindTcpClientHeader: {
        if (format == FormatFatsv || (connector.kind == KindTcpClientHeader && format != FormatAvr)) {
            return;
        }
        auto client = boost::make_shared<TcpOutputConnect>(*this);
        client->host = connector.host;
        client->port = connector.port;
        client->header = connector.kind == KindTcpClientHeader ? connector.header : std::string();
        output = client;
        break;
    }
    case KindUdpSender: {
        if (format == FormatFatsv) {
            return;
        }
        auto sender = boost::make_shared<UdpOutputConnect>(*this);
        sender->host = connector.host;
        sender->port = connector.port;
        output = sender;
        break;
    }
    default:
        return;
    }
    output->name = connector.name;
    output->mlatOnly = connector.mlat;
    serverManager->addOutput(format, output);
}

void Application::initWeb() {}

void Application::start() {
    try {
        // The recording database, its worker, the statistics and the web server start here, first.
        if (fatsvTable) {
            fatsvTable->startTimer();
        }
        copySettings();
        if (globesServer) {
            globesServer->start();
        }
        serverManager->start();
        signals->async_wait([this](const boost::system::error_code&, int) { handleSignal(); });
    } catch (...) {
        stopParts();
        throw;
    }
    running = true;
}

void Application::stop() {
    if (!running) {
        return;
    }
    running = false;
    stopParts();
}

// The filters, the decoder and the writer are built before the command line is
// read; their settings are copied over whatever they started with.
void Application::copySettings() {
    modesFilter->setExpire(config->filterExpire);
    modesFilter->setAdsbValidation(config->validAdsbCount, config->validAdsbSeconds);
    modesFilter->setModesValidation(config->validModesCount, config->validModesSeconds);
    modesFilter->setRejectUnassigned(config->filterUnassigned);
    duplicateFilter->setThreshold(config->filterDup);
    sbsMsgWriter->setLocalTime(config->localTime);
    if (config->hasLocation) {
        // Surface positions need a reference from the first frame on.
        modesDecoder->setConfiguredLocation(CprPosition{config->locationLat, config->locationLon});
    }
}

void Application::stopParts() {
    modesFilter->stop();
    serverManager->stop();
    if (globesServer) {
        globesServer->stop();
    }
    if (fatsvTable) {
        fatsvTable->stopTimer();
    }
    // Then the web server, the statistics (closing open flights, saving ranges), the
    // recording worker and the database, in that order.
    boost::system::error_code ignored;
    signals->cancel(ignored);
}

void Application::handleSignal() {
    stop();
    // The loop is drained separately, for a bounded time (see applicationMain).
    ioContextPtr->stop();
}
