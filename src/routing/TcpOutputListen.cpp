#include "routing/TcpOutputListen.h"

void TcpOutputListen::send(const SharedBuffer& buffer) {
    // A client too far behind stops inside its send and leaves the list; the
    // walk goes on with the others.
    sessions.forEach([&buffer](TcpOutputListenSession& session) { session.send(buffer); });
}
