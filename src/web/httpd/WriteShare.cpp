/*
 * Runs one write pass as a circular walk over the connection list, starting from the connection
 * the last pass left waiting, or else the list head. A reply of at most smallReplyBytes_ goes out
 * whole and is still charged to the budget, so the budget can drop below zero. Larger replies get
 * what budget remains, and the first one refused becomes the next pass's start.
 */
#include "web/httpd/WriteShare.h"

#include "web/httpd/NetConnection.h"

WriteShare::WriteShare(int64_t mostBytesPerPass, int64_t smallReplyBytes)
    : mostBytesPerPass_(mostBytesPerPass), smallReplyBytes_(smallReplyBytes) {}

void WriteShare::writePass(NetConnection* connections, const MaySend& maySend, const Send& send) {
    NetConnection* const first = nextWriter_ != nullptr ? nextWriter_ : connections;
    nextWriter_ = nullptr;
    int64_t budget = mostBytesPerPass_;
    NetConnection* connection = first;
    while (connection != nullptr) {
        NetConnection* next = connection->next != nullptr ? connection->next : connections;
        if (maySend(connection)) {
            const int64_t pending = pendingSendBytes(connection);
            if (pending <= smallReplyBytes_) {
                budget -= send(connection, pending);
            } else if (budget > 0) {
                budget -= send(connection, budget);
            } else if (nextWriter_ == nullptr) {
                nextWriter_ = connection;
            }
        }
        connection = next != first ? next : nullptr;
    }
}

void WriteShare::forget(NetConnection* connection) {
    if (nextWriter_ == connection) {
        // A null next, at the list's end, makes the next pass start at the head.
        nextWriter_ = connection->next;
    }
}
