"""The recording with the real binary and real frames: the BaseStation file's
sessions, aircraft and flights, what the aircraft records show of it, routes,
read-only use, a missing file, a file locked by another program (at start-up,
while running and while closing), a full disk, a file deleted under the program
and a blank callsign."""

import hashlib
import os
import shutil
import signal
import socket
import sqlite3
import tempfile
import time
import unittest

from orvane_harness import DEADLINE, OPEN_FILTER, Orvane, consume, free_port, make_db, run_to_end, wait_for
from small_disk import SmallDisk
from synthetic_feed import identification_lines
from test_aircraft import Traffic, aircraft_by_icao, get_stats

# An aircraft of the recording with a callsign, positions and altitudes.
ICAO = "4690F9"
CALLSIGN = "OAL907"


def rows(path, sql):
    db = sqlite3.connect(path, timeout=10)
    try:
        return db.execute(sql).fetchall()
    finally:
        db.close()


def wait_rows(path, sql, expected, deadline=30):
    """The rows of `sql` once they are `expected`, or as they are at the deadline."""
    end = time.monotonic() + deadline
    while True:
        found = rows(path, sql)
        if found == expected or time.monotonic() > end:
            return found
        time.sleep(0.2)


def wait_rows_copied(disk, name, folder, sql, expected, deadline=30):
    """`wait_rows` for the database `name` on a SmallDisk, read through copies."""
    end = time.monotonic() + deadline
    while True:
        try:
            found = rows(disk.copy_out(name, folder), sql)
        except sqlite3.DatabaseError:
            found = None  # copied in the middle of a commit
        if found == expected or time.monotonic() > end:
            return found
        time.sleep(0.2)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class DatabaseCase(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.db = os.path.join(self.folder, "basestation.sqb")
        make_db(self.db)

    def tearDown(self):
        shutil.rmtree(self.folder)


class Recording(DatabaseCase):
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
        end = time.monotonic() + DEADLINE
        while value is None and time.monotonic() < end:
            value = found()
            time.sleep(0.1)
        return value

    def test_a_run_records_its_session_aircraft_and_flights(self):
        def flights_open(traffic):
            end = time.monotonic() + DEADLINE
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

    def test_a_lock_that_outlasts_the_wait_at_start_up_ends_it(self):
        other = sqlite3.connect(self.db, isolation_level=None)
        other.execute("BEGIN EXCLUSIVE")
        try:
            started = time.monotonic()
            status, out, _ = run_to_end("--web", str(free_port()), "--db", self.db, deadline=30)
            took = time.monotonic() - started
        finally:
            other.execute("ROLLBACK")
            other.close()
        self.assertEqual(status, 1)
        self.assertIn("database is locked", out)
        self.assertGreater(took, 4)  # after the wait of five tries, not at once

    def test_a_lock_held_at_start_up_for_a_few_seconds_is_waited_for(self):
        other = sqlite3.connect(self.db, isolation_level=None)
        other.execute("BEGIN EXCLUSIVE")
        with Orvane("--web", str(free_port()), "--db", self.db) as orvane:
            time.sleep(2)  # a backup holding the file
            other.execute("ROLLBACK")
            other.close()
            orvane.wait_line("Open DB session")
            self.assertEqual(orvane.stop(), 0)
        self.assertEqual(rows(self.db, "SELECT COUNT(*), COUNT(EndTime) FROM Sessions"), [(1, 1)])

    # Locks longer than the wait (5 s), while running and
    # while closing, lose no aircraft, no flight and no flight close.
    def test_locks_longer_than_the_wait_lose_no_aircraft_and_no_flight_close(self):
        icaos = range(0x400100, 0x400100 + 100)
        traffic = Traffic("--db", self.db)
        try:
            traffic.orvane.wait_line("Open DB session")
            other = sqlite3.connect(self.db, isolation_level=None)
            other.execute("BEGIN EXCLUSIVE")
            locked = time.monotonic()
            traffic.feeder.send(identification_lines(icaos))
            traffic.orvane.wait_line("sqlite3_step() database is locked 5", deadline=20)
            time.sleep(max(0.0, 12 - (time.monotonic() - locked)))
            other.execute("ROLLBACK")
            self.assertEqual(wait_rows(self.db, "SELECT COUNT(*) FROM Flights", [(100,)]), [(100,)])

            # Closing with the file held for 12 s: the close batch waits it out.
            other.execute("BEGIN EXCLUSIVE")
            traffic.orvane.proc.send_signal(signal.SIGTERM)
            time.sleep(12)
            other.execute("ROLLBACK")
            other.close()
            traffic.orvane.proc.wait(30)  # closed well within the drain limit (30 s)
        finally:
            self.assertEqual(traffic.close(), 0)
        self.assertEqual(rows(self.db, "SELECT COUNT(*) FROM Aircraft"), [(100,)])
        self.assertEqual(rows(self.db, "SELECT COUNT(*), COUNT(EndTime), COUNT(DISTINCT AircraftID) FROM Flights"),
                         [(100, 100, 100)])
        self.assertEqual(rows(self.db, "SELECT COUNT(*), COUNT(EndTime) FROM Sessions"), [(1, 1)])
        self.assertFalse([line for line in traffic.orvane.messages() if "left open" in line])

    def test_a_burst_past_the_queue_bound_gives_every_flight_its_row_closed_by_the_stop(self):
        # More new aircraft than lookups may wait (10,000), all known to the file
        # from earlier runs; the file is held while they arrive, so the lookups
        # pile up, and SIGTERM comes as soon as it is free again.
        count = 12000
        icaos = range(0x400000, 0x400000 + count)
        db = sqlite3.connect(self.db)
        db.execute("INSERT INTO Sessions (LocationID, StartTime, EndTime) VALUES (1, 'x', 'x')")
        db.executemany("INSERT INTO Aircraft (FirstCreated, LastModified, ModeS) VALUES ('x', 'x', ?)",
                       (("%06X" % icao,) for icao in icaos))
        db.executemany("INSERT INTO Flights (SessionID, AircraftID, StartTime, EndTime) VALUES (1, ?, 'x', 'x')",
                       ((i % count + 1,) for i in range(2 * count)))
        db.commit()
        db.close()
        traffic = Traffic("--db", self.db)
        try:
            traffic.orvane.wait_line("Open DB session")
            other = sqlite3.connect(self.db, isolation_level=None)
            other.execute("BEGIN EXCLUSIVE")
            traffic.feeder.send(identification_lines(icaos))
            traffic.wait_handled()
            other.execute("ROLLBACK")
            other.close()
            traffic.orvane.proc.send_signal(signal.SIGTERM)
            traffic.orvane.proc.wait(60)  # the drain limit (30 s) ends it before
        finally:
            self.assertEqual(traffic.close(), 0)
        self.assertEqual(rows(self.db, "SELECT COUNT(*) FROM Aircraft"), [(count,)])
        self.assertEqual(rows(self.db, "SELECT COUNT(*), COUNT(EndTime), COUNT(DISTINCT AircraftID) FROM Flights "
                                       "WHERE SessionID = 2"), [(count, count, count)])
        messages = traffic.orvane.messages()
        self.assertTrue([line for line in messages if "AirInfo: put off while the queue was full, asked again: "
                         in line], "\n".join(messages))
        self.assertFalse([line for line in messages if "left open" in line or "dropped" in line])

    def test_a_database_deleted_under_the_program_does_not_flood_the_log(self):
        traffic = Traffic("--db", self.db)
        try:
            traffic.orvane.wait_line("Open DB session")
            os.remove(self.db)
            traffic.feeder.send(identification_lines(range(0x400100, 0x400100 + 100)))
            traffic.wait_handled()
        finally:
            self.assertEqual(traffic.close(), 0)
        # The stop works the worker's queue off: every failure is in the log, once or counted.
        errors = [line for line in traffic.orvane.messages() if line.startswith("ERROR")]
        self.assertGreater(len(errors), 0)
        self.assertLessEqual(len(errors), 10, "\n".join(errors))
        # What was counted is told at the end: every failure accounted for.
        self.assertTrue([line for line in traffic.orvane.messages() if line.endswith(" (99 more)")],
                        "\n".join(traffic.orvane.messages()))

    def test_a_blank_callsign_opens_no_second_flight(self):
        icao = 0x400100
        traffic = Traffic("--db", self.db)
        try:
            traffic.orvane.wait_line("Open DB session")
            traffic.feeder.send(identification_lines([icao], lambda _: "ORV0001"))
            self.assertEqual(wait_rows(self.db, "SELECT COUNT(*) FROM Flights", [(1,)]), [(1,)])
            time.sleep(0.5)  # the flight is the aircraft's
            traffic.feeder.send(identification_lines([icao], lambda _: " " * 8))
            traffic.wait_handled()
        finally:
            self.assertEqual(traffic.close(), 0)
        # The stop worked off whatever the blank callsign queued.
        self.assertEqual(rows(self.db, "SELECT COUNT(*), COUNT(EndTime) FROM Flights"), [(1, 1)])
        # Nor does it blank the callsign the flight was heard with.
        self.assertEqual(rows(self.db, "SELECT Callsign FROM Flights"), [("ORV0001",)])


class RecordingOnASmallDisk(DatabaseCase):
    """The database on a small disk of its own (SmallDisk): ctest runs these
    cases as an entry of their own, in a user namespace when not root."""

    def test_a_full_disk_loses_no_aircraft_and_no_flight_once_space_comes_back(self):
        disk = self.small_disk()
        name = os.path.basename(self.db)

        def wait_copied(sql, expected, deadline=30):
            return wait_rows_copied(disk, name, self.folder, sql, expected, deadline)

        first, second = range(0x400100, 0x400100 + 100), range(0x400300, 0x400300 + 100)
        in_port = free_port()
        with Orvane(*OPEN_FILTER, "--inServer", str(in_port), "--web", str(free_port()), "--db", disk.path(name),
                    "--log-level", "5", cwd=self.folder, preexec_fn=disk.preexec) as orvane:
            orvane.wait_line("Open DB session")
            disk.attach(orvane.proc.pid)
            feeder = consume(orvane, "inServer(%d)" % in_port, in_port, read=False)
            try:
                feeder.send(identification_lines(first))
                self.assertEqual(wait_copied("SELECT COUNT(*) FROM Flights", [(100,)]), [(100,)])

                # Heard while the disk is full, then the space comes back.
                disk.fill()
                feeder.send(identification_lines(second))
                orvane.wait_line("database or disk is full", deadline=20)
                disk.free()
                self.assertEqual(wait_copied("SELECT COUNT(*) FROM Flights", [(200,)]), [(200,)])

                # The closes of the stop meet a full disk, which frees within the drain limit.
                disk.fill()
                orvane.proc.send_signal(signal.SIGTERM)
                orvane.wait_line("closeFlight flightId", deadline=20)
                disk.free()
                self.assertEqual(orvane.wait(40), 0)
            finally:
                feeder.close()
        db = disk.copy_out(name, self.folder)
        self.assertEqual(rows(db, "SELECT COUNT(*) FROM Aircraft"), [(200,)])
        self.assertEqual(rows(db, "SELECT COUNT(*), COUNT(EndTime), COUNT(DISTINCT AircraftID) FROM Flights"),
                         [(200, 200, 200)])
        self.assertEqual(rows(db, "SELECT COUNT(*), COUNT(EndTime) FROM Sessions"), [(1, 1)])
        messages = orvane.messages()
        self.assertTrue([line for line in messages if "AirInfo: disk full; " in line], "\n".join(messages))
        self.assertFalse([line for line in messages if "left open" in line], "\n".join(messages))

    def small_disk(self, full=False):
        usable, why = SmallDisk.usable()
        if not usable:
            self.skipTest(why)
        disk = SmallDisk(2048, [self.db], full=full)
        self.addCleanup(disk.close)
        return disk

    def run_on_small_disk(self, disk, *extra):
        """A run with its database on `disk` and one feeder (stopped with it)."""
        name = os.path.basename(self.db)
        in_port = free_port()
        orvane = Orvane(*OPEN_FILTER, "--inServer", str(in_port), "--web", str(free_port()), "--db", disk.path(name),
                        *extra, cwd=self.folder, preexec_fn=disk.preexec)
        self.addCleanup(orvane.__exit__, None, None, None)
        orvane.wait_line("Open DB session")
        disk.attach(orvane.proc.pid)
        feeder = consume(orvane, "inServer(%d)" % in_port, in_port)
        self.addCleanup(feeder.close)
        return orvane, feeder

    def wait_flights(self, disk, count):
        found = wait_rows_copied(disk, os.path.basename(self.db), self.folder, "SELECT COUNT(*) FROM Flights",
                                 [(count,)])
        self.assertEqual(found, [(count,)])

    # The disk fills, frees and fills again: the second fill is told as it
    # comes, with the work it holds back then, and nothing at the stop names
    # the first fill's work again.
    def test_a_disk_that_fills_again_is_told_when_it_fills_again(self):
        disk = self.small_disk()
        orvane, feeder = self.run_on_small_disk(disk)

        def told_fills():
            return [line for line in orvane.messages() if "AirInfo: disk full; " in line]
        for fill, start in enumerate((0x400100, 0x400300, 0x400500)):
            if fill > 0:
                disk.fill()
            feeder.send(identification_lines(range(start, start + 100)))
            if fill > 0:
                told = wait_for(lambda: told_fills()[fill - 1:], deadline=20, what="fill %d told" % fill)
                self.assertEqual(len(told), 1)
                self.assertIn("aircraft lookup %X" % start, told[0])
                disk.free()
            self.wait_flights(disk, 100 * (fill + 1))
        self.assertEqual(orvane.stop(), 0)
        messages = orvane.messages()
        self.assertEqual(len(told_fills()), 2, "\n".join(messages))
        self.assertEqual(messages[-1], "INFO     Closed successfully")

    # The stop's closes meet a full disk; a second SIGTERM ends the wait for
    # space at once, and the last lines say what was left unwritten.
    def test_a_second_signal_ends_the_stop_at_once_and_the_last_lines_say_what_is_left(self):
        disk = self.small_disk()
        orvane, feeder = self.run_on_small_disk(disk)
        feeder.send(identification_lines(range(0x400100, 0x400100 + 100)))
        self.wait_flights(disk, 100)
        disk.fill()
        orvane.proc.send_signal(signal.SIGTERM)
        orvane.wait_line("AirInfo: disk full; no space left for the database: close of flights ", deadline=20)
        orvane.proc.send_signal(signal.SIGTERM)
        self.assertEqual(orvane.wait(10), 0)  # well before the drain limit (30 s)
        messages = orvane.messages()
        text = "\n".join(messages)
        second = next((i for i, line in enumerate(messages) if "Second signal" in line), None)
        self.assertIsNotNone(second, text)
        names = " ".join("%X/%d" % (0x400100 + i, i + 1) for i in range(100))
        self.assertIn("ERROR    AirInfo: 1 command left at stop; flights left open: " + names, messages[second:], text)
        self.assertEqual(messages[-1],
                         "WARNING  Closed with work left unwritten: 1 command; flights left open: " + names, text)

    # Start-up with the database on a full disk: the relay runs, the session
    # and the lookups wait for space, told once, and are written once it comes.
    def test_a_full_disk_at_start_up_relays_and_records_once_space_comes_back(self):
        disk = self.small_disk(full=True)
        name = os.path.basename(self.db)
        in_port, out_port = free_port(), free_port()
        aircraft = range(0x400100, 0x400100 + 50)
        with Orvane(*OPEN_FILTER, "--inServer", str(in_port), "--outServer", "avr:%d" % out_port,
                    "--web", str(free_port()), "--db", disk.path(name), cwd=self.folder,
                    preexec_fn=disk.preexec) as orvane:
            consumer = consume(orvane, "outServer(avr:%d)" % out_port, out_port)
            disk.attach(orvane.proc.pid)
            feeder = consume(orvane, "inServer(%d)" % in_port, in_port, read=False)
            try:
                lines = identification_lines(aircraft)
                feeder.send(lines)
                self.assertEqual(consumer.wait_bytes(len(lines)), lines)
                orvane.wait_line("AirInfo: disk full; ", deadline=20)
                disk.free()
                self.assertEqual(wait_rows_copied(disk, name, self.folder, "SELECT COUNT(*) FROM Flights", [(50,)]),
                                 [(50,)])
                self.assertEqual(orvane.stop(), 0)
            finally:
                feeder.close()
                consumer.close()
        db = disk.copy_out(name, self.folder)
        self.assertEqual(rows(db, "SELECT COUNT(*), COUNT(EndTime) FROM Sessions"), [(1, 1)])
        self.assertEqual(rows(db, "SELECT COUNT(*) FROM Aircraft"), [(50,)])
        self.assertEqual(rows(db, "SELECT COUNT(*), COUNT(EndTime), COUNT(DISTINCT AircraftID) FROM Flights"),
                         [(50, 50, 50)])
        messages = orvane.messages()
        self.assertEqual(len([line for line in messages if "AirInfo: disk full; " in line]), 1, "\n".join(messages))
        self.assertEqual(messages[-1], "INFO     Closed successfully")

    # A start-up that fails for another reason is not held back by the
    # session waiting for space.
    def test_a_start_up_that_fails_on_a_full_disk_ends_at_once(self):
        disk = self.small_disk(full=True)
        busy = socket.socket()
        self.addCleanup(busy.close)
        busy.bind(("127.0.0.1", 0))
        busy.listen()
        port = busy.getsockname()[1]
        with Orvane("--inServer", str(port), "--web", str(free_port()), "--db", disk.path(os.path.basename(self.db)),
                    cwd=self.folder, preexec_fn=disk.preexec) as orvane:
            self.assertEqual(orvane.wait(10), 1)  # not after the drain limit (30 s)
        self.assertEqual(orvane.messages()[-1], "ERROR    Start-up failed: inServer(%d) bind: Address already in use" % port)


if __name__ == "__main__":
    unittest.main()
