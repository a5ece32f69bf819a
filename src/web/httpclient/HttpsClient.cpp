#include "web/httpclient/HttpsClient.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/make_shared.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <istream>
#include <ostream>
#include <utility>

namespace {

constexpr char kScheme[] = "https://";
constexpr size_t kSchemeLength = sizeof kScheme - 1;

using BufferIterator = boost::asio::buffers_iterator<boost::asio::streambuf::const_buffers_type>;

// The header block ends with an empty line; a reply without headers has that
// line right after its status line.
std::pair<BufferIterator, bool> endOfHeaderBlock(BufferIterator begin, BufferIterator end) {
    if (end - begin >= 2 && begin[0] == '\r' && begin[1] == '\n') {
        return {begin + 2, true};
    }
    static const char kEmptyLine[] = "\r\n\r\n";
    const auto found = std::search(begin, end, kEmptyLine, kEmptyLine + 4);
    if (found != end) {
        return {found + 4, true};
    }
    return {begin, false};
}

}  // namespace

boost::shared_ptr<boost::asio::ssl::context> HttpsClient::makeContext() {
    auto context = boost::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
    context->set_options(boost::asio::ssl::context::default_workarounds | boost::asio::ssl::context::no_compression);
    context->set_default_verify_paths();
    context->set_verify_mode(boost::asio::ssl::verify_peer);
    return context;
}

bool HttpsClient::parseUrl(const std::string& url, std::string& host, std::string& path) {
    if (url.size() < kSchemeLength || url.compare(0, kSchemeLength, kScheme) != 0) {
        return false;
    }
    const size_t slash = url.find('/', kSchemeLength);
    host = url.substr(kSchemeLength, slash == std::string::npos ? std::string::npos : slash - kSchemeLength);
    path = slash == std::string::npos ? "/" : url.substr(slash);
    return true;
}

HttpsClient::HttpsClient(boost::asio::io_context& eventLoop, boost::shared_ptr<boost::asio::ssl::context> context,
                         const HttpClientLimits& limits)
    : HttpClient(eventLoop, limits), context(std::move(context)), stream(eventLoop, *this->context) {}

HttpsClient::~HttpsClient() {
    stop();
}

boost::shared_ptr<HttpsClient> HttpsClient::self() {
    return boost::static_pointer_cast<HttpsClient>(shared_from_this());
}

void HttpsClient::post(const std::string& url, const std::string& body) {
    // The caller may be another thread (the web server's): nothing of the
    // request is touched before the event loop runs its start.
    boost::asio::post(eventLoop, [self = self(), url, body] { self->start(url, body); });
}

void HttpsClient::start(const std::string& newUrl, const std::string& body) {
    if (!stopped) {
        report("Already started");
        return;
    }
    if (groupClosed()) {
        return;
    }
    stopped = false;
    url = newUrl;
    port = 443;
    if (!parseUrl(url, host, path)) {
        reportAndStop("Unable parse url");
        return;
    }
    writeRequest(body);
    armRequestTimer();
    // Asio's resolver asks on a thread of its own and its answer, however
    // soon it comes, runs on this event loop only after this returns: the
    // limit is armed by then either way. It is armed first so that a resolve()
    // that answers within the call (a test's) keeps the connect limit that its
    // answer arms.
    armResolveTimer();
    resolve();
}

void HttpsClient::resolve() {
    resolver.async_resolve(host, "https",
                           [self = self()](const boost::system::error_code& error,
                                           const boost::asio::ip::tcp::resolver::results_type& results) {
                               std::vector<boost::asio::ip::tcp::endpoint> addresses;
                               for (const auto& result : results) {
                                   addresses.push_back(result.endpoint());
                               }
                               self->handleResolve(error, std::move(addresses));
                           });
}

void HttpsClient::writeRequest(const std::string& body) {
    std::ostream request(&requestBuffer);
    request << "POST " << path << " HTTP/1.0\r\n"
            << "Host: " << host << "\r\n"
            << "Accept: application/json,text/plain\r\n"
            << "Accept-Encoding: gzip,deflate\r\n"
            << "Content-Type: application/x-www-form-urlencoded; charset=utf-8\r\n"
            << "Content-Length: " << body.size() << "\r\n";
    if (requestHeaders) {
        for (const auto& header : requestHeaders->headers) {
            request << header.first << ": " << header.second << "\r\n";
        }
    }
    request << "\r\n" << body;
}

