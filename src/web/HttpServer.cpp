/*
 * Runs the web side: a poll thread drives the HTTP library, and each request passes, in this
 * order, authorization, the embedded files, each registered image folder and the "/json" command
 * endpoint. Synchronous commands write straight into the connection's send buffer, and their bytes
 * may be kept and replayed to other connections asking the same thing. Asynchronous commands and
 * streamed files get an HttpResponse registered under a fresh id and reached through the
 * connection's connectionParam; later Poll events drain it, and a finished reply or a Close
 * removes it from the registry. stop joins the poll thread before destroying the server.
 */
#include "web/HttpServer.h"

#include "core/Logger.h"
#include "web/Base64.h"
#include "web/BaseCommand.h"
#include "web/BmpToPng.h"
#include "web/HttpRequest.h"
#include "web/HttpResponse.h"
#include "web/HttpServerException.h"
#include "core/JsonDepth.h"
#include "core/JsonFragments.h"
#include "web/JsonParserWrite.h"
#include "web/JsonReply.h"
#include "web/StaticFiles.h"
#include "web/httpd/HttpdReply.h"
#include "web/httpd/NetConnection.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <boost/make_shared.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// Body of the 401 reply; sizeof minus one leaves out the terminating NUL, giving 16 bytes.
const char kUnauthorized[] = "401 Unauthorized";

// Ends the header block with an empty line and begins no body; HEAD replies use it after stating
// their length in Content-Length.
void endHeaderBlock(HttpdConnection* connection) {
    bufferAppend(&connection->netConnection->sendBuffer, "\r\n", 2);
}

bool isGetOrHead(const std::string& method) {
    return method == "GET" || method == "HEAD";
}

// A name of one file directly inside an image folder.
bool isPlainFileName(const std::string& name) {
    // Only letters, digits, '-', '.' and '_' pass, so no '/' can reach another folder; ".."
    // anywhere is refused too, so even "a..b" fails. An empty name passes here, but the caller's
    // length test keeps it out.
    for (const char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                             c == '.' || c == '_';
        if (!allowed) {
            return false;
        }
    }
    return name.find("..") == std::string::npos;
}

// The real path of a file, "" when it cannot be resolved.
std::string realPath(const std::string& path) {
    // realpath resolves symbolic links and "." and ".." parts, and fails for a path that does not
    // exist, which gives "".
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

}  // namespace

// startTime, the second of construction, stands as the modification time of every embedded file in
// its ETag and Last-Modified.
HttpServer::HttpServer(const EmbeddedFileMap* files, WallClock clock, HttpdSettings settings,
                       MonotonicClock monotonicClock)
    : embeddedFiles(files),
      startTime(std::chrono::duration_cast<std::chrono::seconds>(clock().time_since_epoch()).count()),
      clock(std::move(clock)),
      settings(settings),
      monotonicClock(std::move(monotonicClock)) {
    // A missing file map is replaced by an empty one, so lookups need no null check.
    static const EmbeddedFileMap none;
    if (embeddedFiles == nullptr) {
        embeddedFiles = &none;
    }
}

HttpServer::~HttpServer() {
    stop();
}

// Whole Unix seconds from the wall clock given at construction.
int64_t HttpServer::now() const {
    return std::chrono::duration_cast<std::chrono::seconds>(clock().time_since_epoch()).count();
}

void HttpServer::start(unsigned port) {
    settings.name = "web(" + std::to_string(port) + ")";
    // The server is made before the port is set, and the poll thread starts only after both
    // succeed; either failure throws instead of running without a listener.
    server = mg_create_server(this, &HttpServer::onEvent, settings);
    if (server == nullptr) {
        throw HttpServerException("Error mg_create_server()");
    }
    // The error text is copied out before the server is destroyed, and the member is reset so stop
    // finds nothing to destroy.
    const char* error = setOption(server, "listening_port", std::to_string(port).c_str());
    if (error != nullptr) {
        const std::string text = error;
        destroyServer(&server);
        throw HttpServerException("Error set listening_port " + text);
    }
    stopFlag = false;
    pollThread = std::thread([this] { pollLoop(); });
}

