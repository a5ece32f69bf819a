// A cache hit of the "api" command as the web server's thread runs it: the
// request checked, the cached answer read (and, for the JSON kinds, parsed),
// the reply written and queued on its pending response.
#include "web/HttpResponse.h"
#include "web/HttpServer.h"
#include "web/JsonProxy.h"
#include "web/ReplyCache.h"
#include "web/httpclient/HttpClientGroup.h"
#include "web/httpclient/HttpsClient.h"

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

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

void cacheHit(benchmark::State& state, const std::string& api, const std::string& key, const std::string& value) {
    boost::asio::io_context io;
    HttpServer server;
    ReplyCache cache;
    auto proxy = boost::make_shared<JsonProxy>(io, server, cache, HttpsClient::makeContext(),
                                               boost::make_shared<HttpClientGroup>(), OutsideHosts());
    cache.putSliding(key, value);
    const auto request = apiRequest(api);
    for (auto _ : state) {
        const auto response = server.createResponse(0);
        proxy->executeAsync(request, nullptr, response.get());
        benchmark::DoNotOptimize(response->bodyChunks.front().size());
        server.removeResponse(response->id);
    }
    // Nothing went out: every answer came from the cache.
    if (io.poll() != 0) {
        state.SkipWithError("a request went out");
    }
}

void BM_ApiCacheHitAirport(benchmark::State& state) {
    cacheHit(state, "airport", "EGLL", kAirport);
}
void BM_ApiCacheHitMetar(benchmark::State& state) {
    cacheHit(state, "metar", "AIRPORTEGLL", kMetar);
}

BENCHMARK(BM_ApiCacheHitAirport);
BENCHMARK(BM_ApiCacheHitMetar);

}  // namespace
