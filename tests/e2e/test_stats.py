"""The statistics over the JSON API: getStats answers, counts of real frames,
receiver range of positions, and distances.json across a restart."""

import json
import math
import os
import tempfile
import unittest

from orvane_harness import (OPEN_FILTER, Orvane, avr, beast, clock_of, consume, crc24, free_port, get_stats,
                            passes_checks, recorded_frames, stats_of, wait_for, wait_listening)

RECEIVER = (34.70, 33.00)
EARTH_RADIUS = 6372795.0


# --- Airborne positions, encoded here apart from the program's decoder ----

def _nl(lat):
    if abs(lat) >= 87.0:
        return 1
    a = 1 - math.cos(math.pi / 30)
    b = math.cos(math.pi / 180 * abs(lat)) ** 2
    return int(math.floor(2 * math.pi / math.acos(1 - a / b)))


def _cpr(lat, lon, odd):
    dlat = 360.0 / (60 - odd)
    yz = int(math.floor(131072 * ((lat % dlat) / dlat) + 0.5))
    rlat = dlat * (yz / 131072.0 + math.floor(lat / dlat))
    dlon = 360.0 / max(_nl(rlat) - odd, 1)
    xz = int(math.floor(131072 * ((lon % dlon) / dlon) + 0.5))
    return yz & 0x1FFFF, xz & 0x1FFFF


def airborne_position(address, lat, lon, odd, feet=38000):
    n = (feet + 1000) // 25
    altitude = ((n & 0x7F0) << 1) | 0x10 | (n & 0xF)
    yz, xz = _cpr(lat, lon, odd)
    me = (11 << 51) | (altitude << 36) | (odd << 34) | (yz << 17) | xz
    head = bytes([0x8D]) + address.to_bytes(3, "big") + me.to_bytes(7, "big")
    return head + crc24(head).to_bytes(3, "big")


def destination(lat, lon, bearing, metres):
    phi1, theta, angle = math.radians(lat), math.radians(bearing), metres / EARTH_RADIUS
    phi2 = math.asin(math.sin(phi1) * math.cos(angle) + math.cos(phi1) * math.sin(angle) * math.cos(theta))
    lam2 = math.radians(lon) + math.atan2(math.sin(theta) * math.sin(angle) * math.cos(phi1),
                                          math.cos(angle) - math.sin(phi1) * math.sin(phi2))
    return math.degrees(phi2), math.degrees(lam2)


class StatsApiTest(unittest.TestCase):
    def test_errors_version_and_fresh_tables(self):
        port = free_port()
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        with Orvane("--web", str(port), cwd=folder.name) as orvane:
            wait_listening(port)
            errors = [
                (None, "Incorrect stats type"),
                ({}, "Incorrect stats type"),
                ({"statsType": "Chart"}, "Invalid stats type"),
                ({"statsType": ""}, "Invalid stats type"),
                ({"statsType": "log"}, "Invalid index"),
                ({"statsType": "log", "index": "2.5"}, "Invalid index"),
                ({"statsType": "log", "index": "-1"}, "Invalid index"),
                ({"statsType": "log", "index": "99999999999"}, "Invalid index"),
            ]
            for data, message in errors:
                with self.subTest(data=data):
                    text, _ = get_stats(port, data)
                    self.assertEqual(text, '{"status":"ERROR","message":"%s"}\n' % message)

            text, _ = get_stats(port, {"statsType": "ver"})
            self.assertEqual(text, '{"status":"OK","stats":{"version":"v.20210103"}}\n')

            counters = stats_of(port, "counters")
            self.assertEqual(list(counters["counters"])[:3], ["FLIGHTS_MODES", "FLIGHTS_ADSB", "FLIGHTS_MLAT"])
            self.assertNotIn("RECEIVER_LAT", counters["counters"])
            self.assertEqual(counters["additionalPoints"], "")

            chart = stats_of(port, "chart")
            self.assertIs(chart["M"], False)
            self.assertEqual(len(chart["hourly"]["stats"]), 168)
            self.assertEqual(len(chart["hourly"]["timestamps"]), 7)
            self.assertIn(len(chart["month"]["msgs"]), (28, 29, 30, 31))
            self.assertEqual(len(chart["month"]["aircrafts"]), len(chart["month"]["msgs"]))
            self.assertEqual(len(chart["polar"]["msgs"]), 6)

            df = stats_of(port, "df")
            self.assertEqual(df["df"], {str(i): 0 for i in range(32)})
            self.assertEqual(df["adsb"], {str(i): 0 for i in range(32)})

            polar = stats_of(port, "polarDistances")
            self.assertEqual(polar["polarDistances"], [""] * 360)
            self.assertEqual(orvane.stop(), 0)
        # Without a receiver location no range is measured, and none is saved.
        self.assertEqual(os.listdir(folder.name), [])

    def test_counts_of_real_frames(self):
        ports = {"in": free_port(), "web": free_port(), "out": free_port()}
        # Two Mode A/C replies beside the recorded Mode S frames.
        frames = recorded_frames() + [bytes.fromhex("0A12"), bytes.fromhex("2201")]
        with Orvane(*OPEN_FILTER, "--inServer", str(ports["in"]), "--outServer", "avr:%d" % ports["out"],
                    "--web", str(ports["web"])) as orvane:
            wait_listening(ports["web"])
            feeder = consume(orvane, "inServer(%d)" % ports["in"], ports["in"], read=False)
            feeder.send(b"".join(beast(frame, clock_of(i)) for i, frame in enumerate(frames)))
            # Extended squitters of type codes without a layout (23-27, 30) do not decode
            # and so are not counted.
            accepted = [frame for frame in frames if len(frame) >= 7 and passes_checks(frame) and not (
                frame[0] >> 3 in (17, 18, 19) and frame[4] >> 3 in (23, 24, 25, 26, 27, 30))]

            def total():
                return stats_of(ports["web"], "counters")["counters"].get("TOTAL_MSG", 0)
            wait_for(lambda: total() >= len(accepted), what="every frame counted")
            wait_for(lambda: stats_of(ports["web"], "counters")["counters"].get("MODEAC_MSG", 0) >= 2,
                     what="the Mode A/C replies counted")
            counters = stats_of(ports["web"], "counters")["counters"]
            df = stats_of(ports["web"], "df")
            feeder.close()
            self.assertEqual(orvane.stop(), 0)

        expected_df = {str(i): 0 for i in range(32)}
        expected_tc = {str(i): 0 for i in range(32)}
        for frame in accepted:
            expected_df[str(frame[0] >> 3)] += 1
            if frame[0] >> 3 in (17, 19):
                expected_tc[str(frame[4] >> 3)] += 1
        self.assertEqual(df["df"], expected_df)
        self.assertEqual(df["adsb"], expected_tc)
        dfs = [frame[0] >> 3 for frame in accepted]
        self.assertEqual(counters["TOTAL_MSG"], len(accepted))
        self.assertEqual(counters["MODEAC_MSG"], 2)
        # Every frame that passed the checks went to the one AVR output, decoded or not.
        self.assertEqual(counters["OUTPUT_BYTES"], sum(len(avr(frame)) for frame in frames if passes_checks(frame)))
        self.assertEqual(counters.get("ADSB_MSG", 0), sum(1 for d in dfs if d in (17, 19)))
        self.assertEqual(counters.get("MLAT_MSG", 0), sum(1 for d in dfs if d == 18))
        self.assertEqual(counters.get("MODES_MSG", 0), sum(1 for d in dfs if d not in (17, 18, 19)))
        self.assertEqual(counters.get("MODES_SHORT", 0), sum(1 for d in dfs if d in (0, 4, 5, 11)))
        self.assertEqual(counters.get("MODES_LONG", 0), sum(1 for d in dfs if d in (16, 20, 21, 22, 24)))