// Each pass waits at most 100 ms for activity, so stopFlag is noticed within about that time.
void HttpServer::pollLoop() {
    while (!stopFlag) {
        pollServer(server, 100);
        // Their memory goes back soon after, not at the next request, which
        // may be long in coming.
        sharedReplies_.prune(server->pass, monotonicClock());
    }
}

// The poll thread is joined before the server is destroyed, because pollServer uses it; a second
// call finds nothing to join or destroy.
void HttpServer::stop() {
    if (pollThread.joinable()) {
        stopFlag = true;
        pollThread.join();
    }
    if (server != nullptr) {
        destroyServer(&server);
    }
    // Commands and registered responses are dropped only after the join, since the poll thread
    // reads both; dropping a response also closes any file it was streaming.
    commands.clear();
    MutexLock lock(responsesMutex_);
    responses_.clear();
}

// The port is read back from the listening socket's address, so asking for port 0 yields the one
// the system chose; 0 when not listening.
unsigned HttpServer::port() const {
    return server != nullptr && server->listeningSocket >= 0 ? ntohs(server->listeningAddress.sin_port) : 0;
}

// Kept as "user:password", the text a Basic Authorization header carries in base64; once set it is
// never empty, so every request is checked.
void HttpServer::setAuth(const std::string& user, const std::string& password) {
    credentials = user + ":" + password;
}

// Folders are tried in the order added; the first whose prefix matches the URI answers, even when
// the answer is 404.
void HttpServer::addDirectory(const std::string& urlPrefix, const std::string& folder, bool convertBmp) {
    directories.push_back(DirectoryHandler{urlPrefix, folder, convertBmp});
}

void HttpServer::addCommand(const boost::shared_ptr<BaseCommand>& command) {
    commands.emplace(command->name(), command);  // a second command of a name is dropped
}

// Ids count up and skip any still registered; e.g. with id 6 still registered and lastResponseId_
// at 5, the next id is 7. The registry holds one reference and the caller gets another.
boost::shared_ptr<HttpResponse> HttpServer::createResponse(int64_t requestTime) {
    MutexLock lock(responsesMutex_);
    do {
        ++lastResponseId_;
    } while (responses_.count(lastResponseId_) != 0);
    auto response = boost::shared_ptr<HttpResponse>(new HttpResponse(lastResponseId_, requestTime));
    responses_.emplace(lastResponseId_, response);
    return response;
}

// An empty pointer for an id no longer registered, such as one whose reply finished or whose
// connection closed.
boost::shared_ptr<HttpResponse> HttpServer::findResponse(uint32_t id) {
    MutexLock lock(responsesMutex_);
    const auto found = responses_.find(id);
    return found != responses_.end() ? found->second : boost::shared_ptr<HttpResponse>();
}

size_t HttpServer::pendingResponses() {
    MutexLock lock(responsesMutex_);
    return responses_.size();
}

// The next createResponse hands out last + 1, or the first free id after it.
void HttpServer::continueResponseIdsAfter(uint32_t last) {
    MutexLock lock(responsesMutex_);
    lastResponseId_ = last;
}

// Removing an id that is not registered does nothing.
void HttpServer::removeResponse(uint32_t id) {
    boost::shared_ptr<HttpResponse> removed;  // destroyed after the lock is released
    MutexLock lock(responsesMutex_);
    const auto found = responses_.find(id);
    if (found != responses_.end()) {
        removed = std::move(found->second);
        responses_.erase(found);
    }
}

// Library entry point: serverParam carries the HttpServer passed to mg_create_server, and a
// connection without one is left to the library.
HttpdResult HttpServer::onEvent(HttpdConnection* connection, HttpdEvent event) {
    if (connection == nullptr || connection->serverParam == nullptr) {
        return HttpdResult::NotHandled;
    }
    return static_cast<HttpServer*>(connection->serverParam)->handleEvent(connection, event);
}

