#pragma once

#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/shared_ptr.hpp>

class HttpRequest;
class JsonFragments;

// Writes a complete synchronous JSON reply on the request's connection: status
// 200, compact JSON with one newline, gzip-compressed when the request accepts
// it. The body goes as one chunk; a HEAD request gets the headers alone.
void sendJsonReply(const boost::shared_ptr<HttpRequest>& request, const boost::property_tree::ptree& reply);
// The same with the JSON text written ahead for some of the reply's nodes.
void sendJsonReply(const boost::shared_ptr<HttpRequest>& request, const boost::property_tree::ptree& reply,
                   const JsonFragments& fragments);
