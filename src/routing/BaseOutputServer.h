#pragma once

#include "routing/SharedBuffer.h"

#include <boost/enable_shared_from_this.hpp>

#include <string>

class Application;

// An output connector: passes on, unchanged, every buffer of its format that
// the hub gives it.
class BaseOutputServer : public boost::enable_shared_from_this<BaseOutputServer> {
public:
    explicit BaseOutputServer(Application& application) : application(&application) {}
    virtual ~BaseOutputServer() = default;

    BaseOutputServer(const BaseOutputServer&) = delete;
    BaseOutputServer& operator=(const BaseOutputServer&) = delete;

    virtual void start() {}
    virtual void stop() {}
    virtual void send(const SharedBuffer&) {}

    std::string name;  // begins every log line of the connector
    Application* application;
    bool mlatOnly = false;  // takes only multilateration results
};
