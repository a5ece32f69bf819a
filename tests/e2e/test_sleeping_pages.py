"""Pages that stop polling for about a minute (a background tab's timers run once a minute) across the close of a
flight and the aircraft's next one: once things are quiet, each holds what a fresh page gets, whatever it slept
through. Each page applies the replies as the web application does."""

import json
import shutil
import tempfile
import time
import unittest

from orvane_harness import (OPEN_FILTER, Orvane, consume, free_port, http_request, wait_for, wait_input_handled,
                            wait_listening)
from synthetic_feed import identification, position, velocity

A, B = 0x400100, 0x400200
A_TEXT = "%06X" % A
# Every span is longer than the kept windows of epochs (a minute), so each page asks from long ago.
SLEEPS = (62, 65, 68, 71, 75)


def flights(port, epoch):
    body = json.dumps({"req": "getStats", "data": {"statsType": "flights", "id": epoch}}).encode()
    reply = json.loads(http_request(port, "POST", "/json", body=body).body)
    assert reply["status"] == "OK", reply
    return reply["stats"]


class Page:
    """The aircraft a page holds: an object with "R" removes its aircraft, "" removes one value, and anything else
    sets it; the next request goes on from the reply's epoch."""

    def __init__(self, port, sleep=0):
        self.port, self.sleep = port, sleep
        self.epoch, self.aircraft = 0, {}
        self.wake = self.asleep_at_epoch = None
        self.saw_close = self.woke = False

    def poll(self):
        stats = flights(self.port, self.epoch)
        self.epoch = stats["epoch"]
        for obj in stats["flights"] or []:
            if "I" not in obj:
                continue
            icao = str(obj["I"])  # an address of digits only comes as a number
            if obj.get("R") is True:
                self.saw_close = self.saw_close or icao == A_TEXT
                self.aircraft.pop(icao, None)
                continue
            values = self.aircraft.setdefault(icao, {})
            for key, value in obj.items():
                if key in ("I", "TRACK", "FSYNC"):
                    continue
                if value == "":
                    values.pop(key, None)
                else:
                    values[key] = value
        return stats


def whole_flight(icao, lat, lon, alt):
    return [identification(icao, "ORV%04X" % (icao & 0xFFFF)), position(icao, lat, lon, alt, 0),
            position(icao, lat, lon, alt, 1), velocity(icao, 250.0, 150.0)]


def positions_only(icao, lat, lon, alt):
    return [position(icao, lat, lon, alt, 0), position(icao, lat, lon, alt, 1)]


class SleepingPages(unittest.TestCase):
    maxDiff = None

    def test_pages_that_slept_through_a_close_hold_what_a_fresh_page_gets(self):
        folder = tempfile.mkdtemp()
        web_port, in_port = free_port(), free_port()
        orvane = Orvane(*OPEN_FILTER, "--inServer", str(in_port), "--web", str(web_port), "--location", "51.0:0.0",
                        "--flight-expire-time", "60", cwd=folder)
        feeder = None
        try:
            wait_listening(web_port)
            feeder = consume(orvane, "inServer(%d)" % in_port, in_port, read=False)
            ticks = [0]

            def send(frames):
                feeder.send("".join("*%s;\r\n" % f for f in frames).encode())

            def tick(a_frames, pages):
                """One second of traffic: B always, A as given; then the pages that are awake poll."""
                ticks[0] += 1
                begin = time.monotonic()
                send(a_frames + whole_flight(B, 51.3, 0.2 + ticks[0] * 0.001, 12000))
                for page in pages:
                    page.poll()
                time.sleep(max(0.0, 1.0 - (time.monotonic() - begin)))

            sleepers = [Page(web_port, sleep) for sleep in SLEEPS]
            watcher = Page(web_port)  # polls all along, as a page in front does

            # A whole flight of A for six seconds, seen by every page; the pages poll on a little while A is
            # silent, then fall asleep.
            for second in range(6):
                tick(whole_flight(A, 51.0, 0.1 + second * 0.001, 30000), sleepers + [watcher])
            for page in sleepers:
                wait_for(lambda: page.poll() and {"CS", "S", "T", "TAM"} <= set(page.aircraft.get(A_TEXT, {})),
                         what="A's flight on every page")
            for _ in range(4):
                tick([], sleepers + [watcher])
            asleep = time.monotonic()
            for page in sleepers:
                page.wake, page.asleep_at_epoch = asleep + page.sleep, page.epoch

            # A stays silent until its flight closes, then is heard again with positions only. No page wakes
            # before the program has the new flight, so each sleeps through both.
            before_close = None  # the watcher's last epoch from before the close
            back = False
            second = 0
            while not back or not all(page.woke for page in sleepers):
                self.assertLess(time.monotonic() - asleep, 200, "A's flight closed and began again")
                second += 1
                a_frames = positions_only(A, 51.1, 0.3 + second * 0.001, 20000) if before_close else []
                for page in sleepers:
                    page.woke = page.woke or (back and time.monotonic() >= page.wake)
                epoch = watcher.epoch
                tick(a_frames, [page for page in sleepers if page.woke] + [watcher])
                if before_close is None and A_TEXT not in watcher.aircraft:
                    before_close = epoch
                back = back or (before_close is not None and A_TEXT in watcher.aircraft)
            for _ in range(2):
                tick(positions_only(A, 51.1, 0.3 + second * 0.001, 20000), sleepers + [watcher])
            self.assertTrue(watcher.saw_close)
            for page in sleepers:
                self.assertLessEqual(page.asleep_at_epoch, before_close, "asleep before the close")
                self.assertFalse(page.saw_close, "woke after the new flight began")

            # Quiet: nothing more comes in. A fresh page before and after the others' last poll shows that
            # nothing changed in between.
            wait_input_handled(feeder, web_port)
            fresh = Page(web_port)
            fresh.poll()
            for page in sleepers + [watcher]:
                page.poll()
            again = Page(web_port)
            again.poll()
            self.assertEqual(fresh.aircraft, again.aircraft, "quiet while the pages polled")
            self.assertIn(A_TEXT, fresh.aircraft)
            self.assertNotIn("CS", fresh.aircraft[A_TEXT], "A's new flight has no callsign")
            for page in sleepers + [watcher]:
                with self.subTest(sleep=page.sleep):
                    self.assertEqual(page.aircraft, fresh.aircraft)
        finally:
            if feeder:
                feeder.close()
            self.assertEqual(orvane.stop(), 0)
            orvane.__exit__(None, None, None)
            shutil.rmtree(folder)


if __name__ == "__main__":
    unittest.main()
