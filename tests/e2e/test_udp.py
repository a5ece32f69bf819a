import socket
import unittest

from orvane_harness import Orvane, UdpReceiver, avr, beast, free_port, run_to_end, wait_for

# Extended squitters of three aircraft; every address is confirmed by its
# first frame with --valid-adsb 1:1.
FRAMES = [bytes.fromhex(f) for f in ("8D4840D6202CC371C32CE0576098", "8D4070E50053C0000000004F7C40",
                                      "8D4BAB4558AB031C446849B72535")]
# A name that fails at once, without a question to any name server: its first
# label is longer than a DNS label may be.
UNRESOLVABLE = "a" * 64 + ".invalid"


class Sender:
    """One UDP sender on 127.0.0.1, as the input sees it: address and port."""

    def __init__(self, port):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", 0))
        self.port = port

    def send(self, data):
        self.socket.sendto(data, ("127.0.0.1", self.port))

    def session(self, listener):
        return "%s 127.0.0.1:%d" % (listener, self.socket.getsockname()[1])

    def close(self):
        self.socket.close()


class UdpRelay(unittest.TestCase):
    def setUp(self):
        self.port = free_port(socket.SOCK_DGRAM)
        self.listener = "inServerUdp(%d)" % self.port
        self.receiver = UdpReceiver()
        self.addCleanup(self.receiver.close)
        self.senders = []

    def sender(self):
        s = Sender(self.port)
        self.senders.append(s)
        self.addCleanup(s.close)
        return s

    def start(self, *extra):
        orvane = Orvane("--valid-adsb", "1:1", "--inServerUdp", str(self.port),
                        "--outConnectUdp", "avr:127.0.0.1:%d" % self.receiver.port, *extra)
        self.addCleanup(orvane.__exit__)
        orvane.wait_line(self.listener + " started")
        orvane.wait_line("outConnectUdp(avr:127.0.0.1:%d) start sending" % self.receiver.port)
        return orvane

    def test_each_sender_is_a_stream_of_its_own(self):
        orvane = self.start()
        text, binary, stranger = self.sender(), self.sender(), self.sender()
        second = avr(FRAMES[1])
        # A line split across two datagrams of one sender is read whole; its
        # second half from another sender is glued to nothing.
        text.send(avr(FRAMES[0]) + second[:10])
        self.receiver.wait_for(1)
        stranger.send(second[10:])
        binary.send(beast(FRAMES[2]))
        self.receiver.wait_for(2)
        text.send(second[10:])
        got = self.receiver.wait_for(3)
        orvane.wait_line(stranger.session(self.listener) + " connected")
        self.assertEqual(got, [avr(FRAMES[0]), avr(FRAMES[2]), second])
        orvane.wait_line(binary.session(self.listener) + " BEAST data stream detected")

        self.assertEqual(orvane.stop(), 0)
        messages = orvane.messages()
        for s in (text, binary, stranger):
            self.assertEqual(messages.count("INFO     " + s.session(self.listener) + " connected"), 1)
            self.assertEqual(messages.count("INFO     " + s.session(self.listener) + " disconnected"), 1)
        self.assertIn("INFO     " + self.listener + " stopped", messages)
        self.assertEqual(self.receiver.poll(), got)

    def test_largest_datagram_arrives_whole(self):
        orvane = self.start()
        s = self.sender()
        lines = [avr(FRAMES[i % 3]) for i in range(150)]  # far beyond 4 KiB
        s.send(b"".join(lines))
        s.send(avr(FRAMES[0]))
        self.assertEqual(self.receiver.wait_for(151), lines + [avr(FRAMES[0])])
        self.assertEqual(orvane.stop(), 0)

    def test_senders_beyond_the_bound_push_out_the_least_recently_heard(self):
        orvane = self.start()
        senders = [self.sender() for _ in range(257)]
        for s in senders[:256]:
            s.send(avr(FRAMES[0]))
        wait_for(lambda: sum(line.endswith(" connected") for line in orvane.messages()) == 256,
                 what="256 senders")
        senders[0].send(avr(FRAMES[1]))  # heard again: the second sender is now the oldest
        senders[256].send(avr(FRAMES[2]))
        orvane.wait_line(senders[1].session(self.listener) + " disconnected")
        ends = [line for line in orvane.messages() if line.endswith(" disconnected")]
        self.assertEqual(ends, ["INFO     " + senders[1].session(self.listener) + " disconnected"])
        self.assertEqual(orvane.stop(), 0)

    def test_second_instance_on_the_port_fails_and_the_first_keeps_it(self):
        orvane = self.start()
        status, out, _ = run_to_end("--inServerUdp", str(self.port))
        self.assertEqual(status, 1)
        self.assertTrue(out.rstrip("\n").endswith(
            "ERROR    Start-up failed: %s bind: Address already in use" % self.listener), out)
        self.sender().send(avr(FRAMES[0]))
        self.assertEqual(self.receiver.wait_for(1), [avr(FRAMES[0])])
        self.assertEqual(orvane.stop(), 0)

    def test_output_to_an_unresolvable_name_retries_and_the_run_goes_on(self):
        name = "outConnectUdp(avr:%s:30003)" % UNRESOLVABLE
        with Orvane("--outConnectUdp", "avr:%s:30003" % UNRESOLVABLE) as orvane:
            failed = orvane.wait_line(name + " can't resolve host " + UNRESOLVABLE + " ")
            self.assertIn("ERROR", failed)
            orvane.wait_line(name + " try resolve in 15 seconds")
            self.assertEqual(orvane.stop(), 0)
            self.assertIn("INFO     Closed successfully", orvane.messages())


if __name__ == "__main__":
    unittest.main()
