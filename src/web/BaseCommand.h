#pragma once

#include "web/httpd/HttpdConnection.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

class HttpRequest;
class HttpResponse;
class JsonFragments;

// One command of the JSON API, chosen by the "req" key of a request. A
// synchronous command fills the reply tree in execute on the web server's
// poll thread; an asynchronous one answers through its HttpResponse, at once or
// later from any thread (HttpServer::findResponse, HttpResponse::sendJson).
class BaseCommand : public boost::enable_shared_from_this<BaseCommand> {
public:
    virtual ~BaseCommand() = default;

    // The tree arrives holding "status" "OK"; the command adds its keys, or
    // sets "status" "ERROR" and a "message". A long list may go into the
    // reply as JSON text written ahead, through `fragments`.
    virtual void execute(const boost::property_tree::ptree& request, boost::property_tree::ptree& reply,
                         JsonFragments& fragments);
    virtual void executeAsync(const boost::property_tree::ptree& request, boost::shared_ptr<HttpRequest> httpRequest,
                              HttpResponse* response);
    virtual const std::string& name() const = 0;
    virtual bool isAsync() const = 0;
    // Whether the reply to `request` only reads a snapshot of the tables, so a
    // reply made a moment ago may answer it as well (SharedReplies).
    virtual bool readsSnapshot(const boost::property_tree::ptree& request) const;
    // Requests alike but for the point they ask from may share one reply:
    // answers true, with `wider` filled, when a wider request whose replies
    // answer `request` as well stands for it at `nowMs` (monotonic).
    struct Wider {
        boost::property_tree::ptree request;
        uint64_t from = 0;     // the point `request` asks from
        uint64_t reaches = 0;  // a reply made from now on answers a request from below this
    };
    virtual bool widen(const boost::property_tree::ptree& request, int64_t nowMs, Wider& wider);

    // Runs the command for a request; `response` is null for a synchronous one.
    // A standard exception from the command becomes an error reply.
    HttpdResult run(const boost::property_tree::ptree& request, const boost::shared_ptr<HttpRequest>& httpRequest,
                    HttpResponse* response);
};
