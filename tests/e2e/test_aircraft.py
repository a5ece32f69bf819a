"""The aircraft replies of "getStats" over /json with the real binary and real
frames: the incremental protocol, tracks and flight profiles, their errors, and
(slowly) how values go stale, aircraft go silent and flights close."""

import json
import re
import shutil
import tempfile
import time
import unittest

from orvane_harness import OPEN_FILTER, Orvane, avr, consume, free_port, http_request, passes_checks, \
    recorded_frames, wait_for, wait_input_handled, wait_listening

# The recording's receiver area, eastern Mediterranean.
LOCATION = "34.8:31.8"


def get_stats(port, **data):
    body = json.dumps({"req": "getStats", "data": data}).encode()
    reply = http_request(port, "POST", "/json", body=body)
    return json.loads(reply.body), reply.body.decode()


def aircraft_by_icao(reply):
    flights = reply["stats"]["flights"]
    return {a["I"]: a for a in flights} if flights else {}


class Traffic:
    """A running program fed with the recording through one input."""

    def __init__(self, *extra):
        self.folder = tempfile.mkdtemp()
        self.web_port, self.in_port = free_port(), free_port()
        self.orvane = Orvane(*OPEN_FILTER, "--inServer", str(self.in_port), "--web", str(self.web_port),
                             "--location", LOCATION, *extra, cwd=self.folder)
        wait_listening(self.web_port)
        self.feeder = consume(self.orvane, "inServer(%d)" % self.in_port, self.in_port, read=False)
        self.frames = [f for f in recorded_frames() if passes_checks(f)]

    def send(self, frames):
        self.feeder.send(b"".join(avr(f) for f in frames))

    def wait_handled(self):
        """Until every frame sent has been handled."""
        wait_input_handled(self.feeder, self.web_port)

    def close(self):
        self.feeder.close()
        code = self.orvane.stop()
        self.orvane.__exit__(None, None, None)
        shutil.rmtree(self.folder)
        return code


