"""A synthetic receiver: any number of aircraft flying straight lines around a point, sent as AVR lines of
DF17 extended squitters (identification, even and odd airborne positions, velocity) once a second each."""

import math
import socket
import threading
import time

from orvane_harness import crc24

CHARSET = "#ABCDEFGHIJKLMNOPQRSTUVWXYZ##### ###############0123456789######"


def with_parity(body, overlay=0):
    """`body` with its 24 parity bits, xor `overlay` (the address, for an address/parity reply)."""
    return body + (crc24(body) ^ overlay).to_bytes(3, "big")


def callsign_field(callsign):
    """The callsign in eight 6-bit characters: the low 48 bits of an identification message."""
    field = 0
    for i, c in enumerate(callsign.ljust(8)[:8]):
        field |= CHARSET.index(c) << (42 - 6 * i)
    return field


def frame(icao, me):
    body = bytes([(17 << 3) | 5, icao >> 16 & 255, icao >> 8 & 255, icao & 255]) + me.to_bytes(7, "big")
    return with_parity(body).hex().upper()


def nl(lat):
    if abs(lat) >= 87.0:
        return 1
    a = 1 - math.cos(math.pi / 30)
    return int(math.floor(2 * math.pi / math.acos(1 - a / math.cos(math.pi / 180 * abs(lat)) ** 2)))


def cpr(lat, lon, odd):
    dlat = 360.0 / (60 - odd)
    yz = math.floor(131072 * (lat % dlat) / dlat + 0.5)
    rlat = dlat * (yz / 131072 + math.floor(lat / dlat))
    dlon = 360.0 / max(nl(rlat) - odd, 1)
    xz = math.floor(131072 * (lon % dlon) / dlon + 0.5)
    return yz & 0x1FFFF, xz & 0x1FFFF


def identification(icao, callsign):
    return frame(icao, 4 << 51 | callsign_field(callsign))


def position(icao, lat, lon, alt, odd):
    n = int((alt + 1000) / 25)
    alt12 = ((n & 0x7F0) << 1) | 0x10 | (n & 0xF)
    yz, xz = cpr(lat, lon, odd)
    return frame(icao, (11 << 51) | (alt12 << 36) | (odd << 34) | (yz << 17) | xz)


def new_aircraft_lines(first_icao, count):
    """AVR lines that make `count` aircraft from `first_icao` on: an identification and a whole position each."""
    lines = []
    for i in range(count):
        icao = first_icao + i
        lines.append(identification(icao, "NEW%04d" % i))
        lines.append(position(icao, 51.0 + i * 0.01, 0.1, 10000, 0))
        lines.append(position(icao, 51.0 + i * 0.01, 0.1, 10000, 1))
    return "".join("*%s;\r\n" % line for line in lines).encode()


def identification_lines(icaos, callsign_of=lambda icao: "ORV%04X" % (icao & 0xFFFF)):
    """One identification per aircraft as AVR lines, with the callsign `callsign_of(icao)`."""
    return "".join("*%s;\r\n" % identification(icao, callsign_of(icao)) for icao in icaos).encode()


def velocity(icao, east_kt, north_kt):
    ew, ns = int(round(east_kt)), int(round(north_kt))
    me = (19 << 51) | (1 << 48) | ((1 if ew < 0 else 0) << 42) | ((abs(ew) + 1) << 32)
    me |= ((1 if ns < 0 else 0) << 31) | ((abs(ns) + 1) << 21) | (1 << 10)
    return frame(icao, me)


class Feed:
    """Sends the aircraft to a TCP input until stopped; positions move with the clock."""

    def __init__(self, port, count, centre=(51.0, 0.0), radius_deg=2.0, first_icao=0x400100):
        self.port, self.count, self.centre, self.radius = port, count, centre, radius_deg
        self.aircraft = []
        for i in range(count):
            angle = 2 * math.pi * i / max(count, 1)
            heading = (i * 137.5) % 360
            self.aircraft.append({
                "icao": first_icao + i, "callsign": "ORV%04d" % i,
                "lat": centre[0] + radius_deg * 0.8 * math.sin(angle) * ((i % 7) + 1) / 7,
                "lon": centre[1] + radius_deg * 1.3 * math.cos(angle) * ((i % 5) + 1) / 5,
                "alt": 2000 + (i * 250) % 38000, "speed": 180 + (i * 13) % 300, "heading": heading,
            })
        self.stop_event = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.started = time.time()

    def state(self, ac, at):
        t = at - self.started
        h = math.radians(ac["heading"])
        north, east = ac["speed"] * math.cos(h), ac["speed"] * math.sin(h)
        lat = ac["lat"] + north * t / 3600 / 60
        lon = ac["lon"] + east * t / 3600 / 60 / math.cos(math.radians(ac["lat"]))
        return lat, lon, east, north

    def lines(self, at):
        out = []
        for ac in self.aircraft:
            lat, lon, east, north = self.state(ac, at)
            out.append(position(ac["icao"], lat, lon, ac["alt"], 0))
            out.append(position(ac["icao"], lat, lon, ac["alt"], 1))
            out.append(velocity(ac["icao"], east, north))
            out.append(identification(ac["icao"], ac["callsign"]))
        return "".join("*%s;\r\n" % f for f in out).encode()

    def _run(self):
        while not self.stop_event.is_set():
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=5) as sock:
                    while not self.stop_event.is_set():
                        begin = time.time()
                        sock.sendall(self.lines(begin))
                        self.stop_event.wait(max(0.0, 1.0 - (time.time() - begin)))
            except OSError:
                self.stop_event.wait(0.2)

    def start(self):
        self.thread.start()
        return self

    def stop(self):
        self.stop_event.set()
        self.thread.join(10)
