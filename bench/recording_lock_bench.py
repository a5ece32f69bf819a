#!/usr/bin/env python3
"""The recording through a long lock of the BaseStation file, and through a
full disk.

Lock: another program holds the file (BEGIN EXCLUSIVE) for --lock seconds in
the middle of a run while new aircraft are heard; they fall silent after a few
seconds, so their flights end while the file is still held (flight-expire-time
60, the least the program takes).

For each build prints, for the aircraft first heard during the lock: their
flights (rows), the rows whose StartTime is more than 2 s after their aircraft
was first heard, the rows whose EndTime is before their StartTime, the rows
closed without the flight's summary (no callsign), the rows still open
--window seconds after the release, and how long after the release the last
of them was closed ("-" when not within the window).

    bench/recording_lock_bench.py [--binary build/src/orvane] [--compare-to OLDER_BINARY]
                                  [--lock 75] [--aircraft 40] [--window 60]

Two kinds of run: "traffic", with a few aircraft heard every second throughout
(as a receiver hears them), and "quiet", where nothing more is heard after the
lock's aircraft, so no message runs the expiry.

Full disk ("full", as root): the file lies on a tmpfs of its own (--disk-kib)
that another file fills up to --room-kib KiB left; --full-aircraft new
aircraft are heard every second for --heard seconds (a few others throughout),
so the file fills the room and the rest are heard while the disk is full; the
other file is deleted --free-after seconds after they were first heard (0:
never, the program stops on a full disk); their flights end 60 s after they
were last heard; the program is stopped once every flight is closed or
--window seconds after the space came back (or after they were last heard).
Prints, for
those aircraft: their Flights rows, the rows without EndTime after the stop,
the aircraft without an Aircraft row, those without a Flights row, those with
more than one, how long after the space came back every flight was closed
("-" when not before the stop), and the log lines that say flights were left
open (written under the table), those of them that name none, and those that
tell of a full disk.

    bench/recording_lock_bench.py --cases full [--full-aircraft 10000] [--heard 30] [--free-after 40]

With --compare-to, both builds run in the same run, one after the other.
"""

import argparse
import os
import shutil
import signal
import sqlite3
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../tests/e2e"))
import orvane_harness as h  # noqa: E402
from synthetic_feed import identification_lines  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from recording_burst_bench import cell  # noqa: E402
from small_disk import SmallDisk  # noqa: E402

TALKING = [0x4B0000 + i for i in range(5)]
FIRST_NEW = 0x4C0000
HEARD_FOR = 3.0  # seconds the new aircraft are heard, from the lock's start
FLIGHT_EXPIRE = 60


def callsign(icao):
    return "L%05X" % (icao & 0xFFFFF)


def query(path, sql, args=()):
    db = sqlite3.connect(path, timeout=30)
    try:
        return db.execute(sql, args).fetchall()
    finally:
        db.close()


class Feed:
    """The program's input: `send` aircraft now, and TALKING heard every second
    (unless quiet) until `stop`."""

    def __init__(self, orvane, in_port, quiet=False):
        self.feeder = h.consume(orvane, "inServer(%d)" % in_port, in_port, read=False)
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.quiet = quiet
        self.send(TALKING)
        self.talker = threading.Thread(target=self._talk, daemon=True)
        self.talker.start()

    def send(self, icaos):
        with self.lock:
            self.feeder.send(identification_lines(icaos, callsign))

    def _talk(self):
        while not self.stopping.wait(1.0):
            if not self.quiet:
                self.send(TALKING)

    def stop(self):
        self.stopping.set()
        self.talker.join()

    def close(self):
        self.stop()
        self.feeder.close()


