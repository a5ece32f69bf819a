#include "core/ConnectorConfig.h"

#include "core/FormatCode.h"

std::string ConnectorConfig::formatName() const {
    std::string type = ::formatName(format);
    if (mlat && (type == "msg" || type == "beast")) {
        type += "mlat";
    }
    return type;
}

void ConnectorConfig::describe() {
    const std::string portText = std::to_string(port);
    if (direction == DirectionInput) {
        switch (kind) {
        case KindTcpServer:
            name = hasId ? "inServer(" + portText + ":" + id + ")" : "inServer(" + portText + ")";
            return;
        case KindTcpClient:
            name = hasId ? "inConnectId(" + host + ":" + portText + ":" + id + ")"
                         : "inConnect(" + host + ":" + portText + ")";
            return;
        case KindSerial:
            name = "inSerial(" + serialDevice + ":" + std::to_string(baudRate) + ")";
            return;
        case KindUdpServer:
            name = "inServerUdp(" + portText + ")";
            return;
        default:
            break;
        }
    } else if (direction == DirectionOutput) {
        switch (kind) {
        case KindTcpServer:
            name = "outServer(" + formatName() + ":" + portText + ")";
            return;
        case KindTcpClient:
            name = "outConnect(" + formatName() + ":" + host + ":" + portText + ")";
            return;
        case KindUdpSender:
            name = "outConnectUdp(" + formatName() + ":" + host + ":" + portText + ")";
            return;
        case KindTcpClientHeader: {
            // The header's line ends would split every log line of the connector.
            std::string fields;
            for (char c : header) {
                if (c != '\r' && c != '\n') fields += c;
            }
            name = "outConnectId(" + fields + ":" + host + ":" + portText + ")";
            return;
        }
        default:
            break;
        }
    }
    name.clear();
}
