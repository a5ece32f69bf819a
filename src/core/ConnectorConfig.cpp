/*
 * Builds the display names of connectors from their command-line settings. formatName maps the
 * format code to its name and adds "mlat" to msg and beast when mlat is set. describe composes
 * name from the direction and kind, using formatName only for outputs. It leaves name empty for
 * any direction and kind pairing it does not handle.
 */
#include "core/ConnectorConfig.h"

#include "core/FormatCode.h"

std::string ConnectorConfig::formatName() const {
    std::string type = ::formatName(format);
    // With format Beast and mlat set the result is "beastmlat"; for any other format the mlat flag
    // changes nothing.
    if (mlat && (type == "msg" || type == "beast")) {
        type += "mlat";
    }
    return type;
}

void ConnectorConfig::describe() {
    const std::string portText = std::to_string(port);
    if (direction == ConnectorDirection::Input) {
        switch (kind) {
        case ConnectorKind::TcpServer:
            // Input names carry no format; an id, when hasId is set, comes after the port.
            name = hasId ? "inServer(" + portText + ":" + id + ")" : "inServer(" + portText + ")";
            return;
        case ConnectorKind::TcpClient:
            name = hasId ? "inConnectId(" + host + ":" + portText + ":" + id + ")"
                         : "inConnect(" + host + ":" + portText + ")";
            return;
        case ConnectorKind::Serial:
            name = "inSerial(" + serialDevice + ":" + std::to_string(baudRate) + ")";
            return;
        case ConnectorKind::UdpServer:
            name = "inServerUdp(" + portText + ")";
            return;
        default:
            break;
        }
    } else if (direction == ConnectorDirection::Output) {
        switch (kind) {
        case ConnectorKind::TcpServer:
            name = "outServer(" + formatName() + ":" + portText + ")";
            return;
        case ConnectorKind::TcpClient:
            name = "outConnect(" + formatName() + ":" + host + ":" + portText + ")";
            return;
        case ConnectorKind::UdpSender:
            name = "outConnectUdp(" + formatName() + ":" + host + ":" + portText + ")";
            return;
        case ConnectorKind::TcpClientHeader: {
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
    // A pairing not handled above, such as a serial output or a UDP sender input, gets an empty
    // name.
    name.clear();
}
