#pragma once

#include <boost/shared_ptr.hpp>

class BacklogBound;
class TcpSession;

// The connector that a TCP session tells when it has ended: a listener drops
// it from its clients, a client connector schedules its reconnect.
class TcpSessionOwner {
public:
    virtual void sessionEnded(const boost::shared_ptr<TcpSession>& session) = 0;

    // The bound on the bytes waiting for all consumers together that the
    // connector's sessions join when they start; none by default.
    void setBacklogBound(BacklogBound* bound) { backlogBound_ = bound; }
    BacklogBound* backlogBound() const { return backlogBound_; }

protected:
    ~TcpSessionOwner() = default;

private:
    BacklogBound* backlogBound_ = nullptr;
};
