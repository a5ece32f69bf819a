#include "tracking/StatsAircraft.h"

#include "codec/CountryTable.h"
#include "codec/Message.h"
#include "codec/ModesData.h"
#include "core/AirData.h"
#include "core/Geodesy.h"
#include "tracking/AirInfoQueue.h"
#include "tracking/AircraftContext.h"
#include "tracking/AircraftRecord.h"
#include "tracking/ReceiverRange.h"
#include "tracking/ReplyTree.h"

#include <cmath>
#include <memory>

namespace {

constexpr uint32_t kSilentSeconds = 20;
constexpr uint32_t kMlatHoldSeconds = 60;

// An item that the decoder fills straight from one ModesData field.
struct ItemSource {
    int item;
    int field;
    int32_t ModesData::*integer;
    double ModesData::*real;
    bool ModesData::*flag;
};

// A row of the field table seen from its item: which item the field fills as
// decoded, if any. TAS goes through the airspeed filter and HDG is derived.
struct ItemOfField {
    int item;
    bool direct;

    constexpr ItemSource operator()(int field, int32_t ModesData::*member) const {
        return direct ? ItemSource{item, field, member, nullptr, nullptr} : kNone;
    }
    constexpr ItemSource operator()(int field, double ModesData::*member) const {
        return direct ? ItemSource{item, field, nullptr, member, nullptr} : kNone;
    }
    constexpr ItemSource operator()(int field, bool ModesData::*member) const {
        return direct ? ItemSource{item, field, nullptr, nullptr, member} : kNone;
    }
    constexpr ItemSource operator()(int, std::string ModesData::*) const { return kNone; }

    static constexpr ItemSource kNone{-1, -1, nullptr, nullptr, nullptr};
};

// Every field of the table; those that fill no item as decoded have item -1.
const ItemSource kItemSources[] = {
#define ORVANE_ITEM_SOURCE_ROW(Name, bit, member, kind, label, item, zovar)                               \
    ItemOfField{ORVANE_ITEM_RANK(item), ORVANE_ITEM_SOURCE(item) == ModesItemSource::Direct}(Field##Name, \
                                                                                             &ModesData::member),
    ORVANE_MODES_FIELDS(ORVANE_ITEM_SOURCE_ROW)
#undef ORVANE_ITEM_SOURCE_ROW
};

// The age rule: a value is written while it changes and is fresh; once it has
// not been updated for 30 s it is cancelled with "" once for every client. A
// client that missed a close also has the values the reset cleared cancelled.
template <typename T, typename Write>
void writeAged(AircraftRecord& record, const char* key, TimedValue<T>& value, uint64_t clientEpoch, uint64_t tableEpoch,
               uint32_t now, bool missedClose, Write write) {
    if (value.hasValue()) {
        value.markStale(tableEpoch, now);
        if (value.isChangedSince(clientEpoch, now)) {
            write(value.value);
            return;
        }
    }
    if (value.isStaleSince(clientEpoch) || (missedClose && !value.hasValue())) record.addCancel(key);
}

// A time of 0 asks only whether there is a value.
template <typename T>
bool isFresh(const TimedValue<T>& value, uint32_t now) {
    return value.hasValue() && (now == 0 || value.isFresh(now));
}

// How a value of the flight goes into the JSON object.
struct Aged {};     // while it changes and is fresh, cancelled once it has aged
struct Changed {};  // whenever it changed, whatever its age
struct Fresh {};    // whenever it changed and is fresh; never cancelled for its age
struct Country {};  // as Changed, in place of the database's key of the same name

// The places of the keys that outlive a flight, among those of the flight.
enum class Place { Items, MarksAndTrack };

void addValue(AircraftRecord& record, const char* key, float value) {
    record.addFloat(key, value);
}
void addValue(AircraftRecord& record, const char* key, bool value) {
    record.addBool(key, value);
}
void addValue(AircraftRecord& record, const char* key, int32_t value) {
    record.addInt(key, value);
}
void addValue(AircraftRecord& record, const char* key, uint32_t value) {
    record.addInt(key, value);
}
void addValue(AircraftRecord& record, const char* key, const std::string& value) {
    record.addText(key, value);
}

struct AddValue {
    template <typename T>
    void operator()(AircraftRecord& record, const char* key, const T& value) const {
        addValue(record, key, value);
    }
};

void addSquawk(AircraftRecord& record, const char* key, int32_t code) {
    record.addText(key, hexText(uint32_t(code) & 0xFFFF, 4));
}

void addFlagPath(AircraftRecord& record, const char* key, const std::string& flag) {
    record.addText(key, "/img/flags/", flag);
}

// What the close of a flight does to each of its values.
struct FlightClearer {
    template <typename Form, typename T, typename... Add>
    void operator()(Form, const char*, TimedValue<T>& value, Add...) {
        value.clear();
    }
    void operator()(const char*, uint64_t& firstSeenEpoch, uint32_t) { firstSeenEpoch = 0; }
    void operator()(DbRecordMap& fields, uint32_t) { fields.clear(); }
    void operator()(AircraftTrack& track) { track.reset(); }
    void operator()(Place) {}
};

// Writes each value of the flight that changed after the client's epoch, and
// the keys that outlive the flight at their places. A client that missed the
// close has every value that the next flight has not given again cancelled.
template <typename WritePlace>
struct FlightWriter {
    AircraftRecord& record;
    uint64_t client;
    uint64_t tableEpoch;
    uint32_t now;
    bool missed;
    WritePlace& writePlace;