// connectionParam holds an HttpResponse only while a deferred reply is attached. Poll events go to
// it, a Request that finds one attached is refused, and Close detaches it and forgets any shared
// reply tied to the connection.
HttpdResult HttpServer::handleEvent(HttpdConnection* connection, HttpdEvent event) {
    if (connection == nullptr) {
        return HttpdResult::NotHandled;
    }
    const int64_t now = this->now();
    auto* response = static_cast<HttpResponse*>(connection->connectionParam);
    switch (event) {
    case HttpdEvent::Poll:
        return response != nullptr ? pollResponse(connection, *response, now) : HttpdResult::NotHandled;
    case HttpdEvent::Request:
        if (response != nullptr) {
            logError("Unknown HttpResponse on initial request");
            return HttpdResult::NotHandled;
        }
        // The request is stamped with the second read at the top of this event.
        return handleRequest(boost::make_shared<HttpRequest>(connection, now));
    case HttpdEvent::Close:
        sharedReplies_.forget(connection);
        if (response != nullptr) {
            detachResponse(connection);
        }
        return HttpdResult::Done;
    default:
        return HttpdResult::NotHandled;
    }
}

// connectionParam is cleared before the registry drops its reference, so no later event on this
// connection reaches the response through it.
void HttpServer::detachResponse(HttpdConnection* connection) {
    auto* response = static_cast<HttpResponse*>(connection->connectionParam);
    connection->connectionParam = nullptr;
    removeResponse(response->id);
}

// Authorization comes first, so no file or command answers an unchecked request; an embedded file
// wins over a folder serving the same URI.
HttpdResult HttpServer::handleRequest(const boost::shared_ptr<HttpRequest>& request) {
    HttpdConnection* connection = request->connection;
    if (!credentials.empty() && !isAuthorized(connection)) {
        sendUnauthorized(connection);
        return HttpdResult::Done;
    }
    if (serveEmbeddedFile(request)) {
        return HttpdResult::Done;
    }
    for (const DirectoryHandler& directory : directories) {
        const HttpdResult result = serveDirectoryFile(request, directory);
        if (result != HttpdResult::NotHandled) {
            return result;
        }
    }
    if (request->uri == "/json") {
        return serveJson(request);
    }
    return HttpdResult::NotHandled;
}

// A missing header, another scheme, bad base64 or an empty decode all give an empty decoded text
// and so false, as does a length that differs from credentials.
bool HttpServer::isAuthorized(HttpdConnection* connection) const {
    const char* header = getHeader(connection, "Authorization");
    const std::string value = header != nullptr ? header : "";
    std::string decoded;
    if (value.compare(0, 6, "Basic ") == 0) {
        try {
            decoded = base64Decode(value.substr(6));
        } catch (const std::exception&) {
            decoded.clear();
        }
    }
    if (decoded.empty() || decoded.size() != credentials.size()) {
        return false;
    }
    // Every byte is compared, so the time taken tells nothing about the password.
    unsigned char difference = 0;
    for (size_t i = 0; i < decoded.size(); ++i) {
        // XOR is zero only for equal bytes, and OR-ing keeps any difference found.
        difference |= static_cast<unsigned char>(decoded[i] ^ credentials[i]);
    }
    return difference == 0;
}

// The status line is written by hand only when none has gone out yet. HEAD gets Content-Length 16
// and an ended header block; any other method gets the text as one chunk.
void HttpServer::sendUnauthorized(HttpdConnection* connection) {
    const bool head = std::string(connection->requestMethod) == "HEAD";
    // The library's table has no reason phrase for 401.
    if (connection->statusCode == 0) {
        connection->statusCode = 401;
        connPrintf(connection, "HTTP/1.1 %d %s\r\n", 401, "Unauthorized");
    }
    sendHeader(connection, "Content-Type", "text/plain");
    if (head) {
        sendHeader(connection, "Content-Length", std::to_string(sizeof kUnauthorized - 1).c_str());
    }
    sendConnectionHeader(connection);
    sendHeader(connection, "WWW-Authenticate", "Basic realm=\"Auth\"");
    if (head) {
        endHeaderBlock(connection);
        return;
    }
    beginChunkedBody(connection);
    writeChunk(connection->netConnection, kUnauthorized, sizeof kUnauthorized - 1);
}

