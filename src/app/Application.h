#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>
#include <string>

struct ConnectorConfig;
struct ProgramConfig;
class AirInfo;
class BacklogBound;
class BaseStationDb;
class DuplicateFilter;
class FatsvTable;
class GlobesServer;
class GlobesTable;
class HttpClientGroup;
class HttpServer;
class ImageLookup;
class ModesDecoder;
class ModesFilter;
class ReplyCache;
class SbsMsgWriter;
class ServerManager;
class StatisticsHub;

// Owner of every part of the program and the one place where parts find each
// other. Parts are made, started, stopped and destroyed in a fixed order; a part
// the configuration leaves out stays null and every step skips it.
class Application {
public:
    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    void initConnectors();
    void initWeb();

    // Starts every part. On failure, what was already started is stopped again
    // in stop order before the exception leaves.
    void start();
    // Stops what still runs, in two steps that each run once, so a later call
    // does only what is left: everything up to the recording worker, then the
    // worker, waited for while it works off its queue (within its drain limit),
    // and the database. A first signal takes the first step at once and the
    // second once the worker is done; a second signal cuts the worker's drain
    // short. main calls it once more after the loop, which then finds nothing.
    void stop();
    // What the stop left unwritten ("3 commands; flights left open: ..."),
    // empty when nothing.
    std::string workLeftAtStop() const;

    boost::shared_ptr<boost::asio::io_context> ioContext() const { return ioContextPtr; }

    bool running = false;
    boost::shared_ptr<boost::asio::io_context> ioContextPtr;
    std::unique_ptr<ModesFilter> modesFilter;
    std::unique_ptr<DuplicateFilter> duplicateFilter;
    std::unique_ptr<ModesDecoder> modesDecoder;
    std::unique_ptr<ProgramConfig> config;
    std::unique_ptr<SbsMsgWriter> sbsMsgWriter;
    // Before the hub: its output sessions leave the bound as they stop.
    std::unique_ptr<BacklogBound> backlogBound;
    std::unique_ptr<ServerManager> serverManager;
    std::unique_ptr<FatsvTable> fatsvTable;        // with an output server of type "fatsv"
    std::unique_ptr<GlobesTable> globesTable;      // with --globes
    std::unique_ptr<GlobesServer> globesServer;    // with --globes
    std::unique_ptr<StatisticsHub> statisticsHub;  // with a web port
    std::unique_ptr<ReplyCache> replyCache;        // with a web port
    std::unique_ptr<ImageLookup> imageLookup;      // with a web port
    std::unique_ptr<BaseStationDb> baseStationDb;  // with a web port and --db or --dbro
    std::unique_ptr<AirInfo> airInfo;              // with a web port
    // The outside requests of the "api" command: one TLS context for all of
    // them, and the ones running, stopped with the web server.
    boost::shared_ptr<boost::asio::ssl::context> tlsContext;
    boost::shared_ptr<HttpClientGroup> httpClients;
    std::unique_ptr<HttpServer> httpServer;  // with a web port
    std::unique_ptr<boost::asio::signal_set> signals;

private:
    void addInputConnector(const ConnectorConfig& connector);
    void addOutputConnector(const ConnectorConfig& connector);
    void copySettings();
    void stopParts();
    // Everything up to the recording worker, whose drain follows.
    void stopBeforeRecording();
    void stopRecording();
    void handleSignal();
    void endDrain();
    void hurryStop();

    // Stopped up to the recording worker, which works off its queue.
    bool draining_ = false;
};