    template <typename T, typename Add = AddValue>
    void operator()(Aged, const char* key, TimedValue<T>& value, Add add = {}) {
        writeAged(record, key, value, client, tableEpoch, now, missed, [&](const T& v) { add(record, key, v); });
    }
    template <typename T, typename Add = AddValue>
    void operator()(Changed, const char* key, const TimedValue<T>& value, Add add = {}) {
        if (value.isChangedSinceAnyAge(client)) {
            add(record, key, value.value);
        } else if (missed) {
            record.addCancel(key);
        }
    }
    void operator()(Fresh, const char* key, const TimedText& value) {
        if (value.isChangedSince(client, now)) {
            record.addText(key, value.value);
        } else if (missed) {
            record.addCancel(key);
        }
    }
    // The country of the address block stands in for the database's, which
    // is kept when the block has none.
    void operator()(Country, const char* key, const TimedText& value) {
        if (value.isChangedSinceAnyAge(client)) {
            record.insertText(record.size(), key, value.value);
        } else if (missed && !record.has(key)) {
            record.addCancel(key);
        }
    }
    // The first message of the flight, written whole with every new flight.
    void operator()(const char* key, uint64_t firstSeenEpoch, uint32_t firstSeen) {
        if (firstSeenEpoch > client) record.addInt(key, firstSeen);
    }
    // `given`: every field the aircraft was ever given, which such a client
    // may still hold.
    void operator()(const DbRecordMap& fields, uint32_t given) {
        fields.forEach([&](int field, const TimedText& value) {
            if (value.isChangedSinceAnyAge(client)) record.addText(dbFieldKey(field), value.value);
        });
        if (!missed) return;
        for (; given != 0; given &= given - 1) {
            const int field = __builtin_ctz(given);
            if (fields.find(field) == nullptr) record.addCancel(dbFieldKey(field));
        }
    }
    // The client holds a track from before a reset: it must drop it.
    void operator()(const AircraftTrack& track) {
        if (client != 0 && (client < track.resetEpoch() || missed)) record.addBool("FSYNC", true);
    }
    void operator()(Place place) { writePlace(place); }
};

}  // namespace