// Every failure leaves as a JSON reply with status ERROR and a message. The nesting depth is
// measured before parsing, so a body nested deeper than kMaxJsonDepth never reaches read_json.
HttpdResult HttpServer::serveJson(const boost::shared_ptr<HttpRequest>& request) {
    boost::property_tree::ptree reply;
    reply.put("status", "ERROR");
    boost::property_tree::ptree tree;
    if (jsonDepth(request->body, kMaxJsonDepth) > kMaxJsonDepth) {
        reply.put("message", "Can't parse json nesting too deep");
        sendJsonReply(request, reply);
        return HttpdResult::Done;
    }
    try {
        std::istringstream body(request->body);
        boost::property_tree::read_json(body, tree);
    } catch (const boost::property_tree::json_parser_error& e) {
        reply.put("message", std::string("Can't parse json ") + e.what());
        sendJsonReply(request, reply);
        return HttpdResult::Done;
    }
    std::string name;
    try {
        // A body without a "req" field fails here.
        name = tree.get<std::string>("req");
    } catch (const boost::property_tree::ptree_error& e) {
        reply.put("message", std::string("Can't get request name ") + e.what());
        sendJsonReply(request, reply);
        return HttpdResult::Done;
    }
    const auto found = commands.find(name);
    if (found == commands.end()) {
        reply.put("message", "Unknown request name");
        sendJsonReply(request, reply);
        return HttpdResult::Done;
    }
    BaseCommand& command = *found->second;
    // Synchronous commands go through runShared, which may answer from a reply kept for another
    // connection.
    if (!command.isAsync()) {
        return runShared(command, tree, request);
    }
    HttpdConnection* connection = request->connection;
    const boost::shared_ptr<HttpResponse> response = createResponse(request->time);
    // HEAD is recorded before the command runs, so pollResponse ends the header block instead of
    // writing a body.
    response->headOnly = request->isHead();
    // The response is attached before run, so a command returning More is continued at later Poll
    // events; any other result detaches it at once and the registry lets it go.
    connection->connectionParam = response.get();
    const HttpdResult result = command.run(tree, request, response.get());
    if (result != HttpdResult::More) {
        detachResponse(connection);
    }
    return result;
}

