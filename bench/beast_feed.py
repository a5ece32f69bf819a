#!/usr/bin/env python3
"""A synthetic receiver for load measurements: N aircraft around a receiver, each with its own address, callsign
and a slowly moving position, at 7.2 frames per aircraft per second, as a Beast binary stream with a 12 MHz clock
and a signal byte.

Every frame is valid: DF17 identification, airborne position (even and odd CPR of the same position, so that a
decoder with the receiver's location places the aircraft where it flies) and velocity; DF11 all-call with clean
parity; DF4, DF5, DF20 and DF21 with the address in the parity. Per aircraft and 5 seconds: 1 identification,
10 positions, 10 velocities, 5 all-calls, 3 DF4, 3 DF5, 2 DF20, 2 DF21 (36 frames). An aircraft's first frame
is a DF17, so that an address filter knows it before its first address/parity reply.

As a module: `Feed(count).slices(first_second, seconds)` gives the stream cut into short slices of feed time,
each with its frame count, and `generate(...)` does the same on several processes. On the command line:

    bench/beast_feed.py --aircraft 10000 --seconds 30 --out feed.bin [--location 49.0:5.0] [--jobs 2]

writes the stream to a file (pre-generated, so that feeding it is not limited by Python).
"""

import argparse
import math
import multiprocessing
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import orvane_harness as h  # noqa: E402
import synthetic_feed as es  # noqa: E402  (the end-to-end tests' DF17 encoders, CPR included)

FRAMES_PER_SECOND = 7.2
CLOCK_HZ = 12_000_000
DEFAULT_LOCATION = (49.0, 5.0)
# Addresses are scattered over this block (France and Germany), one per aircraft, in an order a hash sees as random.
ADDRESS_BASE = 0x380000
ADDRESS_SPAN = 0x80000
ADDRESS_STEP = 40503  # odd, so i -> address is one to one over the span
SLOTS = 8  # a second is sent as up to 8 rounds over every aircraft
AIRLINES = ["ORV", "ZAL", "KTB", "MFX", "QRN", "BLT", "VXA", "TSW", "HEL", "NDR", "PQE", "CRW"]

# What each aircraft sends in the 5 seconds of its cycle, in order within the second (DF17 first).
CYCLE = [
    ["ident", "even", "odd", "velocity", "velocity", "df11", "df4", "df5"],
    ["even", "odd", "velocity", "velocity", "df11", "df20", "df21"],
    ["even", "odd", "velocity", "velocity", "df11", "df4", "df5"],
    ["even", "odd", "velocity", "velocity", "df11", "df20", "df21"],
    ["even", "odd", "velocity", "velocity", "df11", "df4", "df5"],
]
assert sum(map(len, CYCLE)) == FRAMES_PER_SECOND * len(CYCLE)


def address_of(index):
    return ADDRESS_BASE + (index * ADDRESS_STEP) % ADDRESS_SPAN


def altitude_code(feet):
    """The 13-bit altitude field in 25 ft steps (Q bit set, M bit clear)."""
    n = int((feet + 1000) / 25)
    return ((n & 0x7E0) << 2) | ((n & 0x10) << 1) | 0x10 | (n & 0xF)


def identity_code(squawk):
    """The 13-bit identity field of a four-digit octal squawk: C1 A1 C2 A2 C4 A4 X B1 D1 B2 D2 B4 D4."""
    a, b, c, d = (int(ch) for ch in "%04o" % squawk)
    bit = lambda digit, weight: (digit >> weight) & 1  # noqa: E731
    fields = [bit(c, 0), bit(a, 0), bit(c, 1), bit(a, 1), bit(c, 2), bit(a, 2), 0,
              bit(b, 0), bit(d, 0), bit(b, 1), bit(d, 1), bit(b, 2), bit(d, 2)]
    code = 0
    for value in fields:
        code = code << 1 | value
    return code