StatsAircraft::StatsAircraft(const Message& message, const ModesData& data, uint64_t epoch,
                             const AircraftContext& context)
    : address_(data.address),
      context_(context),
      firstSeen_(uint32_t(data.receiveTime)),
      firstSeenEpoch_(epoch),
      countryRange_(findCountryRange(data.address)),
      lastMessageTime_(uint32_t(data.receiveTime)) {
    lastSeen_.value = uint32_t(data.receiveTime);
    update(message, data, epoch);
}

std::string StatsAircraft::icaoText() const {
    return hexText(address_, 6);
}

void StatsAircraft::update(const Message& message, const ModesData& data, uint64_t epoch) {
    const uint32_t now = uint32_t(data.receiveTime);
    AirInfoQueue* recording = context_.recording;

    if (flightClosed_.value) {
        // Heard again after its flight closed: a new flight.
        firstSeen_ = now;
        firstSeenEpoch_ = epoch;
        if (recording) recording->queueAircraftLookup(address_, now);
    }
    silent_.set(false, epoch, now);
    flightClosed_.set(false, epoch, now);
    lastSeen_.set(now, epoch, now);
    lastMessageTime_ = now;

    updateSignal(message.signal, epoch, now);
    messageCount_.set(messageCount_.value + 1, epoch, now);
    track_.addPosition(data, epoch);
    flight_.update(data);
    sourceLabel_.set(message.hasId ? message.id : std::string(), epoch, now);

    // The declination where the aircraft was, only once it has been somewhere.
    if (latitude_.hasValue() && longitude_.hasValue()) {
        declination_.set(float(magneticDeclination(latitude_.value, longitude_.value)), epoch, now);
    }

    if (countryRange_ && countryRange_->flag[0] != '\0' && countryFlag_.value != countryRange_->flag) {
        countryFlag_.set(countryRange_->flag, epoch, 0);
    }
    const TimedText* dbCountry = dbFields_.find(DbModeSCountry);
    const std::string* country = dbCountry ? &dbCountry->value : nullptr;
    if (country == nullptr && countryRange_) {
        if (country_.value != countryRange_->country) country_.set(countryRange_->country, epoch, 0);
    } else if (country && !country->empty() && country_.value != *country) {
        country_.set(*country, epoch, 0);
    }

    if (mlat_.value && secondsSince(lastMlatTime_, now) > kMlatHoldSeconds) mlat_.set(false, epoch, now);
    if (data.df == 18 && data.has(FieldCf) && (data.cf == 2 || data.cf == 3 || data.cf == 5)) {
        mlat_.set(true, epoch, now);
        lastMlatTime_ = now;
    }
    if (data.df == 17 || data.df == 19) adsb_.set(true, epoch, now);

    if (data.has(FieldSquawk)) squawk_.set(data.squawk, epoch, now);

    if (data.has(FieldTt) && !data.has(FieldBds50)) {
        trackAngle_.set(float(data.tt), epoch, now);
    } else if (track_.hasCourse()) {
        const float course = track_.course();
        trackAngle_.set(course, epoch, now);
        flight_.record.lastTrack.set(course);
        if (!flight_.record.firstTrack.known) flight_.record.firstTrack.set(course);
    }

    // A blank identification decodes to an empty callsign: it has no route.
    if (data.has(FieldCallsign) && callsign_.set(data.callsign, epoch, now) && recording && !data.callsign.empty()) {
        recording->push(std::make_shared<AirInfoCommand>(AirInfoCommand::routeLookup(address_, data.callsign)));
    }

    if (data.has(FieldAltitude)) altitude_.set(float(data.altitude), epoch, now);
    if (data.has(FieldGs)) groundSpeed_.set(float(data.gs), epoch, now);
    if (data.has(FieldVr)) verticalRate_.set(float(data.vr), epoch, now);

    // Touch-down or lift-off: the last climb rate no longer holds.
    if (data.has(FieldGr) && onGround_.set(data.gr, epoch, now)) verticalRate_.set(0, epoch, now);

    if (data.has(FieldLat) && data.has(FieldLon)) updatePosition(float(data.lat), float(data.lon), epoch, now);

    updateItems(data, epoch);
    updateDerived(data, epoch);
}

