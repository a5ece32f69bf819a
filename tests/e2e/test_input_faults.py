"""Inputs as a careless or hostile sender feeds them: noise, bad lines, junk
without end. Nothing good may be lost, and the log must stay readable."""

import re
import socket
import unittest

from orvane_harness import (BEAST_KEEPALIVE, OPEN_FILTER, Orvane, PeerServer, avr, beast, clock_of, consume,
                            free_port, passes_checks, recorded_frames, sbs_binary, wait_for)

# 16 bytes holding 1A 32: a whole Beast frame to the framing, but its 7 bytes
# are of no downlink format a receiver sends in a short frame.
NOISE = bytes.fromhex("1A32FF001377A05E01F8000000000000")
# Two frames in SBS binary framing whose checks fail.
SBS_LOOKALIKES = bytes.fromhex("1002010000000000000000100312341002070000100300")


def good_frames(count):
    """`count` recorded Mode S frames that the hub passes, in a cycle."""
    frames = [f for f in recorded_frames() if len(f) >= 7 and passes_checks(f)]
    return [frames[i % len(frames)] for i in range(count)]


class InputFaults(unittest.TestCase):
    def relay(self, *inputs):
        """Starts orvane with the given inputs and one "avr" output server;
        returns the process and a consumer of that output."""
        port = free_port()
        orvane = Orvane(*OPEN_FILTER, *inputs, "--outServer", "avr:%d" % port)
        self.addCleanup(orvane.__exit__)
        out = consume(orvane, "outServer(avr:%d)" % port, port)
        self.addCleanup(out.close)
        return orvane, out

    def feeder(self, orvane, port):
        feeder = consume(orvane, "inServer(%d)" % port, port, read=False)
        self.addCleanup(feeder.close)
        return feeder

    def test_noise_at_the_start_of_a_udp_text_feed_costs_no_line(self):
        port = free_port(socket.SOCK_DGRAM)
        orvane, out = self.relay("--inServerUdp", str(port))
        orvane.wait_line("inServerUdp(%d) started" % port)
        frames = good_frames(600)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
            sender.sendto(NOISE, ("127.0.0.1", port))
            for i in range(0, len(frames), 20):
                sender.sendto(b"".join(avr(f) for f in frames[i:i + 20]), ("127.0.0.1", port))
                if i % 200 == 0:  # no more than the input's receive buffer in flight
                    out.wait_bytes(sum(len(avr(f)) for f in frames[:i + 20]))
            expected = b"".join(avr(f) for f in frames)
            self.assertEqual(out.wait_bytes(len(expected)), expected)
        self.assertEqual(orvane.stop(), 0)
        self.assertFalse([m for m in orvane.messages() if "data stream detected" in m])

    def test_sbs_lookalikes_at_the_start_of_a_beast_feed_decide_nothing(self):
        receiver = PeerServer()
        self.addCleanup(receiver.close)
        orvane, out = self.relay("--inConnect", "127.0.0.1:%d" % receiver.port)
        feed = receiver.wait_connections(1)[0]
        frames = good_frames(2000)
        feed.send(SBS_LOOKALIKES + beast(frames[0], clock_of(0)))
        out.wait_bytes(len(avr(frames[0])))  # the first read held these alone
        feed.send(b"".join(beast(f, clock_of(i + 1)) for i, f in enumerate(frames[1:])))
        expected = b"".join(avr(f) for f in frames)
        self.assertEqual(out.wait_bytes(len(expected)), expected)
        self.assertEqual(orvane.stop(), 0)
        messages = orvane.messages()
        self.assertIn("INFO     inConnect(127.0.0.1:%d) BEAST data stream detected" % receiver.port, messages)
        self.assertFalse([m for m in messages if "SBS data stream detected" in m])

    def test_keepalives_of_an_idle_receiver_go_on_at_once(self):
        # A TCP client looks for SBS binary frames too, a TCP server does not.
        for kind in ("--inConnect", "--inServer"):
            with self.subTest(kind):
                if kind == "--inConnect":
                    receiver = PeerServer()
                    self.addCleanup(receiver.close)
                    source = "127.0.0.1:%d" % receiver.port
                else:
                    source = str(free_port())
                port = free_port()
                orvane = Orvane(*OPEN_FILTER, kind, source, "--outServer", "beast:%d" % port)
                self.addCleanup(orvane.__exit__)
                out = consume(orvane, "outServer(beast:%d)" % port, port)
                self.addCleanup(out.close)
                if kind == "--inConnect":
                    feed = receiver.wait_connections(1)[0]
                else:
                    feed = self.feeder(orvane, int(source))
                for i in range(1, 5):
                    feed.send(BEAST_KEEPALIVE)
                    self.assertEqual(out.wait_bytes(i * len(BEAST_KEEPALIVE)), BEAST_KEEPALIVE * i)
                # More of them than detection keeps bytes of.
                feed.send(BEAST_KEEPALIVE * 400)
                self.assertEqual(out.wait_bytes(404 * len(BEAST_KEEPALIVE)), BEAST_KEEPALIVE * 404)
                self.assertEqual(orvane.stop(), 0)

    def test_the_frames_of_the_kind_not_chosen_are_kept_when_a_tcp_client_detects(self):
        receiver = PeerServer()
        self.addCleanup(receiver.close)
        orvane, out = self.relay("--inConnect", "127.0.0.1:%d" % receiver.port)
        feed = receiver.wait_connections(1)[0]
        frames = good_frames(3)
        feed.send(NOISE)
        # Sent at once: two SBS binary frames, which choose SBS, and a Beast frame.
        chunk = sbs_binary(frames[0], clock_of(0)) + sbs_binary(frames[1], clock_of(1)) + beast(frames[2], clock_of(2))
        feed.send(chunk)
        expected = sorted(avr(f) for f in frames)
        received = out.wait_bytes(len(b"".join(expected)))
        self.assertEqual(sorted(line + b"\n" for line in received.split(b"\n") if line), expected)
        self.assertEqual(orvane.stop(), 0)
        self.assertIn("INFO     inConnect(127.0.0.1:%d) SBS data stream detected" % receiver.port, orvane.messages())

    def test_avr_lines_survive_bad_lines_between_them(self):
        port = free_port()
        orvane, out = self.relay("--inServer", str(port))
        feeder = self.feeder(orvane, port)
        frames = good_frames(2000)
        stream = bytearray()
        for i, frame in enumerate(frames):
            stream += avr(frame) + b"\r\n"  # an empty line after each
            if i % 10 == 0:
                stream += b"J" * 258 + b"\r\n"
            if i == 1000:
                stream += BEAST_KEEPALIVE
        feeder.send(bytes(stream))
        expected = b"".join(avr(f) for f in frames)
        self.assertEqual(out.wait_bytes(len(expected)), expected)
        self.assertEqual(orvane.stop(), 0)

    def test_overlong_lines_are_logged_once_then_counted(self):
        port = free_port()
        orvane, out = self.relay("--inServer", str(port))
        feeder = self.feeder(orvane, port)
        session = "inServer(%d) 127.0.0.1:%d" % (port, feeder.local_port)
        lines = 20000
        feeder.send(b"".join(b"x" * 300 + b"\n" for _ in range(lines)) + avr(good_frames(1)[0]))
        out.wait_bytes(len(avr(good_frames(1)[0])))
        feeder.close()
        orvane.wait_line(session + " disconnected")
        self.assertEqual(orvane.stop(), 0)
        refusal = "ERROR    " + session + " ModesAsciiDemultiplexor too big string"
        logged = [m for m in orvane.messages() if m.startswith(refusal)]
        # A handful of lines, that account for every refusal.
        self.assertLessEqual(len(logged), 12)
        self.assertEqual(logged[0], refusal)
        summary = re.compile(re.escape(refusal) + r" \((\d+) more\)")
        self.assertEqual(1 + sum(int(summary.fullmatch(m).group(1)) for m in logged[1:]), lines)


if __name__ == "__main__":
    unittest.main()