void HttpsClient::handleResolve(const boost::system::error_code& error,
                                std::vector<boost::asio::ip::tcp::endpoint> found) {
    if (isStale(error)) {
        return;
    }
    endStage();
    if (error || found.empty()) {
        const auto fault = error ? error : make_error_code(boost::asio::error::host_not_found);
        reportAndStop("Can't resolve host " + host + " " + fault.message());
        return;
    }
    addresses = std::move(found);
    for (auto& address : addresses) {
        address.port(static_cast<unsigned short>(port));
    }
    attempt = 0;
    connectDeadline = boost::asio::steady_timer::clock_type::now() + limits.connectTimeout;
    connectNext();
}

// An address that does not answer (an IPv6 one on a machine whose IPv6 route
// is broken) must not use up the time of the next: each attempt gets an even
// share of what is left of the connect limit, and an attempt that fails early
// leaves its time to those after it.
void HttpsClient::connectNext() {
    const auto left = connectDeadline - boost::asio::steady_timer::clock_type::now();
    if (left <= boost::asio::steady_timer::duration::zero()) {
        reportAndStop("Connect timeout url " + url);
        return;
    }
    // The socket of an attempt given up; the next one opens it for its family.
    closeConnection();
    stream.lowest_layer().async_connect(
        addresses[attempt],
        [self = self(), made = attempt](const boost::system::error_code& error) { self->handleConnect(error, made); });
    armStageTimer(left / static_cast<int>(addresses.size() - attempt), "Connect timer ", [this] {
        if (attempt + 1 < addresses.size()) {
            ++attempt;
            connectNext();
        } else {
            reportAndStop("Connect timeout url " + url);
        }
    });
}

void HttpsClient::handleConnect(const boost::system::error_code& error, size_t made) {
    // An attempt given up may have connected in the meantime: only the
    // current one counts.
    if (isStale(error) || made != attempt) {
        return;
    }
    endStage();
    if (error && attempt + 1 < addresses.size()) {
        ++attempt;
        connectNext();
        return;
    }
    if (error) {
        reportAndStop("Connect host HTTPS" + host + ":" + std::to_string(port) + " error " + error.message());
        return;
    }
    verifyPeerAs(host);
    stream.async_handshake(boost::asio::ssl::stream_base::client,
                           [self = self()](const boost::system::error_code& error) { self->handleHandshake(error); });
}

// The certificate must name the host: its DNS name (sent as the server name
// too) or its IP address when the URL gives one.
void HttpsClient::verifyPeerAs(const std::string& name) {
    SSL* ssl = stream.native_handle();
    boost::system::error_code notAnAddress;
    boost::asio::ip::make_address(name, notAnAddress);
    if (notAnAddress) {
        SSL_set_tlsext_host_name(ssl, name.c_str());
        SSL_set1_host(ssl, name.c_str());
    } else {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str());
    }
    stream.set_verify_mode(boost::asio::ssl::verify_peer);
}

void HttpsClient::handleHandshake(const boost::system::error_code& error) {
    if (isStale(error)) {
        return;
    }
    if (error) {
        reportAndStop("Connect host " + host + ":" + std::to_string(port) + " error " + error.message());
        return;
    }
    boost::asio::async_write(stream, requestBuffer, [self = self()](const boost::system::error_code& error, size_t) {
        self->handleWrite(error);
    });
}

void HttpsClient::handleWrite(const boost::system::error_code& error) {
    if (isStale(error)) {
        return;
    }
    if (error) {
        reportAndStop("Write error " + error.message());
        return;
    }
    boost::asio::async_read_until(
        stream, responseBuffer, "\r\n",
        [self = self()](const boost::system::error_code& error, size_t) { self->handleStatusLine(error); });
}

void HttpsClient::reportReadError(const boost::system::error_code& error, const char* tooLarge) {
    // A full buffer without the awaited delimiter: the reply's head is too big.
    if (error == boost::asio::error::not_found) {
        reportAndStop(std::string("Read error ") + tooLarge);
    } else {
        reportAndStop("Read error " + error.message());
    }
}

