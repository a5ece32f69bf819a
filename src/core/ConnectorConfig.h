#pragma once

#include "core/FormatCode.h"

#include <cstdint>
#include <string>

// Values of ConnectorConfig::kind. Inputs and outputs share the numbers 0 and 1.
enum class ConnectorKind : uint32_t {
    TcpServer = 0,
    TcpClient = 1,
    Serial = 2,           // input only
    UdpServer = 3,        // input only
    UdpSender = 4,        // output only
    TcpClientHeader = 5,  // output only: TCP client with header lines
};

enum class ConnectorDirection : uint32_t { Input = 0, Output = 1 };

// The flow control of a serial input.
enum class FlowControl : uint32_t { None = 0, Software = 1, Hardware = 2 };

// One connector as the command line describes it.
struct ConnectorConfig {
    std::string name;
    ConnectorDirection direction = ConnectorDirection::Input;
    ConnectorKind kind = ConnectorKind::TcpServer;
    FormatCode format = FormatCode::None;
    std::string host;
    uint32_t port = 0;
    std::string header;
    std::string serialDevice;
    uint32_t baudRate = 115200;
    FlowControl flowControl = FlowControl::None;
    std::string id;
    bool hasId = false;
    bool mlat = false;

    // The output type as the user typed it: "beastmlat" and "msgmlat" come back whole.
    std::string formatName() const;
    // Builds the display name that prefixes every log line of the connector.
    void describe();
};
