#pragma once

struct ProgramConfig;
class ReceiverLocation;
class AirInfoQueue;

// What every aircraft of the table reads: the settings (flight-expire-time is
// read at every use), the receiver's position and the recording worker's queue.
// The last two may be absent.
struct AircraftContext {
    const ProgramConfig* config = nullptr;
    const ReceiverLocation* receiverLocation = nullptr;
    AirInfoQueue* recording = nullptr;
};