class RangeTest(unittest.TestCase):
    def run_with_positions(self, folder, metric, bearing, km):
        ports = {"in": free_port(), "web": free_port()}
        args = ["--valid-adsb", "1:1", "--valid-modes", "1:5", "--filter-nocountry",
                "--location", "%.2f:%.2f" % RECEIVER, "--inServer", str(ports["in"]), "--web", str(ports["web"])]
        if metric:
            args.append("--metric")
        lat, lon = destination(RECEIVER[0], RECEIVER[1], bearing, km * 1000)
        with Orvane(*args, cwd=folder) as orvane:
            wait_listening(ports["web"])
            feeder = consume(orvane, "inServer(%d)" % ports["in"], ports["in"], read=False)
            frames = [airborne_position(0x4CA2D1, lat, lon, odd) for odd in (0, 1, 0, 1, 0)]
            feeder.send(b"".join(beast(frame, clock_of(i)) for i, frame in enumerate(frames)))
            wait_for(lambda: stats_of(ports["web"], "counters")["counters"].get("OUTPUT_POSITIONS", 0) >= 3,
                     what="three positions")
            chart = stats_of(ports["web"], "chart")
            polar = stats_of(ports["web"], "polarDistances")["polarDistances"]
            counters = stats_of(ports["web"], "counters")["counters"]
            feeder.close()
            self.assertEqual(orvane.stop(), 0)
        return chart, polar, counters, (lat, lon)

    def test_positions_land_in_sector_degree_and_bin_and_survive_a_restart(self):
        for metric in (True, False):
            with self.subTest(metric=metric), tempfile.TemporaryDirectory() as folder:
                chart, polar, counters, (lat, lon) = self.run_with_positions(folder, metric, 45.3, 130.5)
                distance = 130.5 if metric else 130.5 / 1.852
                positions = counters["OUTPUT_POSITIONS"]
                self.assertGreaterEqual(positions, 3)
                self.assertAlmostEqual(counters["RECEIVER_LAT"], RECEIVER[0], places=5)
                self.assertIs(chart["M"], metric)
                self.assertEqual(chart["distances"], {str(int(distance)): positions})
                band = str(int(distance // (100 if metric else 50)))
                self.assertEqual(chart["polar"]["msgs"][band]["5"], positions)
                self.assertAlmostEqual(chart["polar"]["distance"]["5"], distance, delta=0.05)
                self.assertEqual([i for i, element in enumerate(polar) if element != ""], [45])
                self.assertAlmostEqual(float(polar[45][0]), lat, places=3)
                self.assertAlmostEqual(float(polar[45][1]), lon, places=3)

                with open(os.path.join(folder, "distances.json")) as saved_file:
                    saved = json.load(saved_file)["polarDistances"]
                self.assertEqual(len(saved), 360)
                self.assertAlmostEqual(float(saved[45][2]), distance, delta=0.05)

                # A second run reads the ranges back before any frame arrives.
                port = free_port()
                with Orvane("--location", "%.2f:%.2f" % RECEIVER, "--web", str(port), cwd=folder) as orvane:
                    wait_listening(port)
                    again = stats_of(port, "polarDistances")["polarDistances"]
                    self.assertEqual(orvane.stop(), 0)
                self.assertEqual(again, polar)


if __name__ == "__main__":
    unittest.main()
