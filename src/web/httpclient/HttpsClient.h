#pragma once

#include "web/httpclient/HttpClient.h"
#include "web/httpclient/ReplyBody.h"

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <optional>
#include <vector>

// One HTTPS POST over HTTP/1.0 to port 443: resolve, connect to the host's
// addresses in turn, a verified TLS handshake, the request, status 200 only,
// the header block, then the body as the headers frame it (up to its
// Content-Length, through its last chunk with the chunk framing taken off, or
// to the end of the connection) with its transfer codings undone, unpacked
// when its Content-Encoding is gzip or deflate (unless left packed for the
// handler). A body short of its Content-Length or last chunk is refused
// however the connection ends, and so is one whose framing does not read or
// whose content passes the limit, as received or with its transfer codings
// undone (at the headers when its Content-Length says so); one without either
// is whole only when the closing TLS message ends it.
// No redirect is followed and no connection is reused.
class HttpsClient : public HttpClient {
public:
    // The program's one TLS context: the system's trust store (so SSL_CERT_FILE
    // points it elsewhere), peer verification, TLS compression off. Throws
    // boost::system::system_error when the TLS library cannot make it.
    static boost::shared_ptr<boost::asio::ssl::context> makeContext();

    // Splits "https://host/path?query": the host runs to the first '/', the path
    // is the rest ("/" when empty). A ':' stays in the host: the port is always
    // 443.
    static bool parseUrl(const std::string& url, std::string& host, std::string& path);

    HttpsClient(boost::asio::io_context& eventLoop, boost::shared_ptr<boost::asio::ssl::context> context,
                const HttpClientLimits& limits = HttpClientLimits());
    ~HttpsClient() override;

    // Any thread: the request starts on the event loop, and its outcome goes to
    // the handler there. A post while a request runs reports "Already started".
    // The caller encodes the body; it is sent byte for byte.
    void post(const std::string& url, const std::string& body);

protected:
    // Asks for the host's addresses, in the order the system prefers them;
    // the answer goes to handleResolve. A test gives addresses of its own.
    virtual void resolve();
    void handleResolve(const boost::system::error_code& error, std::vector<boost::asio::ip::tcp::endpoint> found);

private:
    void start(const std::string& url, const std::string& body);
    void writeRequest(const std::string& body);
    void verifyPeerAs(const std::string& name);
    void connectNext();
    void handleConnect(const boost::system::error_code& error, size_t made);
    void handleHandshake(const boost::system::error_code& error);
    void handleWrite(const boost::system::error_code& error);
    void handleStatusLine(const boost::system::error_code& error);
    void handleHeaders(const boost::system::error_code& error);
    void handleContent(const boost::system::error_code& error);
    void readHeaderLines();
    void readContent();
    void takeBody(const boost::system::error_code& error);
    // Reports a body too large or unreadable and ends the request.
    bool bodyFault();
    void finishContent();
    void reportReadError(const boost::system::error_code& error, const char* tooLarge);
    void closeConnection() override;
    boost::shared_ptr<HttpsClient> self();

    boost::shared_ptr<boost::asio::ssl::context> context;
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream;
    // The host's addresses, tried in turn until one answers.
    std::vector<boost::asio::ip::tcp::endpoint> addresses;
    size_t attempt = 0;
    boost::asio::steady_timer::time_point connectDeadline;
    std::optional<ReplyBody> body;  // framed by the reply's headers
    size_t bodyBytes = 0;           // as received, before any unpacking
};