void HttpsClient::handleStatusLine(const boost::system::error_code& error) {
    if (isStale(error)) {
        return;
    }
    if (error) {
        reportReadError(error, "status line too long");
        return;
    }
    std::istream line(&responseBuffer);
    std::string version;
    unsigned int code = 0;
    std::string reason;
    line >> version;
    if (line) {
        line >> code;
    }
    if (line) {
        std::getline(line, reason);
    }
    if (!line || version.compare(0, 5, "HTTP/") != 0) {
        reportAndStop("Invalid HTTP response " + version);
        return;
    }
    if (code != 200) {
        reportAndStop("HTTP response code: " + std::to_string(code));
        return;
    }
    boost::asio::async_read_until(
        stream, responseBuffer, &endOfHeaderBlock,
        [self = self()](const boost::system::error_code& error, size_t) { self->handleHeaders(error); });
}

void HttpsClient::handleHeaders(const boost::system::error_code& error) {
    if (isStale(error)) {
        return;
    }
    if (error) {
        reportReadError(error, "header block too large");
        return;
    }
    readHeaderLines();
    body.emplace(*responseHeaders, limits.maxReplyBytes);
    if (bodyFault()) {
        return;
    }
    // Room for the whole body at once: growing to it would hold up to twice
    // its size.
    if (body->framing() == ReplyBody::Framing::Length) {
        content.reserve(body->length());
    }
    // The bytes after the header block are the body's first.
    takeBody(boost::system::error_code());
}

void HttpsClient::readHeaderLines() {
    static const char kWhiteSpace[] = " \t\r\n\v\f";
    std::istream block(&responseBuffer);
    std::string line;
    while (std::getline(block, line) && line != "\r") {
        const size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
        boost::algorithm::trim_if(name, boost::algorithm::is_any_of(kWhiteSpace));
        boost::algorithm::trim_if(value, boost::algorithm::is_any_of(kWhiteSpace));
        // Every Content-Length and Transfer-Encoding counts: lengths that
        // disagree leave the body's end unclear, and each coding must be undone.
        responseHeaders->addReceived(name, value);
    }
}

void HttpsClient::readContent() {
    boost::asio::async_read(
        stream, responseBuffer, boost::asio::transfer_at_least(1),
        [self = self()](const boost::system::error_code& error, size_t) { self->handleContent(error); });
}

void HttpsClient::handleContent(const boost::system::error_code& error) {
    if (isStale(error)) {
        return;
    }
    takeBody(error);
}

void HttpsClient::takeBody(const boost::system::error_code& error) {
    const auto received = responseBuffer.data();
    for (auto piece = boost::asio::buffer_sequence_begin(received); piece != boost::asio::buffer_sequence_end(received);
         ++piece) {
        bodyBytes += body->take(static_cast<const char*>(piece->data()), piece->size(), content);
    }
    responseBuffer.consume(responseBuffer.size());
    if (bodyBytes > limits.maxReplyBytes) {
        content.clear();
        reportAndStop("Read error reply too large");
        return;
    }
    const bool closedInOrder = error == boost::asio::error::eof;
    if (closedInOrder) {
        body->endOfConnection(content);
    }
    if (bodyFault()) {
        return;
    }
    // A body whole by its length or last chunk stands however the connection
    // ends, and the bytes after it are no part of it: many servers close
    // without the closing TLS message. Without either, only that message
    // tells the body's end from a cut.
    if (body->isComplete()) {
        finishContent();
    } else if (!error) {
        readContent();
    } else if (closedInOrder) {
        // The closing TLS message came before the body's end.
        reportAndStop("Read error reply cut short");
    } else {
        reportAndStop("Read error " + error.message());
    }
}

bool HttpsClient::bodyFault() {
    if (body->isTooLarge()) {
        content.clear();
        reportAndStop("Read error reply too large");
    } else if (!body->isValid()) {
        reportAndStop("Read error reply framing invalid");
    } else {
        return false;
    }
    return true;
}

void HttpsClient::finishContent() {
    const std::string* coding = responseHeaders->findAnyCase("Content-Encoding");
    if (!unpackContent) {
        contentEncoding = coding ? *coding : std::string();
    } else if (coding) {
        const std::string error = unpack(*coding, content);
        if (!error.empty()) {
            reportAndStop(error);
            return;
        }
    }
    if (handler) {
        handler->onResponse(shared_from_this());
    }
    stop();
}

void HttpsClient::closeConnection() {
    boost::system::error_code ignored;
    stream.lowest_layer().close(ignored);
}