// Identical requests, matched by method, keep-alive, gzip acceptance and request text, are
// answered by replaying the bytes an earlier run wrote for another connection.
HttpdResult HttpServer::runShared(BaseCommand& command, const boost::property_tree::ptree& tree,
                                  const boost::shared_ptr<HttpRequest>& request) {
    HttpdConnection* connection = request->connection;
    NetConnection* net = connection->netConnection;
    // Only a reply that starts from nothing can be told from what went before.
    if (server == nullptr || connection->statusCode != 0 || (net->flags & kChunkedBody)) {
        // Such a connection runs the command directly and nothing is kept for it.
        return command.run(tree, request, nullptr);
    }
    // The poll pass and the monotonic time are read once before the command runs, so the lookup
    // and the keep both use that moment.
    const uint64_t pass = server->pass;
    const int64_t nowMs = monotonicClock();
    BaseCommand::Wider wider;
    // widen may swap the request for a wider one that many pages can share; the key then uses the
    // wider request's JSON text instead of the raw body, and the widened flag keeps the two kinds
    // of key apart.
    const bool widened = command.widen(tree, nowMs, wider);
    const std::string key = SharedReplies::keyOf(
        request->method, shouldKeepAlive(connection), request->acceptsGzip,
        widened ? boost::property_tree::json_parser::tinyJsonText(wider.request, JsonFragments()) : request->body,
        widened);
    if (const SharedReplies::Reply* reply =
            sharedReplies_.find(key, connection, pass, nowMs, widened || command.readsSnapshot(tree),
                                widened ? std::optional<uint64_t>(wider.from) : std::nullopt)) {
        // A hit copies the kept bytes into this connection's send buffer and restores the status
        // and chunked flag the original run left, so the connection's state matches what was sent.
        queueShared(net, reply->bytes.bytes, reply->bytes.begin, reply->bytes.end);
        connection->statusCode = reply->statusCode;
        if (reply->chunked) {
            net->flags |= kChunkedBody;
        }
        sharedReplies_.served(connection, *reply);
        return HttpdResult::Done;
    }
    // The send buffer's length before the run marks where this reply's bytes begin; only what is
    // appended after it is kept.
    const int32_t before = net->sendBuffer.length;
    const HttpdResult result = command.run(widened ? wider.request : tree, request, nullptr);
    // Only a run that returns Done and wrote something is kept.
    if (result == HttpdResult::Done && net->sendBuffer.length > before) {
        SharedReplies::Reply reply;
        // A widened reply is kept for kWideMs; any other reply's lifetime comes from how long the
        // run took on the monotonic clock.
        reply.answersMs = widened ? SharedReplies::kWideMs : SharedReplies::answersFor(monotonicClock() - nowMs);
        reply.reaches = wider.reaches;
        reply.bytes = shareSentSince(net, size_t(before));
        reply.statusCode = connection->statusCode;
        reply.chunked = (net->flags & kChunkedBody) != 0;
        sharedReplies_.keep(key, connection, pass, nowMs, std::move(reply));
    }
    return result;
}

// The URI without its leading slash names the file, and "/" maps to "index.html". Returns false
// only when no embedded file matches, so the folders and "/json" are tried next.
bool HttpServer::serveEmbeddedFile(const boost::shared_ptr<HttpRequest>& request) {
    std::string path = request->uri;
    if (!path.empty() && path[0] == '/') {
        path.erase(0, 1);
    }
    if (path.empty()) {
        path = "index.html";
    }
    const auto found = embeddedFiles->find(path);
    if (found == embeddedFiles->end()) {
        return false;
    }
    HttpdConnection* connection = request->connection;
    // A matching name with a method other than GET or HEAD gets 404 instead of falling through.
    if (!isGetOrHead(request->method)) {
        sendNotFound(connection);
        return true;
    }
    const std::string& data = found->second.data;
    // The ETag is made from the server's start second and the file's size.
    const std::string etag = makeEtag(startTime, data.size());
    if (isNotModified(connection, startTime, etag)) {
        sendNotModified(connection, httpDate(now()), httpDate(startTime), etag, kEmbeddedFileCacheControl);
        return true;
    }
    sendFileHeaders(connection, mimeTypeForExtension(fileExtension(path)), data.size(), startTime, etag,
                    kEmbeddedFileCacheControl);
    if (request->isHead()) {
        endHeaderBlock(connection);
        return true;
    }
    beginChunkedBody(connection);
    // An empty file writes no data chunk.
    if (!data.empty()) {
        writeChunk(connection->netConnection, data.data(), data.size());
    }
    return true;
}

// Status 200 and the headers of a file; "Content-Length" only for HEAD, whose
// reply is not chunked; "Cache-Control" when one is given.
void HttpServer::sendFileHeaders(HttpdConnection* connection, const std::string& contentType, uint64_t size,
                                 int64_t time, const std::string& etag, const char* cacheControl) {
    sendStatus(connection, 200);
    sendHeader(connection, "Content-Type", contentType.c_str());
    if (std::string(connection->requestMethod) == "HEAD") {
        sendHeader(connection, "Content-Length", std::to_string(size).c_str());
    }
    sendHeader(connection, "Date", httpDate(now()).c_str());
    sendHeader(connection, "Last-Modified", httpDate(time).c_str());
    sendHeader(connection, "Etag", etag.c_str());
    if (cacheControl != nullptr) {
        sendHeader(connection, "Cache-Control", cacheControl);
    }
    sendConnectionHeader(connection);
}

