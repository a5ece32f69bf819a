"""Descriptors under a low limit: the soft limit is raised to the hard one at start, and the web server never takes
the last descriptors, which the relay and the recording need, and lets a new client in in place of a slow one."""

import os
import resource
import shutil
import socket
import sqlite3
import tempfile
import time
import unittest

import synthetic_feed
from orvane_harness import (OPEN_FILTER, Consumer, Orvane, consume, free_port, make_db, open_descriptors, wait_for,
                            wait_listening)


def limit_to(soft, hard):
    return lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


def recorded(db, first_icao, count):
    connection = sqlite3.connect(db, timeout=10)
    try:
        return connection.execute("SELECT COUNT(*) FROM Aircraft WHERE ModeS >= ? AND ModeS < ?",
                                  ("%06X" % first_icao, "%06X" % (first_icao + count))).fetchone()[0]
    finally:
        connection.close()


class DescriptorLimit(unittest.TestCase):
    def test_the_soft_limit_is_raised_to_the_hard_one(self):
        port = free_port()
        with Orvane("--web", str(port), "--log-level", "5", preexec_fn=limit_to(256, 512)) as orvane:
            wait_listening(port)
            with open("/proc/%d/limits" % orvane.proc.pid) as limits:
                line = next(line for line in limits if line.startswith("Max open files"))
            self.assertEqual(line.split()[3:5], ["512", "512"])
            self.assertEqual(orvane.stop(), 0)
        self.assertIn("DEBUG    Descriptor limit raised from 256 to 512", orvane.messages())

    def test_slow_web_clients_leave_descriptors_for_the_relay_and_the_recording(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard != resource.RLIM_INFINITY and hard < 700:
            self.skipTest("descriptor limit %d is too low" % hard)
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, 700), hard))
        folder = tempfile.mkdtemp()
        db = os.path.join(folder, "basestation.sqb")
        make_db(db)
        web, feed_port, beast = free_port(), free_port(), free_port()
        slow = []
        try:
            with Orvane("--web", str(web), "--inServer", str(feed_port), "--outServer", "beast:%d" % beast,
                        "--db", db, *OPEN_FILTER, cwd=folder, preexec_fn=limit_to(256, 256)) as orvane:
                wait_listening(web)
                orvane.wait_line("Open DB session")
                feeder = consume(orvane, "inServer(%d)" % feed_port, feed_port, read=False)
                feeder.send(synthetic_feed.new_aircraft_lines(0x400000, 5))
                wait_for(lambda: recorded(db, 0x400000, 5) == 5, what="the first aircraft recorded")

                # More slow clients than the process has descriptors: heads that never end.
                for _ in range(300):
                    sock = socket.create_connection(("127.0.0.1", web), timeout=10)
                    sock.sendall(b"GET / HTTP/1.1\r\n")
                    slow.append(sock)
                # The web server has taken what it will once the count of descriptors stays put.
                counts = []
                while len(counts) < 5 or len(set(counts[-5:])) > 1:
                    counts.append(open_descriptors(orvane.proc.pid))
                    time.sleep(0.1)

                consumer = consume(orvane, "outServer(beast:%d)" % beast, beast)
                feeder.send(synthetic_feed.new_aircraft_lines(0x480000, 20))
                consumer.wait_bytes(20 * 2 * 23)
                wait_for(lambda: recorded(db, 0x480000, 20) == 20, what="the new aircraft recorded")
                self.assertLessEqual(counts[-1], 256 - 64)

                # A page asked while they are all there takes the place of the head begun first.
                page = Consumer(web)
                page.send(b"GET / HTTP/1.1\r\n\r\n")
                self.assertTrue(page.wait_bytes(12).startswith(b"HTTP/1.1 200"))
                page.close()
                for sock in slow:
                    sock.close()
                slow = []
                consumer.close()
                feeder.close()
                self.assertEqual(orvane.stop(), 0)
            messages = orvane.messages()
            # The server stops accepting only while no head it could give up has come in yet; said once per
            # burst, a stop again only after it has accepted again.
            stop = "WARNING  web(%d) stops accepting: fewer than 64 descriptors left" % web
            bursts = [m for m in messages if "stops accepting" in m or "accepts again" in m]
            self.assertEqual([m for m in bursts[1::2] if "accepts again" not in m], [])
            self.assertEqual([m for m in bursts[0::2] if m != stop], [])
            self.assertFalse([m for m in messages if m.startswith("ERROR")])
        finally:
            for sock in slow:
                sock.close()
            resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
            shutil.rmtree(folder)


if __name__ == "__main__":
    unittest.main()