def run(binary, lock_seconds, aircraft, window, quiet):
    h.BINARY = binary
    folder = tempfile.mkdtemp()
    path = os.path.join(folder, "basestation.sqb")
    h.make_db(path)
    in_port, web_port = h.free_port(), h.free_port()
    orvane = h.Orvane(*h.OPEN_FILTER, "--inServer", str(in_port), "--web", str(web_port), "--db", path,
                      "--flight-expire-time", str(FLIGHT_EXPIRE), cwd=folder)
    new = [FIRST_NEW + i for i in range(aircraft)]
    marks = ",".join("'%06X'" % icao for icao in new)
    closed_sql = ("SELECT COUNT(*) FROM Flights f JOIN Aircraft a USING (AircraftID) "
                  "WHERE a.ModeS IN (%s) AND f.EndTime IS NOT NULL" % marks)
    feed = None
    try:
        orvane.wait_line("Open DB session")
        feed = Feed(orvane, in_port, quiet)
        time.sleep(3)

        locker = sqlite3.connect(path, timeout=30, isolation_level=None)
        locker.execute("BEGIN EXCLUSIVE")
        locked = time.monotonic()
        first_heard = int(time.time())
        while time.monotonic() - locked < HEARD_FOR:
            feed.send(new)
            time.sleep(1.0)
        time.sleep(max(0.0, lock_seconds - (time.monotonic() - locked)))
        locker.execute("ROLLBACK")
        locker.close()
        released = time.monotonic()

        last_close = None
        closed = 0
        while time.monotonic() - released < window:
            now_closed = query(path, closed_sql)[0][0]
            if now_closed != closed:
                closed = now_closed
                last_close = time.monotonic() - released
            if closed >= aircraft:
                break
            time.sleep(1.0)
        open_after = aircraft - closed
        feed.stop()
        orvane.proc.send_signal(signal.SIGTERM)
        orvane.proc.wait(120)

        rows = query(path, "SELECT CAST(strftime('%%s', f.StartTime, 'utc') AS INTEGER), "
                           "CAST(strftime('%%s', f.EndTime, 'utc') AS INTEGER), f.Callsign "
                           "FROM Flights f JOIN Aircraft a USING (AircraftID) WHERE a.ModeS IN (%s)" % marks)
        return {
            "rows": len(rows),
            "late start": sum(start - first_heard > 2 for start, _, _ in rows),
            "end before start": sum(end is not None and end < start for start, end, _ in rows),
            "no summary": sum(sign is None for _, _, sign in rows),
            "open at window": open_after,
            "last close s": last_close if closed >= aircraft else None,
        }
    finally:
        if feed:
            feed.close()
        orvane.__exit__(None, None, None)
        shutil.rmtree(folder)