def short_reply(df, address, field13):
    """DF4 or DF5: flight status 0 (airborne), no downlink request."""
    return es.with_parity(bytes([df << 3]) + field13.to_bytes(3, "big"), address)


def long_reply(df, address, field13, mb):
    """DF20 or DF21 carrying the 56-bit Comm-B message `mb`."""
    return es.with_parity(bytes([df << 3]) + field13.to_bytes(3, "big") + mb.to_bytes(7, "big"), address)


def identification_register(callsign):
    """Comm-B register 2,0: the callsign in 6-bit characters."""
    return 0x20 << 48 | es.callsign_field(callsign)


LONG_HEAD = h.beast(bytes(14))[:2]  # the head of every 14-byte frame, positions included


def beast_parts(frame):
    """A Beast frame's head and its escaped frame, apart, so that the clock and signal can go in between."""
    whole = h.beast(frame)  # a zero clock and signal: seven bytes that need no escape
    return whole[:2], whole[9:]


class Aircraft:
    """One aircraft: a straight line at constant speed and altitude; its unchanging frames are made once."""

    def __init__(self, index, location):
        self.index = index
        self.address = address_of(index)
        rng = (index * 2654435761) & 0xFFFFFFFF
        bearing = 2 * math.pi * ((rng & 0xFFFF) / 65536.0)
        reach = 1.5 * math.sqrt(((rng >> 16) & 0xFFFF) / 65536.0)  # degrees of latitude, up to ~90 NM
        self.lat0 = location[0] + reach * math.cos(bearing)
        self.lon0 = location[1] + reach * math.sin(bearing) / math.cos(math.radians(location[0]))
        self.altitude = 1000 + (index * 725) % 40000 // 25 * 25
        self.speed = 150 + (index * 37) % 330  # knots
        heading = math.radians((index * 137.508) % 360)
        self.north, self.east = self.speed * math.cos(heading), self.speed * math.sin(heading)
        self.callsign = "%s%04d" % (AIRLINES[index % len(AIRLINES)], (index * 7) % 10000)
        self.squawk = (index * 11) % 0o10000
        self.phase = index % len(CYCLE)
        ac13, id13 = altitude_code(self.altitude), identity_code(self.squawk)
        register = identification_register(self.callsign)
        fixed = {
            "ident": bytes.fromhex(es.identification(self.address, self.callsign)),
            "velocity": bytes.fromhex(es.velocity(self.address, self.east, self.north)),
            "df11": es.with_parity(bytes([11 << 3 | 5]) + self.address.to_bytes(3, "big")),
            "df4": short_reply(4, self.address, ac13),
            "df5": short_reply(5, self.address, id13),
            "df20": long_reply(20, self.address, ac13, register),
            "df21": long_reply(21, self.address, id13, register),
        }
        # A Beast frame is its head, the escaped clock and signal, then the escaped frame.
        self.fixed = {kind: beast_parts(frame) for kind, frame in fixed.items()}

    def position_at(self, seconds):
        lat = self.lat0 + self.north * seconds / 3600.0 / 60.0
        lon = self.lon0 + self.east * seconds / 3600.0 / 60.0 / math.cos(math.radians(self.lat0))
        return lat, lon

    def frames_of_second(self, second):
        """The (head, escaped frame) pairs this aircraft sends in feed second `second`, in order."""
        lat, lon = self.position_at(second)
        out = []
        for kind in CYCLE[(second + self.phase) % len(CYCLE)]:
            if kind in ("even", "odd"):
                frame = bytes.fromhex(es.position(self.address, lat, lon, self.altitude, kind == "odd"))
                out.append((LONG_HEAD, h.beast_escaped(frame)))
            else:
                out.append(self.fixed[kind])
        return out


