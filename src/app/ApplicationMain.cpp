#include "app/ApplicationMain.h"

#include "app/Application.h"
#include "app/DescriptorLimit.h"
#include "core/CommandLine.h"
#include "core/Logger.h"
#include "core/ProgramConfig.h"

#include <chrono>
#include <csignal>
#include <exception>
#include <memory>
#include <string>

namespace {

// After a stop, completions still queued (closed sockets, cancelled timers) may
// run this long; a peer that never lets go cannot keep the process alive.
constexpr std::chrono::seconds kShutdownDrainLimit{3};

void endLogging() {
    Logger::close();
    Logger::clearWebLog();
}

}  // namespace

int applicationMain(int argc, char* argv[]) {
    // A consumer that goes away must not kill the process.
    std::signal(SIGPIPE, SIG_IGN);

    Logger::setConsole(true, static_cast<int>(LogLevel::Info));
    std::unique_ptr<Application> app;
    try {
        app = std::make_unique<Application>();
    } catch (const std::exception& e) {
        logError(std::string("Start-up failed: ") + e.what());
        endLogging();
        return 1;
    }

    switch (parseCommandLine(*app->config, argc, argv)) {
    case CommandLineOutcome::ShowedHelp:
        return 0;
    case CommandLineOutcome::Failed:
        endLogging();
        return 1;
    case CommandLineOutcome::Run:
        break;
    }

    const ProgramConfig& config = *app->config;
    Logger::setConsole(!config.logNoConsole, static_cast<int>(config.logLevel));
    if (!config.logFile.empty()) {
        Logger::openFile(config.logFile, static_cast<int>(config.logLevel));
    }
    // Before any connector or file is opened.
    raiseDescriptorLimit();

    try {
        app->initConnectors();
        app->initWeb();
        app->start();
    } catch (const std::exception& e) {
        logError(std::string("Start-up failed: ") + e.what());
        app.reset();
        endLogging();
        return 1;
    }

    int status = 0;
    boost::asio::io_context& loop = *app->ioContextPtr;
    try {
        loop.run();
        app->stop();
        loop.restart();
        loop.run_for(kShutdownDrainLimit);
    } catch (const std::exception& e) {
        logError(std::string("Event loop failed: ") + e.what());
        app->stop();
        status = 1;
    }

    const std::string left = app->workLeftAtStop();
    app.reset();
    if (status == 0) {
        // The last line says whether the stop wrote everything.
        if (left.empty()) {
            Logger::log(LogLevel::Info, "Closed successfully");
        } else {
            Logger::log(LogLevel::Warning, "Closed with work left unwritten: " + left);
        }
    }
    endLogging();
    return status;
}
