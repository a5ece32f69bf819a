/*
 * Checks how the Application wires itself from a command line. The first test covers which input
 * and output connectors the server manager holds, and of which kind. The second covers the globe
 * option, which builds its table and server without connectors, so that one accepted frame reaches
 * the table. The third checks that the web server and statistics hub exist only when a web port is
 * given, and how the web options fill them in.
 */
#include "app/AppTestSupport.h"
#include "app/Application.h"
#include "codec/CodecTestSupport.h"
#include "codec/ModesMessage.h"
#include "core/Logger.h"
#include "core/ProgramConfig.h"
#include "core/WallClock.h"
#include "routing/GlobesTable.h"
#include "routing/ModesFilter.h"
#include "routing/ServerManager.h"
#include "routing/TcpInputConnect.h"
#include "routing/TcpInputListen.h"
#include "routing/TcpOutputConnect.h"
#include "routing/TcpOutputListen.h"
#include "routing/TcpOutputListenSbs.h"
#include "tracking/StatisticsHub.h"
#include "codec/ReceiverLocation.h"
#include "web/HttpServer.h"
#include "web/GlobesServer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

// Answers the connector as the derived type, or null when it is of another type, so each row can
// name the kind of connector.
template <class Connector, class Base>
const Connector* as(const boost::shared_ptr<Base>& connector) {
    return dynamic_cast<const Connector*>(connector.get());
}

TEST(Wiring, EveryTcpConnectorIsMadeFromItsRecordAndRegistered) {
    Application app;
    wire(app,
         "--inServer 30004 --inServerId 30005:R1 --inConnect rx:30002 --inConnectId 10.0.0.2:30005:R2 "
         "--outServer beastmlat:30105 --outServer sbs10001:10001 --outServer fatsv:10010 --outServer fatsv:10011 "
         "--outConnect sbs10001:h:10001 --outConnect avr:h:30001 --outConnectId feeder:30004:A:B");
    const ServerManager& hub = *app.serverManager;

    // One input for each of the four input options.
    ASSERT_EQ(hub.inputs().size(), 4u);
    std::vector<std::string> inputs;
    for (const auto& input : hub.inputs()) {
        // Each row reads name, then " id " and the id when there is one, then how it connects.
        std::string row = input->name + (input->hasId ? " id " + input->id : "");
        if (auto listen = as<TcpInputListen>(input)) row += " listen " + std::to_string(listen->port);
        if (auto connect = as<TcpInputConnect>(input)) {
            row += " connect " + connect->host + ":" + std::to_string(connect->port);
        }
        inputs.push_back(row);
    }
    // Sorting keeps the comparison independent of the order in which the hub holds its inputs.
    std::sort(inputs.begin(), inputs.end());
    const std::vector<std::string> expectedInputs = {
        "inConnect(rx:30002) connect rx:30002",
        "inConnectId(10.0.0.2:30005:R2) id R2 connect 10.0.0.2:30005",
        "inServer(30004) listen 30004",
        "inServer(30005:R1) id R1 listen 30005",
    };
    EXPECT_EQ(inputs, expectedInputs);

    // Ascending by format, in the configuration's order within a format.
    std::vector<std::string> outputs;
    for (const auto& entry : hub.outputs()) {
        const auto& output = entry.second;
        std::string row =
            std::to_string(uint32_t(entry.first)) + " " + output->name + (output->mlatOnly ? " mlat" : "");
        // The SBS listener's row carries no port, unlike the other listeners' rows.
        if (as<TcpOutputListenSbs>(output)) {
            row += " sbs listen";
        } else if (auto listen = as<TcpOutputListen>(output)) {
            row += " listen " + std::to_string(listen->port);
        } else if (auto connect = as<TcpOutputConnect>(output)) {
            row += " connect " + connect->host + ":" + std::to_string(connect->port);
            // Only the header's length is compared: 8 for the ids A and B in the expected row.
            if (!connect->header.empty()) row += " header " + std::to_string(connect->header.size());
        }
        outputs.push_back(row);
    }
    // The outConnectId name puts its two ids first, each behind a #, before host and port.
    const std::vector<std::string> expectedOutputs = {
        "1 outServer(beastmlat:30105) mlat listen 30105",
        "2 outConnect(sbs10001:h:10001) connect h:10001",
        "2 outServer(sbs10001:10001) sbs listen",
        "4 outConnect(avr:h:30001) connect h:30001",
        "4 outConnectId(#A#B:feeder:30004) connect feeder:30004 header 8",
        "8 outServer(fatsv:10010) listen 10010",
        "8 outServer(fatsv:10011) listen 10011",
    };
    EXPECT_EQ(outputs, expectedOutputs);
    // Two outputs each were configured for Sbs10001 and Fatsv, and the count map reflects that.
    EXPECT_EQ(hub.outputCounts().at(FormatCode::Sbs10001), 2);
    EXPECT_EQ(hub.outputCounts().at(FormatCode::Fatsv), 2);
}

