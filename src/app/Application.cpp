/*
 * Builds the relay on one shared io_context and runs it until a signal ends it. The constructor
 * makes the parts every run has and registers SIGINT and SIGTERM. initConnectors and then initWeb
 * add the globes server, the connectors and the web side that the configuration asks for, and
 * start opens them in order and arms the signal wait. Shutdown has two phases: stopBeforeRecording
 * halts everything that takes in or serves data, and stopRecording lets the recording worker
 * finish and closes the database. running and draining_ record which phase is still due, and a
 * second signal cuts the drain short.
 */
#include "app/Application.h"

#include "codec/ModesDecoder.h"
#include "codec/ReceiverLocation.h"
#include "codec/SbsMsgWriter.h"
#include "core/CommandLine.h"
#include "core/Logger.h"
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
#include "routing/BacklogBound.h"
#include "routing/TcpOutputConnect.h"
#include "routing/TcpOutputListen.h"
#include "routing/TcpOutputListenSbs.h"
#include "routing/UdpOutputConnect.h"
#include "tracking/LocalTime.h"
#include "tracking/AirInfo.h"
#include "tracking/BaseStationDb.h"
#include "tracking/ImageLookup.h"
#include "tracking/StatisticsHub.h"
#include "web/CommandGetStats.h"
#include "web/GlobesServer.h"
#include "web/GoogleKeyCommand.h"
#include "web/HttpServer.h"
#include "web/HttpServerException.h"
#include "web/JsonProxy.h"
#include "web/OutsideHosts.h"
#include "web/ReplyCache.h"
#include "web/httpclient/HttpClientGroup.h"
#include "web/httpclient/HttpsClient.h"

#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>

#include <csignal>

// The context is held by shared pointer because handleSignal copies it into the stop callback. The
// server manager keeps references to the filters, decoder and writer made before it, so the
// destructor resets it ahead of them.
Application::Application()
    : ioContextPtr(boost::make_shared<boost::asio::io_context>()), config(std::make_unique<ProgramConfig>()) {
    modesFilter = std::make_unique<ModesFilter>(*ioContextPtr);
    duplicateFilter = std::make_unique<DuplicateFilter>();
    modesDecoder = std::make_unique<ModesDecoder>();
    sbsMsgWriter = std::make_unique<SbsMsgWriter>();
    backlogBound = std::make_unique<BacklogBound>(*ioContextPtr);
    serverManager =
        std::make_unique<ServerManager>(*ioContextPtr, *modesFilter, *modesDecoder, *duplicateFilter, *sbsMsgWriter);
    // The signals are only registered here; nothing waits on them until start.
    signals = std::make_unique<boost::asio::signal_set>(*ioContextPtr);
    signals->add(SIGINT);
    signals->add(SIGTERM);
}

// Members are reset in a set order: the server manager, which refers to the filters and decoder,
// goes before them, and the io_context, on which every part was built, goes last.
Application::~Application() {
    signals.reset();
    serverManager.reset();
    backlogBound.reset();
    fatsvTable.reset();
    globesServer.reset();
    globesTable.reset();
    httpServer.reset();
    // The statistics flush their aircraft into the worker's queue: they go first.
    statisticsHub.reset();
    airInfo.reset();
    baseStationDb.reset();
    imageLookup.reset();
    replyCache.reset();
    sbsMsgWriter.reset();
    modesFilter.reset();
    duplicateFilter.reset();
    modesDecoder.reset();
    config.reset();
    ioContextPtr.reset();
}

// Runs before initWeb, which hands the statistics counters to the globes server only if one exists
// by then. A connector whose direction is neither input nor output is skipped.
void Application::initConnectors() {
    if (config->globesPort != 0) {
        globesTable = std::make_unique<GlobesTable>();
        serverManager->addTable(*globesTable);
        globesServer = std::make_unique<GlobesServer>(*globesTable, config->globesPort, config->globesTableName,
                                                      config->globesStationId);
    }
    for (const ConnectorConfig& connector : config->connectors) {
        if (connector.direction == ConnectorDirection::Input) {
            addInputConnector(connector);
        } else if (connector.direction == ConnectorDirection::Output) {
            addOutputConnector(connector);
        }
    }
}

