#pragma once

#include <boost/enable_shared_from_this.hpp>

#include <string>

class Application;

// An input connector: made from one configured input, started once, stopped once.
class BaseInputServer : public boost::enable_shared_from_this<BaseInputServer> {
public:
    explicit BaseInputServer(Application& application) : application(&application) {}
    virtual ~BaseInputServer() = default;

    BaseInputServer(const BaseInputServer&) = delete;
    BaseInputServer& operator=(const BaseInputServer&) = delete;

    virtual void start() {}
    virtual void stop() {}

    std::string name;  // begins every log line of the connector
    Application* application;
    std::string id;     // the receiver id that tags every message of this input
    bool hasId = false;
};
