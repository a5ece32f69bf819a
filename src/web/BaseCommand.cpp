/*
 * Gives commands their default, do-nothing hooks and the run entry that turns one request into one
 * reply. run takes the asynchronous path when isAsync answers true: executeAsync answers later
 * through the HttpResponse, and only a thrown exception is answered here. Otherwise execute fills
 * a reply tree preset to "OK", along with any fragments, and both are sent here. In either path a
 * standard exception replaces everything the command wrote with an "ERROR" reply.
 */
#include "web/BaseCommand.h"

#include "core/JsonFragments.h"
#include "web/HttpRequest.h"
#include "web/JsonReply.h"

#include <boost/property_tree/ptree.hpp>

#include <exception>

namespace {

// A failed command's reply: nothing of what it wrote, only the error.
void replaceWithError(boost::property_tree::ptree& reply, JsonFragments& fragments, const std::exception& e) {
    fragments.clear();
    reply.clear();
    reply.put("status", "ERROR");
    reply.put("message", e.what());
}

}  // namespace

void BaseCommand::execute(const boost::property_tree::ptree&, boost::property_tree::ptree&, JsonFragments&) {}

void BaseCommand::executeAsync(const boost::property_tree::ptree&, boost::shared_ptr<HttpRequest>, HttpResponse*) {}

bool BaseCommand::readsSnapshot(const boost::property_tree::ptree&) const {
    return false;
}

bool BaseCommand::widen(const boost::property_tree::ptree&, int64_t, Wider&) {
    return false;
}

HttpdResult BaseCommand::run(const boost::property_tree::ptree& request,
                             const boost::shared_ptr<HttpRequest>& httpRequest, HttpResponse* response) {
    boost::property_tree::ptree reply;
    JsonFragments fragments;
    if (isAsync()) {
        try {
            executeAsync(request, httpRequest, response);
            // The reply is left to the command's HttpResponse and is not sent here.
            return HttpdResult::More;
        } catch (const std::exception& e) {
            // executeAsync never receives fragments, so the error reply goes out with an empty
            // list.
            replaceWithError(reply, fragments, e);
            sendJsonReply(httpRequest, reply);
            return HttpdResult::Done;
        }
    }
    // Set before execute, so a command that adds only its own keys leaves the status "OK".
    reply.put("status", "OK");
    try {
        execute(request, reply, fragments);
    } catch (const std::exception& e) {
        replaceWithError(reply, fragments, e);
    }
    // Reached after success and after a caught exception alike, so every synchronous request gets
    // exactly one reply.
    sendJsonReply(httpRequest, reply, fragments);
    return HttpdResult::Done;
}
