"""The relay end to end: frames in through every TCP input, out in every
format through every TCP output, byte for byte."""

import os
import socket
import unittest

from orvane_harness import (BEAST_KEEPALIVE, MLAT_CLOCK, OPEN_FILTER, TEST_DATA, Orvane, PeerServer,
                            avr, avrmlat, beast, clock_of, consume, free_port, passes_checks, recorded_frames,
                            run_to_end, sbs_binary)


def recorded_avr_frames():
    """The AVR recording's frames, as the lines carry them (extra fields after the first ';')."""
    with open(os.path.join(TEST_DATA, "adsbspy-avr-with-suffix.txt"), "rb") as f:
        content = f.read()
    frames = [bytes.fromhex(line[1:line.index(b";")].decode()) for line in content.splitlines() if line.strip()]
    return content, frames


class RelayEveryFormat(unittest.TestCase):
    def test_avr_in_through_inserver_out_through_every_server_format(self):
        content, frames = recorded_avr_frames()
        relayed = [f for f in frames if passes_checks(f)]

        ports = {name: free_port() for name in
                 ("in", "beast", "beastmlat", "avr", "avrmlat", "sbs30006", "sbs10001", "msg")}
        args = [*OPEN_FILTER, "--inServer", str(ports["in"])]
        for kind in ("beast", "beastmlat", "avr", "avrmlat", "sbs30006", "sbs10001", "msg"):
            args += ["--outServer", "%s:%d" % (kind, ports[kind])]
        with Orvane(*args) as orvane:
            orvane.wait_line("inServer(%d) started" % ports["in"])
            out = {kind: consume(orvane, "outServer(%s:%d)" % (kind, ports[kind]), ports[kind])
                   for kind in ("beast", "beastmlat", "avr", "avrmlat", "sbs30006", "sbs10001", "msg")}
            # A second client of one server gets the same stream.
            second_avr = consume(orvane, "outServer(avr:%d)" % ports["avr"], ports["avr"])

            feeder = consume(orvane, "inServer(%d)" % ports["in"], ports["in"], read=False)
            feeder.send(content)

            zero = bytes(6)
            expected = {
                "beast": b"".join(beast(f) for f in relayed),
                "avr": b"".join(avr(f) for f in relayed),
                "avrmlat": b"".join(avrmlat(f, zero) for f in relayed),
                "sbs30006": b"".join(sbs_binary(f, zero) for f in relayed),
            }
            expected["sbs10001"] = expected["sbs30006"]
            for kind, data in expected.items():
                with self.subTest(format=kind):
                    self.assertEqual(out[kind].wait_bytes(len(data)), data)
            self.assertEqual(second_avr.wait_bytes(len(expected["avr"])), expected["avr"])
            # Nothing is an MLAT result to the Beast side; decoded frames become whole "MSG" lines
            # ("MLAT" lines for the DF18 CF 2 results in the recording).
            self.assertEqual(out["beastmlat"].data(), b"")
            lines = out["msg"].wait_bytes(1).split(b"\r\n")
            self.assertEqual(lines[-1], b"")
            self.assertEqual([line for line in lines[:-1] if not line.startswith((b"MSG,", b"MLAT,"))], [])

            feeder.close()
            orvane.wait_line("inServer(%d) 127.0.0.1:%d disconnected" % (ports["in"], feeder.local_port))
            self.assertEqual(orvane.stop(), 0)
            self.assertIn("INFO     Closed successfully", orvane.messages())
            for consumer in (*out.values(), second_avr):
                consumer.wait_closed()
                consumer.close()

    def test_beast_in_through_inconnect_out_through_servers_and_clients(self):
        receiver = PeerServer()
        avr_peer, sbs_peer, id_peer = PeerServer(), PeerServer(), PeerServer()
        ports = {name: free_port() for name in ("beast", "beastmlat", "avr", "sbs30006")}

        # A Beast stream: recorded frames with their own clocks, every seventh an
        # MLAT result, corrupted copies that the parity check drops, Mode A/C
        # replies and a keepalive of the receiver in the middle.
        stream, pieces = b"", []
        for n, frame in enumerate(recorded_frames()[:400]):
            clock, signal = clock_of(n), n % 256
            if n % 7 == 0:
                clock, signal = MLAT_CLOCK, 0
            if n % 50 == 3 and len(frame) == 14 and frame[0] >> 3 == 17:
                frame = frame[:5] + bytes([frame[5] ^ 0x04]) + frame[6:]
            if n % 90 == 5:
                frame = bytes([0x12, 0x34])
            stream += beast(frame, clock, signal)
            pieces.append((frame, clock, signal))
            if n == 200:
                stream += BEAST_KEEPALIVE
                pieces.append(("keepalive", None, None))

        args = [*OPEN_FILTER, "--inConnect", "127.0.0.1:%d" % receiver.port,
                "--outConnect", "avr:127.0.0.1:%d" % avr_peer.port,
                "--outConnect", "sbs10001:127.0.0.1:%d" % sbs_peer.port,
                "--outConnectId", "127.0.0.1:%d:A:B" % id_peer.port]
        for kind, port in ports.items():
            args += ["--outServer", "%s:%d" % (kind, port)]
        with Orvane(*args) as orvane:
            orvane.wait_line("outConnect(avr:127.0.0.1:%d) connected" % avr_peer.port)
            orvane.wait_line("outConnect(sbs10001:127.0.0.1:%d) connected" % sbs_peer.port)
            # The header lines' line ends stay out of the display name.
            orvane.wait_line("outConnectId(#A#B:127.0.0.1:%d) connected" % id_peer.port)
            out = {kind: consume(orvane, "outServer(%s:%d)" % (kind, port), port) for kind, port in ports.items()}
            source = receiver.wait_connections(1)[0]
            orvane.wait_line("inConnect(127.0.0.1:%d) connected" % receiver.port)
            source.send(stream)

            expected = {kind: b"" for kind in ("beast", "beastmlat", "avr", "sbs")}
            for frame, clock, signal in pieces:
                if frame == "keepalive":
                    # Passed on to the Beast outputs only, as it came.
                    expected["beast"] += BEAST_KEEPALIVE
                    expected["beastmlat"] += BEAST_KEEPALIVE
                    continue
                if not passes_checks(frame):
                    continue
                expected["beast"] += beast(frame, clock, signal)
                if clock == MLAT_CLOCK:
                    expected["beastmlat"] += beast(frame, clock, signal)
                expected["avr"] += avr(frame)
                expected["sbs"] += sbs_binary(frame, clock)
            self.assertGreater(stream.count(b"\x1a\x33") - expected["beast"].count(b"\x1a\x33"), 0)

            received = {
                "outServer beast": (out["beast"], expected["beast"]),
                "outServer beastmlat": (out["beastmlat"], expected["beastmlat"]),
                "outServer avr": (out["avr"], expected["avr"]),
                "outServer sbs30006": (out["sbs30006"], expected["sbs"]),
                "outConnect avr": (avr_peer.wait_connections(1)[0], expected["avr"]),
                "outConnect sbs10001": (sbs_peer.wait_connections(1)[0], expected["sbs"]),
                "outConnectId": (id_peer.wait_connections(1)[0], b"#A\r\n#B\r\n" + expected["avr"]),
            }
            for what, (peer, data) in received.items():
                with self.subTest(output=what):
                    self.assertEqual(peer.wait_bytes(len(data)), data)

            self.assertEqual(orvane.stop(), 0)
            messages = orvane.messages()
            self.assertIn("INFO     inConnect(127.0.0.1:%d) disconnected" % receiver.port, messages)
            self.assertIn("INFO     outConnectId(#A#B:127.0.0.1:%d) disconnected" % id_peer.port, messages)
            self.assertEqual(messages[-1], "INFO     Closed successfully")
        for peer in (receiver, avr_peer, sbs_peer, id_peer, *out.values()):
            peer.close()


class StartUpFailure(unittest.TestCase):
    def test_a_port_in_use_ends_start_up_naming_connector_and_step(self):
        with socket.socket() as taken:
            taken.bind(("0.0.0.0", 0))
            taken.listen(1)
            port = taken.getsockname()[1]
            out_port = free_port()
            status, out, _ = run_to_end("--outServer", "avr:%d" % out_port, "--inServer", str(port))
        self.assertEqual(status, 1)
        lines = [line[25:] for line in out.splitlines()]
        self.assertEqual(lines[-1], "ERROR    Start-up failed: inServer(%d) bind: Address already in use" % port)
        # The output server had started; it was stopped again on the way out.
        self.assertIn("INFO     outServer(avr:%d) started" % out_port, lines)
        self.assertNotIn("INFO     Closed successfully", lines)


if __name__ == "__main__":
    unittest.main()