void StatsAircraft::updateSignal(uint8_t signal, uint64_t epoch, uint32_t now) {
    // Slots not yet filled hold 0, so the level leaving is 0 until the ring is full.
    signalSum_ = uint16_t(signalSum_ - signals_[signalNext_] + signal);
    signals_[signalNext_] = signal;
    signalNext_ = uint8_t((signalNext_ + 1) % signals_.size());
    if (signalCount_ < signals_.size()) ++signalCount_;
    signalLevel_.set(int(signalSum_) / int(signalCount_), epoch, now);
}

void StatsAircraft::updatePosition(float lat, float lon, uint64_t epoch, uint32_t now) {
    latitude_.set(lat, epoch, now);
    longitude_.set(lon, epoch, now);
    const auto& receiver = context_.settings.receiver;
    if (!receiver) return;
    const ReceiverRange range = receiverRange(*receiver, lat, lon, context_.settings.metric);
    distance_.set(range.distance, epoch, now);
    azimuth_.set(range.bearing, epoch, now);
}

namespace {

// Which source row each presence bit feeds, so a message's items are found
// from its set bits rather than by asking for every field in turn.
struct ItemSourceIndex {
    ItemSourceIndex() {
        row.fill(-1);
        for (size_t i = 0; i < sizeof kItemSources / sizeof kItemSources[0]; ++i) {
            if (kItemSources[i].item < 0) continue;
            const int field = kItemSources[i].field;
            row[size_t(field)] = int8_t(i);
            if (field < 64) {
                mask1 |= uint64_t(1) << field;
            } else {
                mask2 |= uint64_t(1) << (field - 64);
            }
        }
    }
    std::array<int8_t, FieldCount> row;
    uint64_t mask1 = 0;
    uint64_t mask2 = 0;
};

const ItemSourceIndex kItemSourceIndex;

}  // namespace

void StatsAircraft::updateItems(const ModesData& data, uint64_t epoch) {
    const uint32_t now = uint32_t(data.receiveTime);
    auto apply = [&](int field) {
        const ItemSource& source = kItemSources[kItemSourceIndex.row[size_t(field)]];
        ItemValue value;
        if (source.integer) {
            value.integer = data.*source.integer;
        } else if (source.real) {
            value.real = float(data.*source.real);
        } else {
            value.flag = data.*source.flag;
        }
        items_.get(source.item)->set(value, epoch, now);
    };
    for (uint64_t bits = data.presence1 & kItemSourceIndex.mask1; bits != 0; bits &= bits - 1) {
        apply(__builtin_ctzll(bits));
    }
    for (uint64_t bits = data.presence2 & kItemSourceIndex.mask2; bits != 0; bits &= bits - 1) {
        apply(64 + __builtin_ctzll(bits));
    }
    if (data.has(FieldTas)) {
        // A wild sample leaves the item at the last accepted speed.
        AirDataFilters& filters = airDataFilters();
        filters.airspeed.push(data.tas);
        setItemInt(ItemTas, filters.airspeed.value(), epoch, now);
    }
}

StatsAircraft::AirDataFilters& StatsAircraft::airDataFilters() {
    if (!airData_) airData_ = std::make_unique<AirDataFilters>();
    return *airData_;
}

bool StatsAircraft::isFreshItem(int item, uint32_t now) const {
    const Item* found = items_.find(item);
    return found && isFresh(found->timed, now);
}

void StatsAircraft::setItemFloat(int item, float value, uint64_t epoch, uint32_t now) {
    ItemValue v;
    v.real = value;
    items_.get(item)->set(v, epoch, now);
}

