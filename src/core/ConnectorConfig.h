#pragma once

#include <cstdint>
#include <string>

// Values of ConnectorConfig::kind. Inputs and outputs share the numbers 0 and 1.
enum ConnectorKind : uint32_t {
    KindTcpServer = 0,
    KindTcpClient = 1,
    KindSerial = 2,          // input only
    KindUdpServer = 3,       // input only
    KindUdpSender = 4,       // output only
    KindTcpClientHeader = 5, // output only: TCP client with header lines
};

enum ConnectorDirection : uint32_t { DirectionInput = 0, DirectionOutput = 1 };

// One connector as the command line describes it.
struct ConnectorConfig {
    std::string name;
    uint32_t direction = DirectionInput;
    uint32_t kind = KindTcpServer;
    uint32_t format = 0;
    std::string host;
    uint32_t port = 0;
    std::string header;
    std::string serialDevice;
    uint32_t baudRate = 115200;
    uint32_t flowControl = 0;  // 0 none, 1 software, 2 hardware
    std::string id;
    bool hasId = false;
    bool mlat = false;

    // The output type as the user typed it: "beastmlat" and "msgmlat" come back whole.
    std::string formatName() const;
    // Builds the display name that prefixes every log line of the connector.
    void describe();
};
