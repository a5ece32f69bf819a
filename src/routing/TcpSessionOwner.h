#pragma once

#include <boost/shared_ptr.hpp>

class TcpSession;

// The connector that a TCP session tells when it has ended: a listener drops
// it from its clients, a client connector schedules its reconnect.
class TcpSessionOwner {
public:
    virtual void sessionEnded(const boost::shared_ptr<TcpSession>& session) = 0;

protected:
    ~TcpSessionOwner() = default;
};
