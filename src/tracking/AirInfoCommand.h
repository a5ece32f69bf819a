#pragma once

#include "tracking/FlightRecord.h"

#include <cstdint>
#include <list>
#include <string>
#include <utility>

// One job for the recording worker. It carries its kind: nothing is guessed
// from its content (a route lookup whose callsign came out empty is still a
// route lookup, never an aircraft lookup).
struct AirInfoCommand {
    enum class Kind {
        AircraftLookup,  // look the address up, add it when unknown, open its flight
        RouteLookup,     // look the callsign's route up for the address
        CloseFlights,    // write the summaries of ended flights
        OpenSession,     // open the run's session, which start-up could not write
    };

    explicit AirInfoCommand(Kind kind) : kind(kind) {}

    static AirInfoCommand aircraftLookup(uint32_t address, uint32_t firstHeard) {
        AirInfoCommand command(Kind::AircraftLookup);
        command.address = address;
        command.firstHeard = firstHeard;
        return command;
    }
    static AirInfoCommand routeLookup(uint32_t address, std::string callsign) {
        AirInfoCommand command(Kind::RouteLookup);
        command.address = address;
        command.callsign = std::move(callsign);
        return command;
    }
    static AirInfoCommand closeFlights(std::list<FlightRecord> flights) {
        AirInfoCommand command(Kind::CloseFlights);
        command.flights = std::move(flights);
        return command;
    }

    Kind kind;
    std::string callsign;  // route lookups only
    uint32_t address = 0;  // lookups only
    // Aircraft lookups: Unix seconds of the flight's first message, the
    // StartTime of its row however long the row waits; 0 when not known (a
    // lookup put off and asked again), then asked of the aircraft table.
    uint32_t firstHeard = 0;
    std::list<FlightRecord> flights;  // closes only
};
