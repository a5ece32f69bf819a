#!/usr/bin/env python3
"""The recording end to end: a burst of new aircraft (one identification each,
sent at once) into the running program with a BaseStation file, then SIGTERM.

For an empty file and for a file that already holds the aircraft and many
Flights rows of earlier runs, prints: the Aircraft and Flights rows the run
wrote, how long after the burst every flight had its row (the drain; "-" when
not within the limit), how long SIGTERM took to end the program, and the
flights of the run left open.

    bench/recording_burst_bench.py [--binary build/src/orvane] [--aircraft 30000]
                                   [--old-flights 150000] [--compare-to OLDER_BINARY]

With --compare-to, both builds run in the same run, one after the other on
fresh copies of the same files.
"""

import argparse
import os
import shutil
import signal
import sqlite3
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../tests/e2e"))
import orvane_harness as h  # noqa: E402
from synthetic_feed import identification_lines  # noqa: E402

FIRST_ICAO = 0x400000
DRAIN_LIMIT = 120.0
STOP_LIMIT = 120.0


def make_file(path, aircraft, old_flights):
    """A BaseStation file; with old flights, it holds the aircraft and that many
    closed Flights rows of an earlier session, spread over them."""
    h.make_db(path)
    db = sqlite3.connect(path)
    if old_flights:
        db.execute("INSERT INTO Locations (LocationName,Latitude,Longitude,Altitude) VALUES ('Home',0,0,0)")
        db.execute("INSERT INTO Sessions (LocationID,StartTime,EndTime) VALUES (1,'2020-01-01','2020-01-02')")
        db.executemany("INSERT INTO Aircraft (FirstCreated,LastModified,ModeS) VALUES ('x','x',?)",
                       (("%06X" % (FIRST_ICAO + i),) for i in range(aircraft)))
        db.executemany("INSERT INTO Flights (SessionID,AircraftID,StartTime,EndTime,Callsign) "
                       "VALUES (1,?,'2020-01-01 10:00:00','2020-01-01 11:00:00','OLD')",
                       ((i % aircraft + 1,) for i in range(old_flights)))
    db.commit()
    db.close()


def count(path, sql):
    db = sqlite3.connect(path, timeout=30)
    try:
        return db.execute(sql).fetchone()[0]
    finally:
        db.close()


def run(binary, path, aircraft):
    """One run: burst, wait for every flight's row, SIGTERM. Returns the figures."""
    in_port, web_port = h.free_port(), h.free_port()
    folder = tempfile.mkdtemp()
    # The flights opened are counted from the debug log: a reader of the file
    # would hold the writer back (each busy statement waits about a second).
    orvane = h.Orvane(*h.OPEN_FILTER, "--inServer", str(in_port), "--web", str(web_port), "--db", path,
                      "--log-level", "5", cwd=folder)
    try:
        orvane.wait_line("Open DB session")
        session = count(path, "SELECT MAX(SessionID) FROM Sessions")
        opened, seen = 0, 0
        feeder = h.consume(orvane, "inServer(%d)" % in_port, in_port, read=False)
        lines = identification_lines(range(FIRST_ICAO, FIRST_ICAO + aircraft),
                                     lambda icao: "B%05d" % (icao - FIRST_ICAO))
        sent = time.monotonic()
        feeder.send(lines)
        drain = None
        while time.monotonic() - sent < DRAIN_LIMIT:
            lines = orvane.output()
            opened += sum("openFlight aircraftId" in line for line in lines[seen:])
            seen = len(lines)
            if opened >= aircraft:
                drain = time.monotonic() - sent
                break
            time.sleep(0.2)
        stopping = time.monotonic()
        orvane.proc.send_signal(signal.SIGTERM)
        try:
            orvane.proc.wait(STOP_LIMIT)
            stop = time.monotonic() - stopping
        except Exception:  # noqa: BLE001 - a stop that never ends is a figure too
            orvane.proc.kill()
            orvane.proc.wait()
            stop = None
        feeder.close()
        rows_sql = "SELECT COUNT(*) FROM Flights WHERE SessionID = %d" % session
        return {
            "aircraft rows": count(path, "SELECT COUNT(*) FROM Aircraft"),
            "flights rows": count(path, rows_sql),
            "left open": count(path, rows_sql + " AND EndTime IS NULL"),
            "drain s": drain,
            "stop s": stop,
        }
    finally:
        orvane.__exit__(None, None, None)
        shutil.rmtree(folder)


def cell(value):
    if value is None:
        return "-"
    return "%.1f" % value if isinstance(value, float) else str(value)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=h.BINARY)
    parser.add_argument("--compare-to")
    parser.add_argument("--aircraft", type=int, default=30000)
    parser.add_argument("--old-flights", type=int, default=150000)
    args = parser.parse_args()
    builds = [("before", args.compare_to)] if args.compare_to else []
    builds.append(("after" if args.compare_to else "this", args.binary))

    work = tempfile.mkdtemp()
    try:
        templates = {}
        for name, old in (("empty file", 0), ("file with %d flights" % args.old_flights, args.old_flights)):
            templates[name] = os.path.join(work, "%d.sqb" % len(templates))
            make_file(templates[name], args.aircraft, old)
        keys = ["aircraft rows", "flights rows", "left open", "drain s", "stop s"]
        print("| file | build | " + " | ".join(keys) + " |")
        print("|---|---|" + "---|" * len(keys))
        for name, template in templates.items():
            for build, binary in builds:
                h.BINARY = binary
                path = os.path.join(work, "run.sqb")
                shutil.copy(template, path)
                figures = run(binary, path, args.aircraft)
                print("| %s | %s | %s |" % (name, build, " | ".join(cell(figures[k]) for k in keys)), flush=True)
                os.remove(path)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