class Feed:
    """The aircraft and the stream they make; feed second 0 is the first second any of them is heard."""

    def __init__(self, count, location=DEFAULT_LOCATION, clock_base=0x0123_4560_0000):
        self.count = count
        self.location = location
        self.clock_base = clock_base
        self.aircraft = [Aircraft(i, location) for i in range(count)]

    def second(self, second, pieces=100):
        """One feed second cut into `pieces` slices of about equal frame counts: a list of (bytes, frames)."""
        per_aircraft = [a.frames_of_second(second) for a in self.aircraft]
        frames = []
        count = max(1, self.count)
        escaped = h.beast_escaped
        for slot in range(SLOTS):
            for i, sent in enumerate(per_aircraft):
                if slot < len(sent):
                    head, body = sent[slot]
                    at = second + (slot + i / count) / SLOTS
                    clock = (self.clock_base + int(at * CLOCK_HZ)) & 0xFFFF_FFFF_FFFF
                    signal = 30 + (i * 37 + slot * 11) % 200
                    frames.append(head + escaped(clock.to_bytes(6, "big") + bytes([signal])) + body)
        out = []
        for k in range(pieces):
            part = frames[len(frames) * k // pieces:len(frames) * (k + 1) // pieces]
            out.append((b"".join(part), len(part)))
        return out

    def slices(self, first_second, seconds, pieces=100):
        """Seconds `first_second` .. +`seconds` as (bytes, frames, feed time of the slice's start) triples."""
        out = []
        for s in range(first_second, first_second + seconds):
            for k, (data, frames) in enumerate(self.second(s, pieces)):
                out.append((data, frames, s + k / pieces))
        return out


_worker_feed = None


def _worker_start(count, location):
    global _worker_feed
    _worker_feed = Feed(count, location)


def _worker_second(args):
    second, pieces = args
    return second, _worker_feed.second(second, pieces)


def generate(count, seconds, location=DEFAULT_LOCATION, pieces=100, jobs=2, first_second=0):
    """`Feed(count, location).slices(first_second, seconds, pieces)`, the seconds made on `jobs` processes."""
    if jobs <= 1 or seconds <= 1:
        return Feed(count, location).slices(first_second, seconds, pieces)
    seconds_made = {}
    with multiprocessing.get_context("fork").Pool(jobs, _worker_start, (count, location)) as pool:
        for second, parts in pool.imap_unordered(_worker_second,
                                                 [(s, pieces) for s in range(first_second, first_second + seconds)]):
            seconds_made[second] = parts
    out = []
    for s in sorted(seconds_made):
        out += [(data, frames, s + k / pieces) for k, (data, frames) in enumerate(seconds_made[s])]
    return out


class BeastFrameCounter:
    """Counts the Beast frames of a stream read in arbitrary pieces, without cutting them out one by one."""

    def __init__(self):
        self.frames = 0
        self._carry = b""

    def add(self, data):
        data = self._carry + bytes(data)
        # An escape cut in two by the read waits for its second byte.
        run = len(data) - len(data.rstrip(b"\x1a"))
        self._carry = b"\x1a" if run % 2 else b""
        if run % 2:
            data = data[:-1]
        plain = data.replace(b"\x1a\x1a", b"")
        self.frames += plain.count(b"\x1a1") + plain.count(b"\x1a2") + plain.count(b"\x1a3")
        return self.frames


def parse_location(text):
    lat, lon = text.split(":")
    return float(lat), float(lon)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--aircraft", type=int, required=True)
    parser.add_argument("--seconds", type=int, required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--location", default="%s:%s" % DEFAULT_LOCATION)
    parser.add_argument("--jobs", type=int, default=2)
    options = parser.parse_args()
    slices = generate(options.aircraft, options.seconds, parse_location(options.location), jobs=options.jobs)
    with open(options.out, "wb") as out:
        for data, _, _ in slices:
            out.write(data)
    frames = sum(f for _, f, _ in slices)
    print("%d frames, %d aircraft, %d s, %.1f MB -> %s" % (frames, options.aircraft, options.seconds,
                                                          os.path.getsize(options.out) / 1e6, options.out))


if __name__ == "__main__":
    main()
