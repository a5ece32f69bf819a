"""The recording with the real binary and real frames: the BaseStation file's
sessions, aircraft and flights, what the aircraft records show of it, routes,
read-only use, a missing file and a file locked by another program."""

import hashlib
import os
import shutil
import sqlite3
import tempfile
import time
import unittest

from orvane_harness import TEST_DATA, free_port, run_to_end
from test_aircraft import Traffic, aircraft_by_icao, get_stats

# An aircraft of the recording with a callsign, positions and altitudes.
ICAO = "4690F9"
CALLSIGN = "OAL907"


def make_db(path, script="basestation.sql", extra=""):
    with open(os.path.join(TEST_DATA, script)) as schema:
        db = sqlite3.connect(path)
        db.executescript(schema.read() + extra)
        db.commit()
        db.close()


def rows(path, sql):
    db = sqlite3.connect(path, timeout=10)
    try:
        return db.execute(sql).fetchall()
    finally:
        db.close()


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Recording(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.db = os.path.join(self.folder, "basestation.sqb")
        make_db(self.db)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def run_traffic(self, *extra, check=None):
        """One run fed with the recording; `check(traffic)` looks at it before SIGTERM."""
        traffic = Traffic(*extra)
        try:
            traffic.orvane.wait_line("Open DB session") if "--db" in extra else None
            traffic.send(traffic.frames)
            traffic.wait_handled()
            if check:
                check(traffic)
        finally:
            self.assertEqual(traffic.close(), 0)
        return traffic

    def record_of(self, traffic, key):
        """The aircraft's value of `key` once the recording worker has written it."""
        def found():
            record = aircraft_by_icao(get_stats(traffic.web_port, statsType="flights", id=0)[0]).get(ICAO, {})
            return record.get(key)
        value = None
        end = time.monotonic() + 10
        while value is None and time.monotonic() < end:
            value = found()
            time.sleep(0.1)
        return value

    def test_a_run_records_its_session_aircraft_and_flights(self):
        def flights_open(traffic):
            end = time.monotonic() + 10
            while time.monotonic() < end and not rows(self.db, "SELECT COUNT(*) FROM Flights")[0][0]:
                time.sleep(0.1)
        self.run_traffic("--db", self.db, check=flights_open)

        self.assertEqual(rows(self.db, "SELECT LocationName FROM Locations"), [("Home",)])
        self.assertEqual(rows(self.db, "SELECT COUNT(*), COUNT(EndTime) FROM Sessions"), [(1, 1)])
        aircraft = dict(rows(self.db, "SELECT ModeS, Country FROM Aircraft"))
        self.assertEqual(aircraft[ICAO], "Greece")
        flight = rows(self.db, "SELECT f.Callsign, f.EndTime IS NOT NULL, f.NumADSBMsgRec > 0, f.FirstLat, "
                               "f.LastLon, f.FirstAltitude, f.LastAltitude, f.FirstIsOnGround, f.HadAlert "
                               "FROM Flights f JOIN Aircraft a USING (AircraftID) WHERE a.ModeS = '%s'" % ICAO)
        self.assertEqual(len(flight), 1)
        callsign, ended, counted, first_lat, last_lon, first_alt, last_alt, on_ground, alert = flight[0]
        self.assertEqual((callsign, ended, counted), (CALLSIGN, 1, 1))
        self.assertAlmostEqual(first_lat, 34.86, delta=0.5)
        self.assertAlmostEqual(last_lon, 32.5, delta=2)
        self.assertIsNotNone(first_alt)
        self.assertIsNotNone(last_alt)
        self.assertEqual((on_ground, alert), (0, 0))  # never NULL
        # Every flight of the run was closed at stop.
        self.assertEqual(rows(self.db, "SELECT COUNT(*) FROM Flights WHERE EndTime IS NULL"), [(0,)])

        # A second run: a new session, and the aircraft counts as seen twice.
        self.run_traffic("--db", self.db, check=lambda t: self.assertEqual(self.record_of(t, "SEE"), 2))
        self.assertEqual(rows(self.db, "SELECT COUNT(*), COUNT(EndTime) FROM Sessions"), [(2, 2)])
        self.assertEqual(rows(self.db, "SELECT COUNT(*) FROM Locations"), [(1,)])

    def test_register_entries_images_and_routes_reach_the_aircraft(self):
        rows_db = sqlite3.connect(self.db)
        rows_db.execute("INSERT INTO Aircraft (FirstCreated, LastModified, ModeS, Registration, ICAOTypeCode, "
                        "Manufacturer) VALUES ('x', 'x', ?, 'SX-DGA', 'A320', '')", (ICAO,))
        rows_db.commit()
        rows_db.close()
        routes = os.path.join(self.folder, "routes.sqb")
        make_db(routes, "flightroutes.sql",
                "INSERT INTO FlightRoute VALUES ('%s', 'LCLK-LGAV', '2022-01-01 00:00:00');" % CALLSIGN)
        pictures, silhouettes = os.path.join(self.folder, "pictures"), os.path.join(self.folder, "silhouettes")
        os.mkdir(pictures)
        os.mkdir(silhouettes)
        for path in (os.path.join(pictures, "SX-DGA.jpg"), os.path.join(silhouettes, "A320.bmp")):
            with open(path, "wb") as image:
                image.write(b"x")

        def check(traffic):
            self.assertEqual(self.record_of(traffic, "RG"), "SX-DGA")
            self.assertEqual(self.record_of(traffic, "ITC"), "A320")
            self.assertEqual(self.record_of(traffic, "AURL"), "/img/aircrafts/SX-DGA.jpg")
            self.assertEqual(self.record_of(traffic, "SURL"), "/img/silhouettes/A320.bmp")
            self.assertEqual(self.record_of(traffic, "FR"), "LCLK-LGAV")
            record = aircraft_by_icao(get_stats(traffic.web_port, statsType="flights", id=0)[0])[ICAO]
            self.assertNotIn("MF", record)  # an empty column shows nothing
        self.run_traffic("--db", self.db, "--frdb", routes, "--pictures", pictures, "--silhouettes", silhouettes,
                         check=check)

    def test_read_only_leaves_the_file_as_it_was(self):
        before = digest(self.db)
        self.run_traffic("--dbro", self.db)
        self.assertEqual(digest(self.db), before)

    def test_a_missing_file_ends_start_up_and_is_not_created(self):
        missing = os.path.join(self.folder, "missing.sqb")
        status, out, _ = run_to_end("--web", str(free_port()), "--db", missing)
        self.assertEqual(status, 1)
        self.assertIn("sqlite3_open %s unable to open database file 14" % missing, out)
        self.assertFalse(os.path.exists(missing))

    def test_a_lock_taken_after_start_up_is_logged_and_the_program_runs_on(self):
        traffic = Traffic("--db", self.db)
        try:
            traffic.orvane.wait_line("Open DB session")
            other = sqlite3.connect(self.db, isolation_level=None)
            other.execute("BEGIN EXCLUSIVE")
            traffic.send(traffic.frames)
            traffic.orvane.wait_line("sqlite3_step() database is locked 5", deadline=20)
            self.assertEqual(get_stats(traffic.web_port, statsType="counters")[0]["status"], "OK")
            other.execute("ROLLBACK")
            other.close()
        finally:
            self.assertEqual(traffic.close(), 0)

    def test_a_lock_held_at_start_up_ends_it(self):
        other = sqlite3.connect(self.db, isolation_level=None)
        other.execute("BEGIN EXCLUSIVE")
        try:
            status, out, _ = run_to_end("--web", str(free_port()), "--db", self.db, deadline=30)
        finally:
            other.execute("ROLLBACK")
            other.close()
        self.assertEqual(status, 1)
        self.assertIn("database is locked", out)


if __name__ == "__main__":
    unittest.main()