// Once the prefix matches, this folder owns the request: every failure answers 404 and returns
// Done, so later folders and "/json" are not tried.
HttpdResult HttpServer::serveDirectoryFile(const boost::shared_ptr<HttpRequest>& request,
                                           const DirectoryHandler& directory) {
    const std::string& uri = request->uri;
    if (uri.compare(0, directory.urlPrefix.size(), directory.urlPrefix) != 0) {
        return HttpdResult::NotHandled;
    }
    HttpdConnection* connection = request->connection;
    const std::string rest = uri.substr(directory.urlPrefix.size());
    // The rest after the prefix must be "/" plus one plain file name; e.g. prefix "/img" and URI
    // "/img/a.bmp" give name "a.bmp", while "/img" alone or "/imgx" gets 404.
    if (!isGetOrHead(request->method) || rest.size() < 2 || rest[0] != '/' || !isPlainFileName(rest.substr(1))) {
        sendNotFound(connection);
        return HttpdResult::Done;
    }
    const std::string file = directory.folder + rest;
    // A symbolic link inside the folder may point anywhere: only files whose
    // real path lies inside the folder's are served.
    const std::string realFolder = realPath(directory.folder);
    const std::string realFile = realPath(file);
    struct stat status {};
    // Matching against the folder's real path plus "/" stops "/data/img2/x" from passing as inside
    // "/data/img"; the target must also be a regular file, and an empty realFile never matches.
    if (realFolder.empty() || realFile.compare(0, realFolder.size() + 1, realFolder + "/") != 0 ||
        ::stat(realFile.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        sendNotFound(connection);
        return HttpdResult::Done;
    }
    const int64_t time = status.st_mtime;
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    // The nanosecond modification time goes into the conversion cache key with the path and size,
    // so a file rewritten within the same second still misses the cache.
    const int64_t modifiedNs = int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    const std::string etag = makeEtag(time, size);
    if (isNotModified(connection, time, etag)) {
        sendNotModified(connection, httpDate(now()), httpDate(time), etag);
        return HttpdResult::Done;
    }
    const std::string extension = fileExtension(file);
    // Conversion applies only to GET; a HEAD of a BMP gets the raw file's type and size.
    if (extension == "bmp" && directory.convertBmp && request->method == "GET") {
        const ConvertedImages::Key key{realFile, size, modifiedNs};
        ConvertedImages::Png png;
        if (!convertedImages_.find(key, png)) {
            // A conversion may take a second: none for a client that will not read it.
            if (peerHasGone(connection)) {
                connection->netConnection->flags |= kCloseNow;
                return HttpdResult::Done;
            }
            png = convertedImages_.convert(key);
        }
        // A failed conversion leaves png empty, and the raw BMP is streamed instead.
        if (png) {
            sendFileHeaders(connection, "image/png", png->size(), time, etag);
            beginChunkedBody(connection);
            writeChunk(connection->netConnection, png->data(), png->size());
            return HttpdResult::Done;
        }
    }
    // The file is opened before any header goes out, so a file that vanished after stat still gets
    // a clean 404.
    auto stream = std::make_unique<std::ifstream>(realFile, std::ios::binary);
    if (!stream->is_open()) {
        logError("Can't open " + file);
        sendNotFound(connection);
        return HttpdResult::Done;
    }
    sendFileHeaders(connection, mimeTypeForExtension(extension), size, time, etag);
    if (request->isHead()) {
        endHeaderBlock(connection);
        return HttpdResult::Done;
    }
    // A GET hands the open stream to a registered response; later Poll events reach pollResponse,
    // which streams it through sendFileChunk.
    const boost::shared_ptr<HttpResponse> response = createResponse(request->time);
    response->fileStream = std::move(stream);
    response->streaming = true;
    connection->connectionParam = response.get();
    return HttpdResult::More;
}

// Reads a new piece only while fewer than kFileChunkBytes remain unsent, so a slow client never
// has two whole pieces waiting in the buffer.
HttpdResult HttpServer::sendFileChunk(HttpdConnection* connection, HttpResponse& response) {
    NetConnection* net = connection->netConnection;
    if (static_cast<size_t>(pendingSendBytes(net)) >= kFileChunkBytes) {
        return HttpdResult::More;  // the client has not taken the last piece yet
    }
    std::istream& file = *response.fileStream;
    std::string bytes(kFileChunkBytes, '\0');
    file.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    const size_t count = static_cast<size_t>(file.gcount());
    // A short last read sets both fail and eof and is normal; only bad, or fail without eof,
    // counts as a read error.
    if (file.bad() || (file.fail() && !file.eof())) {
        logError("Error read file");
        return HttpdResult::Done;
    }
    beginChunkedBody(connection);
    if (count > 0) {
        writeChunk(net, bytes.data(), count);
    }
    // A read shorter than a piece sets eof, so the last data and the terminating empty chunk leave
    // in the same Poll; when the size is an exact multiple of a piece, one more Poll reads nothing
    // and sends only the terminator.
    if (file.eof()) {
        writeChunk(net, nullptr, 0);
        return HttpdResult::Done;
    }
    return HttpdResult::More;
}

// Writes whatever a producer queued since the last Poll, and returns Done once the reply is
// finished or has been idle too long.
HttpdResult HttpServer::pollResponse(HttpdConnection* connection, HttpResponse& response, int64_t now) {
    if (response.streaming) {
        return sendFileChunk(connection, response);
    }
    HttpResponse::Pending pending = response.takePending();
    // No status means the producer has queued nothing yet, so nothing is written.
    if (pending.status == 0) {
        return HttpdResult::NotHandled;
    }
    if (pending.writeStatus) {
        sendStatus(connection, pending.status);
        response.lastActivity = now;
    }
    if (pending.writeHeaders) {
        for (const auto& header : pending.headers) {
            sendHeader(connection, header.first.c_str(), header.second.c_str());
            response.lastActivity = now;
        }
        // A finished HEAD reply states the length of the taken body parts, since none of them is
        // sent; e.g. parts of 10 and 5 bytes give Content-Length 15.
        if (response.headOnly && pending.finished) {
            size_t length = 0;
            for (const std::string& chunk : pending.bodyChunks) {
                length += chunk.size();
            }
            sendHeader(connection, "Content-Length", std::to_string(length).c_str());
        }
        sendConnectionHeader(connection);
        // HEAD ends the header block here, because no chunked body follows.
        if (response.headOnly) {
            endHeaderBlock(connection);
        }
    }
    for (const std::string& chunk : pending.bodyChunks) {
        // Empty parts are skipped, because a zero-length chunk would end the chunked body early.
        if (!chunk.empty() && !response.headOnly) {
            beginChunkedBody(connection);
            writeChunk(connection->netConnection, chunk.data(), chunk.size());
            response.lastActivity = now;
        }
    }
    if (pending.finished) {
        if (!response.headOnly) {
            beginChunkedBody(connection);
            // The empty chunk closes the chunked body.
            writeChunk(connection->netConnection, nullptr, 0);
        }
        response.lastActivity = now;
        return HttpdResult::Done;
    }
    // Idle time counts from lastActivity, which starts at the request time; a reply that has
    // written nothing for kResponseExpirySeconds is ended.
    if (now - response.lastActivity >= kResponseExpirySeconds) {
        logError("HttpResponse expire");
        return HttpdResult::Done;
    }
    return HttpdResult::NotHandled;
}