// Each kind gets its own input type with the settings it uses; an unknown kind returns without
// adding anything. The id is copied and marked present only when the connector has one.
void Application::addInputConnector(const ConnectorConfig& connector) {
    boost::shared_ptr<BaseInputServer> input;
    switch (connector.kind) {
    case ConnectorKind::TcpServer: {
        auto server = boost::make_shared<TcpInputListen>(*ioContextPtr, *serverManager);
        server->port = connector.port;
        input = server;
        break;
    }
    case ConnectorKind::TcpClient: {
        auto client = boost::make_shared<TcpInputConnect>(*ioContextPtr, *serverManager);
        client->host = connector.host;
        client->port = connector.port;
        input = client;
        break;
    }
    case ConnectorKind::Serial: {
        auto serial = boost::make_shared<InputSerial>(*ioContextPtr, *serverManager);
        serial->device = connector.serialDevice;
        serial->baudRate = connector.baudRate;
        serial->flowControl = connector.flowControl;
        input = serial;
        break;
    }
    case ConnectorKind::UdpServer: {
        auto server = boost::make_shared<InputUdpListen>(*ioContextPtr, *serverManager);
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
    case ConnectorKind::TcpServer: {
        // Sbs10001 servers get the SBS listener type and every other format the plain one; both
        // share the backlog bound.
        auto server = format == FormatCode::Sbs10001 ? boost::make_shared<TcpOutputListenSbs>(*ioContextPtr)
                                                     : boost::make_shared<TcpOutputListen>(*ioContextPtr);
        if (format == FormatCode::Fatsv && !fatsvTable) {
            // One table serves every "fatsv" output server.
            fatsvTable = std::make_unique<FatsvTable>(
                *ioContextPtr, [this](const std::string& line) { serverManager->sendToFatsvOutputs(line); });
            // The Zovar-E table, when there is one, is added before it.
            serverManager->addTable(*fatsvTable);
        }
        server->port = connector.port;
        server->setBacklogBound(backlogBound.get());
        output = server;
        break;
    }
    case ConnectorKind::TcpClient:
    case ConnectorKind::TcpClientHeader: {
        // Fatsv is served only by listening servers, and a header client sends only AVR: a header
        // client set to Beast, for example, returns here and no output is added.
        if (format == FormatCode::Fatsv ||
            (connector.kind == ConnectorKind::TcpClientHeader && format != FormatCode::Avr)) {
            return;
        }
        auto client = boost::make_shared<TcpOutputConnect>(*ioContextPtr);
        client->host = connector.host;
        client->port = connector.port;
        client->header = connector.kind == ConnectorKind::TcpClientHeader ? connector.header : std::string();
        client->setBacklogBound(backlogBound.get());
        output = client;
        break;
    }
    // UDP senders take every format except fatsv and, unlike the TCP outputs, get no backlog
    // bound.
    case ConnectorKind::UdpSender: {
        if (format == FormatCode::Fatsv) {
            return;
        }
        auto sender = boost::make_shared<UdpOutputConnect>(*ioContextPtr);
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

// With the web port at 0, the hub, the recording parts and the web server all stay null, and start
// and stop skip each of them.
void Application::initWeb() {
    if (config->webPort == 0) {
        return;  // no web side at all
    }
    StatisticsSettings statistics;
    statistics.metric = config->metric;
    statistics.flightExpireTime = config->flightExpireTime;
    if (config->hasLocation) {
        statistics.receiver = ReceiverLocation::Position{double(config->locationLat), double(config->locationLon)};
    }
    statistics.utcOffset = localUtcOffset(unixSecondsOf(std::chrono::system_clock::now));
    // The recording parts come first here: the aircraft table, inside the
    // statistics, is made with the worker's queue.
    imageLookup = std::make_unique<ImageLookup>(config->silhouettesDir, config->picturesDir);
    if (!config->dbFile.empty()) {
        // The database is optional; AirInfo is given its pointer even when that pointer is null.
        baseStationDb = std::make_unique<BaseStationDb>(config->dbFile, config->dbReadOnly, imageLookup.get());
    }
    airInfo = std::make_unique<AirInfo>(baseStationDb.get(), config->flightRouteDbFile);
    statistics.recording = airInfo.get();
    statisticsHub = std::make_unique<StatisticsHub>(*ioContextPtr, statistics);
    // The link runs both ways: the aircraft table exists only once the hub is made, so AirInfo
    // gets it afterwards.
    airInfo->setAircraftTable(&statisticsHub->aircraftTable());
    serverManager->setStatistics(statisticsHub.get(), statisticsHub.get());
    if (globesServer) {
        globesServer->setCounters(statisticsHub.get());
    }
    replyCache = std::make_unique<ReplyCache>();
    tlsContext = HttpsClient::makeContext();
    // The client group is kept as a member so that stopBeforeRecording can end outside requests
    // still running after the web server stops.
    httpClients = boost::make_shared<HttpClientGroup>();
    httpServer = std::make_unique<HttpServer>();
    httpServer->addCommand(boost::make_shared<CommandGetStats>(*statisticsHub, *config, programVersion()));
    httpServer->addCommand(boost::make_shared<JsonProxy>(*ioContextPtr, *httpServer, *replyCache, tlsContext,
                                                         httpClients, OutsideHosts::fromEnvironment()));
    httpServer->addCommand(boost::make_shared<GoogleKeyCommand>(config->googleKey));
    if (!config->silhouettesDir.empty()) {
        httpServer->addDirectory("/img/silhouettes", config->silhouettesDir, true);
    }
    if (!config->picturesDir.empty()) {
        httpServer->addDirectory("/img/aircrafts", config->picturesDir, false);
    }
    if (!config->webAuthUser.empty()) {
        httpServer->setAuth(config->webAuthUser, config->webAuthPassword);
    }
}

// Parts open in dependency order: the database before the recording worker, the worker before the
// statistics, and copySettings before the server manager starts, so the first frames meet the
// configured filters. A failed web server is only logged; any other exception cuts the drain, runs
// both stop phases and is rethrown with running still false.
void Application::start() {
    try {
        if (baseStationDb) {
            baseStationDb->open();
        }
        if (airInfo) {
            airInfo->start();
        }
        if (statisticsHub) {
            statisticsHub->start();
        }
        if (httpServer) {
            try {
                httpServer->start(config->webPort);
            } catch (const HttpServerException& e) {
                // The relay and the statistics run on without the web server.
                logError(std::string("Unable to start HTTP server: ") + e.what());
            }
        }
        if (fatsvTable) {
            fatsvTable->startTimer();
        }
        copySettings();
        if (globesServer) {
            globesServer->start();
        }
        serverManager->start();
        // A cancelled wait completes with an error, so the cancel in stopRecording does not run
        // handleSignal.
        signals->async_wait([this](const boost::system::error_code& error, int) {
            if (!error) handleSignal();
        });
    } catch (...) {
        // No frame was taken in yet: the recording worker holds at most the
        // session that a full disk put off, which is not waited for.
        if (airInfo) {
            airInfo->cutDrain();
        }
        stopParts();
        throw;
    }
    running = true;
}

// Each phase runs at most once: stopBeforeRecording clears running and sets draining_, and
// stopRecording clears draining_. After a signal has run the first phase, stop runs only the
// second; a repeated call to stop does nothing.
void Application::stop() {
    if (running) {
        stopBeforeRecording();
    }
    if (draining_) {
        stopRecording();
    }
}

// Empty when there is no web side, and so no recording worker.
std::string Application::workLeftAtStop() const {
    return airInfo ? airInfo->leftAtStop() : std::string();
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
    serverManager->setBeastKeepalive(config->beastKeepalive);
    if (config->hasLocation) {
        // Surface positions need a reference from the first frame on.
        modesDecoder->setConfiguredLocation(CprPosition{config->locationLat, config->locationLon});
    }
}

// Runs both phases whatever the flags say; start uses it on failure, before running was ever set.
void Application::stopParts() {
    stopBeforeRecording();
    stopRecording();
}

void Application::stopBeforeRecording() {
    // running is cleared first, so a signal arriving from now on goes straight to endDrain;
    // draining_ marks that stopRecording is still owed.
    running = false;
    draining_ = true;
    modesFilter->stop();
    serverManager->stop();
    if (globesServer) {
        globesServer->stop();
    }
    if (fatsvTable) {
        fatsvTable->stopTimer();
    }
    if (httpServer) {
        httpServer->stop();
    }
    // The web server is gone, so no request starts another outside request:
    // those still running end now, and the loop runs out of work at once.
    if (httpClients) {
        httpClients->stopAll();
    }
    if (statisticsHub) {
        // Open flights go to the recording worker; "distances.json" is written when
        // the start read it.
        statisticsHub->stop();
    }
}

void Application::stopRecording() {
    draining_ = false;
    // The worker works off its queue, the close batch of the statistics' stop
    // included, before the database closes.
    if (airInfo) {
        airInfo->stop();
    }
    if (baseStationDb) {
        baseStationDb->close();
    }
    // The error_code overload keeps a failing cancel from throwing during shutdown, and it ends
    // any signal wait still pending.
    boost::system::error_code ignored;
    signals->cancel(ignored);
}

void Application::handleSignal() {
    // With nothing running or no recording worker there is nothing to drain, and the run ends at
    // once.
    if (!running || !airInfo) {
        endDrain();
        return;
    }
    stopBeforeRecording();
    // The recording worker works off its queue while the loop waits for it,
    // and for a second signal, which ends the wait at once.
    signals->async_wait([this](const boost::system::error_code& error, int) {
        if (!error) hurryStop();
    });
    // The worker's completion posts endDrain onto the loop; the callback holds its own pointer to
    // the context, so the post target outlives the member.
    const auto context = ioContextPtr;
    airInfo->requestStop([this, context] { boost::asio::post(*context, [this] { endDrain(); }); });
}

// Reached with draining_ set, so stop runs only stopRecording before the loop is told to stop.
void Application::endDrain() {
    stop();
    // The loop is drained separately, for a bounded time (see applicationMain).
    ioContextPtr->stop();
}

void Application::hurryStop() {
    // Once stopRecording has cleared draining_, a late second signal has no effect. This wait is
    // armed only when AirInfo exists.
    if (!draining_) {
        return;
    }
    Logger::log(LogLevel::Warning, "Second signal: recording work still waiting is left unwritten");
    airInfo->cutDrain();
}