class AircraftReplies(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.traffic = Traffic()
        cls.port = cls.traffic.web_port
        cls.traffic.send(cls.traffic.frames)
        cls.traffic.wait_handled()

    @classmethod
    def tearDownClass(cls):
        assert cls.traffic.close() == 0

    def test_incremental_round_trip(self):
        full, _ = get_stats(self.port, statsType="flights", id=0)
        self.assertEqual(full["status"], "OK")
        stats = full["stats"]
        self.assertEqual(list(stats), ["M", "epoch", "flights", "s"])
        self.assertIs(stats["M"], False)
        aircraft = aircraft_by_icao(full)
        self.assertGreaterEqual(len(aircraft), 3)
        for icao, record in aircraft.items():
            self.assertRegex(icao, "^[0-9A-F]{6}$")
            self.assertIn("C", record)
            self.assertIs(record["R"], False)
        self.assertTrue(any("CS" in a for a in aircraft.values()), "a callsign")
        self.assertTrue(any("LA" in a and "D" in a and "AZ" in a and "TAM" in a for a in aircraft.values()))

        # Nothing new: nothing but the epoch.
        quiet, text = get_stats(self.port, statsType="flights", id=stats["epoch"])
        self.assertEqual(quiet["stats"]["flights"], "")
        self.assertGreaterEqual(quiet["stats"]["epoch"], stats["epoch"])

        # An aircraft's last reply once more: only the count and the time change.
        last_of = {}
        for frame in self.traffic.frames:
            if frame[0] >> 3 in (11, 17):
                last_of[frame[1:4].hex().upper()] = frame
        icao, again = next((i, f) for i, f in last_of.items() if f[0] >> 3 == 11 and i in aircraft)
        before = quiet["stats"]["epoch"]
        time.sleep(1.1)  # a new second, so "Z" changes too
        self.traffic.send([again])
        changed = wait_for(lambda: aircraft_by_icao(get_stats(self.port, statsType="flights", id=before)[0]),
                           what="the changed aircraft")
        self.assertEqual(list(changed), [icao])
        self.assertEqual(set(changed[icao]), {"C", "Z", "I"})
        self.assertEqual(changed[icao]["C"], aircraft[icao]["C"] + 1)

        # A client from before a restart (a larger epoch) gets everything.
        restarted, _ = get_stats(self.port, statsType="flights", id=2 ** 64 - 1)
        self.assertEqual(set(aircraft_by_icao(restarted)), set(aircraft))

    def test_tracks_and_the_profile_of_one_aircraft(self):
        reply, text = get_stats(self.port, statsType="tracks")
        self.assertEqual(list(reply["stats"]), ["M", "epoch", "flights"])
        tracked = {icao: a for icao, a in aircraft_by_icao(reply).items() if "TRACK" in a}
        self.assertTrue(tracked)
        for record in tracked.values():
            for point in record["TRACK"]:
                self.assertIn(len(point), (3, 4))
        # Positions are written with 5 decimals.
        points = re.findall(r'\[(-?\d+\.\d+),(-?\d+\.\d+),(-?\d+)', text)
        self.assertTrue(points)
        for lat, lon, _ in points:
            self.assertEqual(len(lat.split(".")[1]), 5)
            self.assertEqual(len(lon.split(".")[1]), 5)

        icao = next(iter(tracked))
        profile, _ = get_stats(self.port, statsType="track", icao=icao.lower(), tid=0)
        self.assertEqual(profile["status"], "OK")
        self.assertEqual(list(profile["stats"])[0], "M")
        self.assertIn("altPoints", profile["stats"])
        self.assertIn("epoch", profile["stats"])
        for ms, _ in profile["stats"]["altPoints"]:
            self.assertGreater(ms, 10 ** 12)  # milliseconds

        unknown, _ = get_stats(self.port, statsType="track", icao="ABCDEF")
        self.assertEqual(unknown["stats"], {"M": False})

        # The selected aircraft's track comes with "flights" from its "tid" on.
        selected, _ = get_stats(self.port, statsType="flights", id=0, icao=icao, tid=0)
        others = [a for i, a in aircraft_by_icao(selected).items() if i != icao]
        self.assertIn("TRACK", aircraft_by_icao(selected)[icao])
        self.assertFalse(any("TRACK" in a for a in others))

    def test_request_errors(self):
        cases = [
            ({"statsType": "flights"}, "Invalid index"),
            ({"statsType": "flights", "id": "1.5"}, "Invalid index"),
            ({"statsType": "flights", "id": "12abc"}, "Invalid index"),
            ({"statsType": "flights", "id": -1}, "Invalid index"),
            ({"statsType": "track"}, "Icao not found"),
            ({"statsType": "track", "icao": "xyz"}, "Ivalid icao"),
            ({"statsType": "track", "icao": "000000"}, "Ivalid icao"),
            ({"statsType": "Flights", "id": 0}, "Invalid stats type"),
            ({"statsType": "flights", "id": 2 ** 64}, "Invalid index"),
            ({"statsType": "log", "index": 2 ** 32}, "Invalid index"),
        ]
        for data, message in cases:
            with self.subTest(data=data):
                reply, _ = get_stats(self.port, **data)
                self.assertEqual(reply, {"status": "ERROR", "message": message})
        # Epochs read as unsigned 64-bit, past 2^32 too, and a bad "tid" counts as 0.
        self.assertEqual(get_stats(self.port, statsType="flights", id=2 ** 32, tid="x")[0]["status"], "OK")


class AircraftAgeing(unittest.TestCase):
    def test_stale_values_silence_and_the_closed_flight(self):
        traffic = Traffic("--flight-expire-time", "60")
        try:
            heard = time.monotonic()  # no later than the program receives the frames
            traffic.send(traffic.frames)
            traffic.wait_handled()
            first = wait_for(lambda: aircraft_by_icao(get_stats(traffic.web_port, statsType="flights", id=0)[0]),
                             what="aircraft")
            icao = next(i for i, a in first.items() if "A" in a)
            epoch = get_stats(traffic.web_port, statsType="flights", id=0)[0]["stats"]["epoch"]

            def changes():
                return aircraft_by_icao(get_stats(traffic.web_port, statsType="flights", id=epoch)[0]).get(icao, {})

            silent = wait_for(lambda: changes().get("Y"), deadline=40, what="silence")
            self.assertGreater(time.monotonic() - heard, 20)
            self.assertIs(silent, True)
            cancelled = wait_for(lambda: changes().get("A") == "", deadline=40, what="the altitude cancelled")
            self.assertTrue(cancelled)
            self.assertGreater(time.monotonic() - heard, 30)
            closed = wait_for(lambda: changes().get("R"), deadline=60, what="the flight closed")
            self.assertIs(closed, True)
            self.assertGreater(time.monotonic() - heard, 60)
        finally:
            self.assertEqual(traffic.close(), 0)


if __name__ == "__main__":
    unittest.main()