void StatsAircraft::setItemInt(int item, int32_t value, uint64_t epoch, uint32_t now) {
    ItemValue v;
    v.integer = value;
    items_.get(item)->set(v, epoch, now);
}

void StatsAircraft::updateDerived(const ModesData& data, uint64_t epoch) {
    const uint32_t now = uint32_t(data.receiveTime);
    updateHeading(data, epoch, now);
    updateTemperature(data, epoch, now);
    updateWind(data, epoch, now);
}

void StatsAircraft::updateHeading(const ModesData& data, uint64_t epoch, uint32_t now) {
    if (!data.has(FieldHdg)) return;
    double heading = data.hdg;
    const bool magnetic = !isFreshItem(ItemHrd, now) || items_.find(ItemHrd)->timed.value.flag;
    if (isFresh(latitude_, now) && isFresh(longitude_, now) && magnetic) {
        heading = trueHeading(heading, float(magneticDeclination(latitude_.value, longitude_.value)));
    }
    // The angle form of the filter: headings either side of north are no jump.
    AirDataFilters& filters = airDataFilters();
    filters.heading.push(heading);
    setItemFloat(ItemHdg, float(filters.heading.value()), epoch, now);
}

void StatsAircraft::updateTemperature(const ModesData& data, uint64_t epoch, uint32_t now) {
    if (data.has(FieldTemp) || !(data.has(FieldTas) || data.has(FieldMach))) return;
    if (!isFreshItem(ItemTas, now) || !isFreshItem(ItemMach, now)) return;
    const int32_t mach = items_.find(ItemMach)->timed.value.integer;  // thousandths
    const std::optional<double> celsius = staticAirTemperature(filteredAirspeed(), mach);
    if (celsius) setItemFloat(ItemTemp, float(*celsius), epoch, now);
}

void StatsAircraft::updateWind(const ModesData& data, uint64_t epoch, uint32_t now) {
    if (data.has(FieldWdir) || data.has(FieldWspd)) return;
    if (!(data.has(FieldTas) || data.has(FieldHdg) || data.has(FieldGs) || data.has(FieldTt))) return;
    if (!isFreshItem(ItemTas, now) || !isFreshItem(ItemHdg, now) || !isFresh(trackAngle_, now) ||
        !isFresh(groundSpeed_, now)) {
        return;
    }
    const Wind wind = windFromVectors(items_.find(ItemTas)->timed.value.integer, items_.find(ItemHdg)->timed.value.real,
                                      groundSpeed_.value, trackAngle_.value);
    if (!(wind.speed > 0 && wind.speed < 180)) return;
    setItemInt(ItemWs, int32_t(wind.speed), epoch, now);
    setItemInt(ItemWd, int32_t(wind.direction), epoch, now);
}

void StatsAircraft::expire(uint32_t now, uint64_t epoch) {
    // Ages come from the raw time of the last message, which a flight reset
    // keeps: a closed aircraft stays listed (as closed) for its grace period.
    const uint32_t silence = secondsSince(lastMessageTime_, now);
    if (silence > kSilentSeconds) silent_.set(true, epoch, 0);
    if (silence <= context_.settings.flightExpireTime) return;
    // A flight still waiting for its row is closed too: the row comes before
    // its close in the worker's queue.
    if (flightClosed_.set(true, epoch, 0)) {
        closedEpoch_ = epoch;
        if (context_.recording && (flight_.flightOpen || context_.recording->recordsFlights())) {
            context_.recording->queueCloseFlights({flight_.closeRecord(address_, firstSeen_)});
        }
    }
    resetFlight();
}

