#include "routing/TcpOutputListen.h"

void TcpOutputListen::send(const SharedBuffer& buffer) {
    // A client too far behind stops inside its send and leaves the set, so the
    // walk steps on before it sends.
    for (auto it = sessions.begin(); it != sessions.end();) {
        TcpOutputListenSession* session = it->get();
        ++it;
        session->send(buffer);
    }
}