TEST(Wiring, GlobesMakesTheTableOnTheRoadAndItsServerWithoutConnectors) {
    Application app;
    wire(app, "--globes 30001:table2:XY1");
    ASSERT_TRUE(app.globesTable && app.globesServer);
    EXPECT_EQ(app.globesServer->name(), "GlobeS(30001:table2:XY1)");
    // The globe option alone gives the manager no inputs and no outputs.
    EXPECT_TRUE(app.serverManager->inputs().empty() && app.serverManager->outputs().empty());

    // Trust the address at once, as --valid-adsb 1:1 would once started.
    app.modesFilter->setAdsbValidation(1, 1);
    app.modesFilter->setRejectUnassigned(false);
    app.modesFilter->stop();
    auto message = boost::make_shared<ModesMessage>();
    message->format = FormatCode::Beast;
    const std::vector<uint8_t> frame = hexBytes("8D4840D6202CC371C32CE0576098");
    message->frame.assign(frame.begin(), frame.end());
    message->receiveTime = int32_t(unixSeconds(std::chrono::system_clock::now()));
    app.serverManager->handleMessage(message);
    // The dump for XY1 must start with the address 4840D6 and a colon, so the frame got through
    // the filter to the table.
    EXPECT_EQ(app.globesTable->dump("XY1").substr(0, 7), "4840D6:");
}

TEST(Wiring, TheWebSideExistsOnlyWithAWebPort) {
    const std::string webOptions =
        " --location 51.5:-0.12 --web-auth user:secret --google-key k --silhouettes /s/ --pictures /p";
    Application without;
    wire(without, "--inServer 30004" + webOptions);
    // Without --web, initWeb builds neither the server nor the statistics hub, even with every
    // other web option given.
    without.initWeb();
    EXPECT_FALSE(without.httpServer);
    EXPECT_FALSE(without.statisticsHub);

    Application app;
    wire(app, "--web 8080" + webOptions);
    app.initWeb();
    ASSERT_TRUE(app.httpServer);
    const HttpServer& web = *app.httpServer;
    ASSERT_EQ(web.directories.size(), 2u);
    // The folder's trailing slash is dropped, so /s/ becomes /s. Silhouettes get BMP conversion
    // and pictures do not.
    EXPECT_EQ(web.directories[0].urlPrefix + " " + web.directories[0].folder, "/img/silhouettes /s");
    EXPECT_TRUE(web.directories[0].convertBmp);
    EXPECT_EQ(web.directories[1].urlPrefix + " " + web.directories[1].folder, "/img/aircrafts /p");
    EXPECT_FALSE(web.directories[1].convertBmp);
    EXPECT_EQ(web.credentials, "user:secret");
    // The key option becomes a named command of the web server.
    EXPECT_EQ(web.commands.count("googleKey"), 1u);
    EXPECT_EQ(web.server, nullptr);  // nothing starts before start
    ASSERT_TRUE(app.statisticsHub);
    const auto& position = app.statisticsHub->receiver();
    ASSERT_TRUE(position);
    // The expected values are 51.5 and -0.12 rounded to float, so an exact match holds only if the
    // location passes through single precision.
    EXPECT_EQ(position->latitude, static_cast<double>(51.5f));
    EXPECT_EQ(position->longitude, static_cast<double>(-0.12f));
}

}  // namespace
