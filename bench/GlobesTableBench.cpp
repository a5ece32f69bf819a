// The Zovar-E table: its update on the hub's road for the recorded frame mix,
// and the text of a busy table.
#include "codec/Message.h"
#include "codec/ModesData.h"
#include "codec/ModesDecoder.h"
#include "codec/ReceiverLocation.h"
#include "routing/GlobesAircraft.h"
#include "routing/GlobesTable.h"

#include "RecordedFrames.h"

#include <benchmark/benchmark.h>

#include <boost/make_shared.hpp>

#include <string>
#include <vector>

namespace {

// A fixed epoch second, so receive times and the clocks built on them repeat from run to run.
constexpr int32_t kStart = 1700000000;

// The decoded records of the recorded frames, as the hub hands them to the table.
std::vector<boost::shared_ptr<ModesData>> decodedRecords() {
    // Frames that decoder.decode rejects are dropped, so there can be fewer records than recorded
    // frames. Every message shares the one default location.
    ReceiverLocation location;
    ModesDecoder decoder;
    std::vector<boost::shared_ptr<ModesData>> records;
    for (const auto& frame : recordedFrames()) {
        auto message = boost::make_shared<Message>();
        message->frame.assign(frame.begin(), frame.end());
        message->source = &location;
        message->receiveTime = kStart;
        auto data = boost::make_shared<ModesData>();
        if (decoder.decode(message, data)) records.push_back(data);
    }
    return records;
}

// The same record objects are reused in every iteration: each one's receiveTime is rewritten in
// place before the update. The clock moves one second per pass over the whole mix.
void BM_GlobesUpdateRecordedFrames(benchmark::State& state) {
    const auto records = decodedRecords();
    GlobesTable table;
    int32_t time = kStart;
    for (auto _ : state) {
        // About as many frames per second as a busy receiver delivers.
        ++time;
        for (const auto& record : records) {
            record->receiveTime = time;
            table.update(record);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(records.size()));
    state.counters["frames"] = double(records.size());
    // The table's size after the last iteration, that is, how many aircraft it still holds.
    state.counters["aircraft"] = double(table.size());
}

// A message that fills every column, as a busy Comm-B and ADS-B target does.
ModesData busyMessage(uint32_t address) {
    ModesData d;
    d.df = 17;
    d.typeCode = 11;
    d.address = address;
    d.receiveTime = kStart;
    d.callsign = "ABC1234";
    for (int field :
         {FieldCallsign, FieldCat,  FieldCat2, FieldFs,       FieldCa,   FieldDr,   FieldUm,   FieldSquawk, FieldLat,
          FieldLon,      FieldNic,  FieldNucr, FieldAltitude, FieldMbit, FieldQbit, FieldGnss, FieldVsrc,   FieldVr,
          FieldTt,       FieldAst,  FieldIas,  FieldTas,      FieldGs,   FieldPa,   FieldAcas, FieldAlrt,   FieldSpi,
          FieldGr,       FieldIc,   FieldSsc,  FieldIfr,      FieldTs,   FieldRi,   FieldCc,   FieldCpr,    FieldPs,
          FieldWdir,     FieldWspd, FieldTemp, FieldMcp,      FieldMcps, FieldFms,  FieldQnh,  FieldFcu,    FieldRa,
          FieldTr,       FieldHae,  FieldHab,  FieldMach,     FieldHdg,  FieldSl}) {
        d.set(field);
    }
    d.cat = 4;
    d.cat2 = 3;
    d.squawk = 0x7421;
    // Positions spread with the address. For 0x400007, address % 100 is 11 and address % 70 is 51,
    // so lat is 34.233456 and lon is 33.144321.
    d.lat = 34.123456 + address % 100 * 0.01;
    d.lon = 33.654321 - address % 70 * 0.01;
    d.altitude = 37025;
    d.vr = -1344;
    d.tt = 123.4;
    d.tas = 456;
    d.gs = 471.3;
    d.temp = -56.25;
    d.ra = -2.1;
    d.tr = 0.25;
    d.hdg = 121.9;
    d.mach = 792;
    d.qnh = 1013;
    return d;
}

// The record is applied first as DF17, then relabelled with each of DF 0, 4, 5, 11, 16, 20 and 21,
// so the aircraft has received the same fields under each of those downlink formats.
GlobesAircraft busyAircraft(uint32_t address) {
    GlobesAircraft aircraft;
    ModesData d = busyMessage(address);
    aircraft.update(d);
    for (int df : {0, 4, 5, 11, 16, 20, 21}) {
        d.df = df;
        aircraft.update(d);
    }
    return aircraft;
}

void BM_GlobesWriteLine1000(benchmark::State& state) {
    std::vector<GlobesAircraft> aircraft;
    // Addresses step by 7 from 0x400000, giving 1000 distinct aircraft.
    for (uint32_t i = 0; i < 1000; ++i) aircraft.push_back(busyAircraft(0x400000 + i * 7));
    const std::string station = "XY1";
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text;
        // All 1000 lines are appended to one string at kStart + 5, five seconds after the
        // messages' receive time. bytes keeps the length from the last pass.
        for (const auto& a : aircraft) a.writeLine(kStart + 5, station, text);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = double(bytes);
}

void BM_GlobesDump1000(benchmark::State& state) {
    int32_t now = kStart + 5;
    // The clock reads `now` by reference, so every dump sees kStart + 5.
    GlobesTable table([&now] { return std::chrono::system_clock::from_time_t(now); });
    for (uint32_t i = 0; i < 1000; ++i) {
        table.update(boost::make_shared<ModesData>(busyMessage(0x400000 + i * 7)));
    }
    for (auto _ : state) {
        std::string text = table.dump("XY1");
        benchmark::DoNotOptimize(text.data());
    }
}

// The update of a busy sky: one message of each of `state.range(0)` aircraft in
// turn, at about the rate a station hears them (7 messages per aircraft per second).
void BM_GlobesUpdateManyAircraft(benchmark::State& state) {
    // Messages are updated round-robin, one per iteration. Time advances one second after count ×
    // 7 updates: with 1000 aircraft, every 7000 iterations.
    const uint32_t count = uint32_t(state.range(0));
    std::vector<boost::shared_ptr<ModesData>> messages;
    for (uint32_t i = 0; i < count; ++i) {
        messages.push_back(boost::make_shared<ModesData>(busyMessage(0x400000 + i * 7)));
    }
    GlobesTable table;
    int32_t time = kStart;
    size_t next = 0;
    int64_t done = 0;
    for (auto _ : state) {
        const auto& message = messages[next];
        message->receiveTime = time;
        table.update(message);
        // Wraps to the first aircraft after the last, so every aircraft is updated once per cycle.
        if (++next == messages.size()) next = 0;
        if (++done % (int64_t(count) * 7) == 0) ++time;
    }
    state.SetItemsProcessed(done);
}

}  // namespace

BENCHMARK(BM_GlobesUpdateManyAircraft)->Arg(1000)->Arg(10000)->Arg(30000);
BENCHMARK(BM_GlobesUpdateRecordedFrames);
BENCHMARK(BM_GlobesWriteLine1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlobesDump1000)->Unit(benchmark::kMicrosecond);