// Every value of the current flight with its key, in the order of the
// aircraft's JSON object: the close of the flight clears them all, and a client
// that polled last before the close and comes back in the next flight has each
// one that the next flight has not given again cancelled.
template <typename Visit>
void StatsAircraft::visitFlight(Visit&& visit) {
    visit(Changed{}, "SQ", squawk_, addSquawk);
    visit(Aged{}, "A", altitude_);
    visit(Aged{}, "S", groundSpeed_);
    visit(Aged{}, "V", verticalRate_);
    visit(Aged{}, "T", trackAngle_);
    visit(Aged{}, "AZ", azimuth_);
    visit(Aged{}, "D", distance_);
    visit(Aged{}, "G", onGround_);
    visit(Aged{}, "LA", latitude_);
    visit(Aged{}, "LO", longitude_);
    visit(Fresh{}, "SID", sourceLabel_);
    visit(Changed{}, "C", messageCount_);
    visit(Changed{}, "AB", adsb_);
    visit(Aged{}, "L", signalLevel_);
    visit("F", firstSeenEpoch_, firstSeen_);
    visit(Changed{}, "Z", lastSeen_);
    visit(Changed{}, "CS", callsign_);
    visit(Changed{}, "FR", route_);
    visit(dbFields_, givenDbFields_);
    visit(Place::Items);
    visit(track_);
    visit(Place::MarksAndTrack);
    visit(Changed{}, "MLAT", mlat_);
    visit(Changed{}, "TAM", declination_);
    visit(Changed{}, "CFL", countryFlag_, addFlagPath);
    visit(Country{}, "MC", country_);
}

void StatsAircraft::resetFlight() {
    visitFlight(FlightClearer{});
    // The flight's record for the database, which no page shows.
    flight_.clear();
}

void StatsAircraft::setDbRecord(const AircraftDbRecord& record, uint64_t epoch) {
    if (flightClosed_.value) return;
    dbFields_.reserve(record.size());
    for (const auto& entry : record) {
        if (TimedText* field = dbFields_.get(entry.first)) {
            field->set(entry.second, epoch, 0);
            givenDbFields_ |= uint32_t(1) << entry.first;
        }
    }
}

void StatsAircraft::setRoute(std::string route, uint64_t epoch) {
    if (!flightClosed_.value) route_.set(std::move(route), epoch, 0);
}

void StatsAircraft::setFlightOpen(int64_t flightId) {
    flight_.flightId = flightId;
    flight_.flightOpen = true;
}

void StatsAircraft::toJson(AircraftRecord& record, bool withTrack, uint64_t clientEpoch, uint64_t tableEpoch,
                           uint32_t now, uint64_t trackSince) {
    const uint64_t client = clientEpoch;
    // A client that polled last before the close and now, in the next flight,
    // never had the "R" that removed the aircraft: every value the reset
    // cleared is cancelled unless written, and its old track goes.
    const bool missed = client != 0 && client < closedEpoch_ && !flightClosed_.value;
    size_t identityIndex = 0;
    auto writePlace = [&](Place place) {
        if (place == Place::Items) {
            items_.forEach([&](int id, Item& item) {
                const char* key = itemKey(id);
                writeAged(record, key, item.timed, client, tableEpoch, now, false, [&](const ItemValue& v) {
                    switch (item.kind) {
                    case ItemKind::Float:
                        record.addFloat(key, v.real);
                        break;
                    case ItemKind::Bool:
                        record.addBool(key, v.flag);
                        break;
                    case ItemKind::Int:
                        record.addInt(key, v.integer);
                        break;
                    }
                });
            });
            return;
        }
        if (flightClosed_.isChangedSinceAnyAge(client)) record.addBool("R", flightClosed_.value);
        if (silent_.isChangedSinceAnyAge(client)) record.addBool("Y", silent_.value);
        if (withTrack) {
            record.addTrack(track_.slicesSince(trackSince));
        }
        identityIndex = record.size();
    };
    visitFlight(FlightWriter<decltype(writePlace)>{record, client, tableEpoch, now, missed, writePlace});
    // The page ignores objects without the address, whatever else changed.
    if (!record.empty()) record.insertText(identityIndex, "I", icaoText());
}
