"""A busy sky as a Beast stream: any number of aircraft flying straight lines around a point, each sending seven
extended squitters a second (identification, two pairs of even and odd airborne positions, two velocities), and
marked frames among them whose receiver clock carries a sequence number, so that a consumer of a Beast output can
tell when each one came through.

The frames of a few seconds of flight are made once and sent again in turn: every second of the feed changes the
positions of every aircraft, as a real sky does."""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import orvane_harness as h  # noqa: E402
import synthetic_feed as sf  # noqa: E402

FRAMES_PER_AIRCRAFT = 7
# A marked frame's receiver clock: these two bytes, then a sequence number in four bytes that are never the Beast
# escape byte, so the marked frame reads the same on the way out as on the way in.
MARK = b"\x7e\x5a"
MARK_HEAD = b"\x1a\x33" + MARK
MARK_BYTES = len(MARK_HEAD) + 4


def mark_clock(sequence):
    digits = []
    for _ in range(4):
        digits.append(0x20 + sequence % 100)
        sequence //= 100
    return MARK + bytes(digits)


def mark_sequence(digits):
    sequence = 0
    for byte in reversed(digits):
        sequence = sequence * 100 + (byte - 0x20)
    return sequence


class Sky:
    """`count` aircraft from `first_icao` on; `seconds` seconds of their frames, made at once."""

    def __init__(self, count, seconds=4, centre=(51.0, 0.0), first_icao=0x400100):
        self.count = count
        self.seconds = []
        aircraft = []
        for i in range(count):
            angle = 2 * math.pi * i / max(count, 1)
            aircraft.append({
                "icao": first_icao + i, "callsign": "ORV%04d" % (i % 10000),
                "lat": centre[0] + 1.6 * math.sin(angle) * ((i % 7) + 1) / 7,
                "lon": centre[1] + 2.6 * math.cos(angle) * ((i % 5) + 1) / 5,
                "alt": 2000 + (i * 250) % 38000, "speed": 180 + (i * 13) % 300, "heading": (i * 137.5) % 360,
            })
        for second in range(seconds):
            frames = []
            for ac in aircraft:
                frames.extend(self._frames(ac, second))
            self.seconds.append(frames)
        # One frame to carry each mark: a velocity, which changes nothing that matters.
        self.mark_frame = bytes.fromhex(sf.velocity(first_icao, 100, 100))

    @staticmethod
    def _frames(ac, second):
        heading = math.radians(ac["heading"])
        north, east = ac["speed"] * math.cos(heading), ac["speed"] * math.sin(heading)
        out = []
        for half in (0.0, 0.5):
            t = second + half
            lat = ac["lat"] + north * t / 3600 / 60
            lon = ac["lon"] + east * t / 3600 / 60 / math.cos(math.radians(ac["lat"]))
            out.append(sf.position(ac["icao"], lat, lon, ac["alt"], 0))
            out.append(sf.position(ac["icao"], lat, lon, ac["alt"], 1))
            out.append(sf.velocity(ac["icao"], east, north))
        out.append(sf.identification(ac["icao"], ac["callsign"]))
        return [h.beast(bytes.fromhex(f), bytes(6), 0x80) for f in out]

    def batches(self, per_second):
        """Each second's frames cut into `per_second` batches of bytes, in the order of the seconds."""
        out = []
        for frames in self.seconds:
            size = max(1, math.ceil(len(frames) / per_second))
            out.append([b"".join(frames[k:k + size]) for k in range(0, len(frames), size)])
        return out

    def marked(self, sequence):
        return h.beast(self.mark_frame, mark_clock(sequence), 0x80)


def find_marks(data, start=0):
    """The sequence numbers of the whole marked frames in `data` from `start` on, and where the search may go on."""
    found = []
    while True:
        at = data.find(MARK_HEAD, start)
        if at < 0:
            return found, max(start, len(data) - MARK_BYTES)
        if at + MARK_BYTES > len(data):
            return found, at
        found.append(mark_sequence(data[at + len(MARK_HEAD):at + MARK_BYTES]))
        start = at + MARK_BYTES