def run_full(binary, args):
    h.BINARY = binary
    folder = tempfile.mkdtemp()
    template = os.path.join(folder, "basestation.sqb")
    h.make_db(template)
    disk = SmallDisk(args.disk_kib, [template])
    path = disk.path("basestation.sqb")
    in_port, web_port = h.free_port(), h.free_port()
    orvane = h.Orvane(*h.OPEN_FILTER, "--inServer", str(in_port), "--web", str(web_port), "--db", path,
                      "--flight-expire-time", str(FLIGHT_EXPIRE), cwd=folder, preexec_fn=disk.preexec)
    first, count = FIRST_NEW, args.full_aircraft
    new_sql = ("FROM Aircraft a LEFT JOIN Flights f USING (AircraftID) WHERE a.ModeS BETWEEN '%06X' AND '%06X'" %
               (first, first + count - 1))
    feed = None
    try:
        orvane.wait_line("Open DB session")
        disk.attach(orvane.proc.pid)
        disk.fill(leave_kib=args.room_kib)
        feed = Feed(orvane, in_port)
        heard = time.monotonic()
        new = range(first, first + count)
        while time.monotonic() - heard < args.heard:
            feed.send(new)
            time.sleep(1.0)
        if args.free_after > 0:
            time.sleep(max(0.0, args.free_after - (time.monotonic() - heard)))
            disk.free()
        freed = time.monotonic()

        all_closed = None
        while time.monotonic() - freed < args.window:
            try:
                copy = disk.copy_out("basestation.sqb", folder)
                closed = query(copy, "SELECT COUNT(DISTINCT a.ModeS) " + new_sql + " AND f.EndTime IS NOT NULL")[0][0]
            except sqlite3.DatabaseError:
                closed = 0  # a copy taken in the middle of a commit
            if closed >= count and args.free_after > 0:
                all_closed = time.monotonic() - freed
                break
            time.sleep(2.0)
        feed.stop()
        orvane.proc.send_signal(signal.SIGTERM)
        orvane.proc.wait(120)

        copy = disk.copy_out("basestation.sqb", folder)
        per_aircraft = query(copy, "SELECT COUNT(f.FlightID), COUNT(f.EndTime) " + new_sql + " GROUP BY a.ModeS")
        messages = orvane.messages()
        left_open = [line for line in messages if "left open" in line.lower()]
        return {
            "rows": sum(rows for rows, _ in per_aircraft),
            "no EndTime": sum(rows - ended for rows, ended in per_aircraft),
            "no Aircraft row": count - len(per_aircraft),
            "no Flights row": count - sum(rows > 0 for rows, _ in per_aircraft),
            "rows twice": sum(rows > 1 for rows, _ in per_aircraft),
            "all closed s": all_closed,
            "left-open lines": len(left_open),
            "naming none": sum("open: none" in line for line in left_open),
            "disk-full lines": sum("disk" in line.lower() and "full" in line.lower() for line in messages),
            "left open": left_open,
        }
    finally:
        if feed:
            feed.close()
        orvane.__exit__(None, None, None)
        disk.close()
        shutil.rmtree(folder)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=h.BINARY)
    parser.add_argument("--compare-to")
    parser.add_argument("--lock", type=float, default=75.0)
    parser.add_argument("--aircraft", type=int, default=40)
    parser.add_argument("--window", type=float, default=60.0)
    parser.add_argument("--cases", default="traffic,quiet,full")
    parser.add_argument("--disk-kib", type=int, default=8192)
    parser.add_argument("--room-kib", type=int, default=1024)
    parser.add_argument("--full-aircraft", type=int, default=10000)
    parser.add_argument("--heard", type=float, default=30.0)
    parser.add_argument("--free-after", type=float, default=40.0)
    args = parser.parse_args()
    builds = [("before", args.compare_to)] if args.compare_to else []
    builds.append(("after" if args.compare_to else "this", args.binary))
    cases = args.cases.split(",")
    lock_cases = [kind for kind in ("traffic", "quiet") if kind in cases]
    if lock_cases:
        keys = ["rows", "late start", "end before start", "no summary", "open at window", "last close s"]
        print("lock %.0f s, %d aircraft first heard in it, window %.0f s after the release" %
              (args.lock, args.aircraft, args.window))
        print("| run | build | " + " | ".join(keys) + " |")
        print("|---|---|" + "---|" * len(keys))
        for kind in lock_cases:
            for build, binary in builds:
                figures = run(binary, args.lock, args.aircraft, args.window, kind == "quiet")
                print("| %s | %s | %s |" % (kind, build, " | ".join(cell(figures[k]) for k in keys)), flush=True)
    if "full" in cases:
        keys = ["rows", "no EndTime", "no Aircraft row", "no Flights row", "rows twice", "all closed s",
                "left-open lines", "naming none", "disk-full lines"]
        print("full disk: %d KiB left of %d, %d aircraft heard for %.0f s, space back after %s, window %.0f s" %
              (args.room_kib, args.disk_kib, args.full_aircraft, args.heard,
               "%.0f s" % args.free_after if args.free_after > 0 else "never", args.window))
        print("| build | " + " | ".join(keys) + " |")
        print("|---|" + "---|" * len(keys))
        said = []
        for build, binary in builds:
            figures = run_full(binary, args)
            print("| %s | %s |" % (build, " | ".join(cell(figures[k]) for k in keys)), flush=True)
            said += ["%s: %s" % (build, line[:150]) for line in figures["left open"]]
        for line in said:
            print(line)


if __name__ == "__main__":
    main()
