"""A receiver's stream at 20,000 frames a second for ten seconds reaches five
consumers in five formats whole, in order and well formed."""

import threading
import time
import unittest

from orvane_harness import (OPEN_FILTER, Orvane, avr, avrmlat, beast, clock_of, consume, free_port,
                            recorded_frames, sbs_binary)

RATE = 20000
SECONDS = 10
TICK = 0.01  # the feeder sends RATE * TICK frames per tick


def first_difference(a, b):
    for i in range(min(len(a), len(b))):
        if a[i] != b[i]:
            return i
    return min(len(a), len(b))


class Integrity(unittest.TestCase):
    def test_every_frame_reaches_every_format_in_order(self):
        recorded = recorded_frames()
        count = RATE * SECONDS
        frames = [(recorded[n % len(recorded)], clock_of(n), n % 256) for n in range(count)]
        per_tick = int(RATE * TICK)
        ticks = [b"".join(beast(*f) for f in frames[i:i + per_tick]) for i in range(0, count, per_tick)]

        formats = ("beast", "avr", "avrmlat", "sbs30006", "sbs10001")
        ports = {kind: free_port() for kind in formats}
        in_port = free_port()
        args = [*OPEN_FILTER, "--inServer", str(in_port)]
        for kind in formats:
            args += ["--outServer", "%s:%d" % (kind, ports[kind])]
        with Orvane(*args) as orvane:
            out = {kind: consume(orvane, "outServer(%s:%d)" % (kind, ports[kind]), ports[kind]) for kind in formats}
            feeder = consume(orvane, "inServer(%d)" % in_port, in_port, read=False)

            def feed():
                start = time.monotonic()
                for i, chunk in enumerate(ticks):
                    delay = start + i * TICK - time.monotonic()
                    if delay > 0:
                        time.sleep(delay)
                    feeder.send(chunk)
                feed.seconds = time.monotonic() - start
            thread = threading.Thread(target=feed)
            thread.start()

            # Worked out while the stream flows.
            expected = {
                "beast": b"".join(ticks),
                "avr": b"".join(avr(f) for f, _, _ in frames),
                "avrmlat": b"".join(avrmlat(f, clock) for f, clock, _ in frames),
                "sbs30006": b"".join(sbs_binary(f, clock) for f, clock, _ in frames),
            }
            expected["sbs10001"] = expected["sbs30006"]
            thread.join()
            # How fast the relay takes a stream is the benches' (bench/relay_bench.py): a busy machine slows the
            # feeder, and what arrives must be whole at any pace.
            print("\nfed %d frames in %.1f s" % (count, feed.seconds))

            for kind in formats:
                with self.subTest(format=kind):
                    data = out[kind].wait_bytes(len(expected[kind]), deadline=30)
                    self.assertTrue(data == expected[kind], "%s differs from byte %d of %d" % (
                        kind, first_difference(data, expected[kind]), len(expected[kind])))
            self.assertEqual(orvane.stop(), 0)
            feeder.close()
            for consumer in out.values():
                consumer.close()


if __name__ == "__main__":
    unittest.main()
