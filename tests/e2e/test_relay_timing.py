"""The relay's own clocks, in real time: the Beast keepalive and the reconnect wait."""

import time
import unittest

from orvane_harness import BEAST_KEEPALIVE, Orvane, PeerServer, consume, free_port, logged_at, wait_for


class RealTime(unittest.TestCase):
    def test_keepalive_every_five_seconds_and_reconnect_ten_seconds_after_a_closed_connection(self):
        receiver = PeerServer(close_at_once=True)
        beast_port, avr_port = free_port(), free_port()
        name = "inConnect(127.0.0.1:%d)" % receiver.port
        with Orvane("--keep", "--inConnect", "127.0.0.1:%d" % receiver.port,
                    "--outServer", "beast:%d" % beast_port, "--outServer", "avr:%d" % avr_port) as orvane:
            started = time.monotonic()
            beast = consume(orvane, "outServer(beast:%d)" % beast_port, beast_port)
            avr = consume(orvane, "outServer(avr:%d)" % avr_port, avr_port)

            arrivals = []
            def keepalives():
                while beast.size() >= 11 * (len(arrivals) + 1):
                    arrivals.append(time.monotonic())
                return len(arrivals) >= 2
            wait_for(keepalives, 14, "two keepalives")
            wait_for(lambda: len(receiver.accepted()) >= 2, 14, "a second connection")

            self.assertEqual(beast.data(), BEAST_KEEPALIVE * 2)
            # One period of five seconds each, seen from here: not at once and not a period skipped, with room
            # for a busy machine's pauses (the period itself is held by the routing tests).
            for gap in (arrivals[0] - started, arrivals[1] - arrivals[0]):
                self.assertTrue(2.5 < gap < 10.0, "%.2f s" % gap)
            self.assertEqual(avr.data(), b"")

            # The second connection's line comes once Orvane has seen its connect,
            # a little after the receiver accepted it; the first is there already.
            connected = "INFO     %s connected" % name
            wait_for(lambda: orvane.messages().count(connected) >= 2, what="the second connection's line")
            # The wait, by the program's own clock: ten seconds from the disconnect to the next attempt. That
            # it is one wait, not two, the cycle below shows.
            stamped = [line for line in orvane.output() if name in line]
            disconnected = next(line for line in stamped if line.endswith(" disconnected"))
            again = [line for line in stamped if " connecting " in line][1]
            self.assertGreaterEqual((logged_at(again) - logged_at(disconnected)).total_seconds(), 9.95)
            messages = orvane.messages()
            cycle = ["INFO     %s connecting 127.0.0.1:%d" % (name, receiver.port),
                     "INFO     %s connected" % name,
                     "INFO     %s disconnected" % name,
                     "INFO     %s reconnect in 10 seconds" % name]
            ours = [m for m in messages if name in m]
            self.assertEqual(ours[:4], cycle)
            self.assertEqual(ours[4:6], cycle[:2])
            self.assertEqual(orvane.stop(), 0)
        beast.close()
        avr.close()
        receiver.close()


if __name__ == "__main__":
    unittest.main()
