// A cache hit of the "api" command as the web server's thread runs it: the
// request checked, the cached reply's text copied and queued on its pending
// response; and the making of a reply from an answer, as the AnswerWorker
// does it once per answer, for answers of the usual size and of the client's
// 4 MiB limit; and the client's taking of a 4 MiB answer as its reads bring
// it, by the end of its connection (all that a body once cost), by its length,
// and chunked (the chunk framing taken off).
#include "web/HttpResponse.h"
#include "web/HttpServer.h"
#include "web/JsonProxy.h"
#include "web/OutsideRequest.h"
#include "web/ReplyCache.h"
#include "web/httpclient/HttpClientGroup.h"
#include "web/httpclient/HttpsClient.h"
#include "web/httpclient/ReplyBody.h"

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace {

// An airport answer of the usual size, about 1 KB.
const char kAirport[] =
    R"({"icao":"EGLL","iata":"LHR","name":"London Heathrow Airport","location":"London, United Kingdom",)"
    R"("country":"United Kingdom","country_code":"GB","longitude":"-0.461941","latitude":"51.4706",)"
    R"("link":"https:\/\/www.example.org\/airport\/LHR\/","status":200,"runways":[)"
    R"({"ident":"09L\/27R","length":"12802","width":"164","surface":"ASP"},)"
    R"({"ident":"09R\/27L","length":"12008","width":"164","surface":"ASP"}],)"
    R"("frequencies":[{"type":"ATIS","mhz":"113.75"},{"type":"APP","mhz":"119.725"},)"
    R"({"type":"TWR","mhz":"118.5"},{"type":"GND","mhz":"121.9"},{"type":"DEL","mhz":"121.975"}]})";
const char kMetar[] = "2026/12/12 16:50\nEGLL 121650Z AUTO 24010KT 9999 FEW030 BKN045 11/06 Q1012 NOSIG\n";

boost::property_tree::ptree apiRequest(const std::string& api) {
    boost::property_tree::ptree request;
    std::istringstream in(R"({"req":"api","data":{"api":")" + api + R"(","q":"EGLL"}})");
    boost::property_tree::read_json(in, request);
    return request;
}

// 4 MiB of small records, the shape that cost the most to read through a tree.
std::string largeAnswer() {
    std::string answer = "[";
    for (int n = 0; answer.size() < 4 * 1024 * 1024 - 64; ++n) {
        answer += (n ? ",{\"id\":" : "{\"id\":") + std::to_string(n) + R"(,"r":"5B-ABC","v":[1,2.5,true]})";
    }
    return answer + "]";
}

void cacheHit(benchmark::State& state, const std::string& api, const std::string& key, const std::string& answer,
              bool plainText) {
    boost::asio::io_context io;
    HttpServer server;
    ReplyCache cache;
    auto proxy = boost::make_shared<JsonProxy>(io, server, cache, HttpsClient::makeContext(),
                                               boost::make_shared<HttpClientGroup>(), OutsideHosts());
    cache.putSliding(key, answerReply(answer, plainText));
    const auto request = apiRequest(api);
    for (auto _ : state) {
        const auto response = server.createResponse(0);
        proxy->executeAsync(request, nullptr, response.get());
        benchmark::DoNotOptimize(response->takePending().bodyChunks.front().size());
        server.removeResponse(response->id);
    }
    // Nothing went out: every answer came from the cache.
    if (io.poll() != 0) {
        state.SkipWithError("a request went out");
    }
}

void BM_ApiCacheHitAirport(benchmark::State& state) {
    cacheHit(state, "airport", "EGLL", kAirport, false);
}
void BM_ApiCacheHitMetar(benchmark::State& state) {
    cacheHit(state, "metar", "AIRPORTEGLL", kMetar, true);
}
void BM_ApiCacheHitLarge(benchmark::State& state) {
    cacheHit(state, "airport", "EGLL", largeAnswer(), false);
}

void answerReplyOf(benchmark::State& state, const std::string& answer, bool plainText) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(answerReply(answer, plainText).size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(answer.size()));
}
void BM_AnswerReplyAirport(benchmark::State& state) {
    answerReplyOf(state, kAirport, false);
}
void BM_AnswerReplyLarge(benchmark::State& state) {
    answerReplyOf(state, largeAnswer(), false);
}
void BM_AnswerReplyLargeText(benchmark::State& state) {
    answerReplyOf(state, largeAnswer(), true);
}

// Reads of 16 KiB, one TLS record each, of the answer as framed by the headers.
void replyBodyOf(benchmark::State& state, const std::map<std::string, std::string>& fields, const std::string& bytes) {
    HttpHeaders headers;
    headers.headers = fields;
    constexpr size_t kRead = 16 * 1024;
    for (auto _ : state) {
        ReplyBody body(headers);
        std::string content;
        for (size_t at = 0; at < bytes.size(); at += kRead) {
            body.take(bytes.data() + at, std::min(kRead, bytes.size() - at), content);
        }
        benchmark::DoNotOptimize(content.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
void BM_ReplyBodyUntilClose(benchmark::State& state) {
    replyBodyOf(state, {}, largeAnswer());
}
void BM_ReplyBodyLength(benchmark::State& state) {
    const std::string answer = largeAnswer();
    replyBodyOf(state, {{"Content-Length", std::to_string(answer.size())}}, answer);
}
// In chunks of 8 KiB, as servers commonly send them.
void BM_ReplyBodyChunked(benchmark::State& state) {
    const std::string answer = largeAnswer();
    std::string framed;
    constexpr size_t kChunk = 8 * 1024;
    for (size_t at = 0; at < answer.size(); at += kChunk) {
        const size_t size = std::min(kChunk, answer.size() - at);
        char line[32];
        std::snprintf(line, sizeof line, "%zx\r\n", size);
        framed += line + answer.substr(at, size) + "\r\n";
    }
    replyBodyOf(state, {{"Transfer-Encoding", "chunked"}}, framed + "0\r\n\r\n");
}

BENCHMARK(BM_ApiCacheHitAirport);
BENCHMARK(BM_ApiCacheHitMetar);
BENCHMARK(BM_ApiCacheHitLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnswerReplyAirport);
BENCHMARK(BM_AnswerReplyLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnswerReplyLargeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplyBodyUntilClose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplyBodyLength)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplyBodyChunked)->Unit(benchmark::kMillisecond);

}  // namespace
