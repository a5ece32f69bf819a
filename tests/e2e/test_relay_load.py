"""The relay under load and faults: a consumer that stops reading, clients that
come and go, a shut-down in the middle of a stream, a process out of descriptors."""

import resource
import signal
import socket
import threading
import time
import unittest

from orvane_harness import (OPEN_FILTER, Orvane, avr, beast, clock_of, consume, cpu_seconds, free_port,
                            open_descriptors, recorded_frames, rss_kib, unanswering_listener, wait_for)

MIB = 1024 * 1024


def beast_block(count):
    """`count` recorded frames as a Beast stream, and the same frames as AVR lines."""
    recorded = recorded_frames()
    frames = [(recorded[n % len(recorded)], clock_of(n), n % 256) for n in range(count)]
    return b"".join(beast(*f) for f in frames), b"".join(avr(f) for f, _, _ in frames)


class MemorySampler:
    """Samples a process's resident memory until stopped; keeps the peak."""

    def __init__(self, pid):
        self.pid = pid
        self.peak = rss_kib(pid)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.wait(0.02):
            try:
                self.peak = max(self.peak, rss_kib(self.pid))
            except OSError:
                return

    def stop(self):
        self._stop.set()
        self._thread.join()
        return self.peak


class Load(unittest.TestCase):
    def test_a_consumer_that_never_reads_is_ended_at_the_bound_and_the_others_get_everything(self):
        block, avr_block = beast_block(20000)
        repeats = 40  # about 15 MB of Beast: far more than the bound and the socket buffers
        in_port, beast_port, avr_port = free_port(), free_port(), free_port()
        with Orvane(*OPEN_FILTER, "--inServer", str(in_port), "--outServer", "beast:%d" % beast_port,
                    "--outServer", "avr:%d" % avr_port) as orvane:
            listener = "outServer(beast:%d)" % beast_port
            stalled = consume(orvane, listener, beast_port, receive_buffer=4096, read=False)
            beast_reader = consume(orvane, listener, beast_port)
            avr_reader = consume(orvane, "outServer(avr:%d)" % avr_port, avr_port)
            feeder = consume(orvane, "inServer(%d)" % in_port, in_port, read=False)
            before = rss_kib(orvane.proc.pid)
            sampler = MemorySampler(orvane.proc.pid)
            for i in range(repeats):
                feeder.send(block)
                # Paced so that the reading clients stay well within the bound
                # however this machine schedules them.
                for reader, size in ((beast_reader, len(block)), (avr_reader, len(avr_block))):
                    reader.wait_bytes(size * (i - 3), deadline=30)
            orvane.wait_line("%s 127.0.0.1:%d disconnected" % (listener, stalled.local_port), deadline=30)
            self.assertTrue(beast_reader.wait_bytes(len(block) * repeats, deadline=30) == block * repeats)
            self.assertTrue(avr_reader.wait_bytes(len(avr_block) * repeats, deadline=30) == avr_block * repeats)
            peak = sampler.stop()
            # The bound plus its buffers' bookkeeping, not the 15 MB that the stalled client missed.
            self.assertLess(peak - before, 16 * 1024, "grew from %d KiB to %d KiB" % (before, peak))
            self.assertNotIn("disconnected", " ".join(
                line for line in orvane.messages() if str(beast_reader.local_port) in line))
            self.assertEqual(orvane.stop(), 0)
            for peer in (stalled, beast_reader, avr_reader, feeder):
                peer.close()

    def test_a_thousand_connect_and_close_cycles_leave_descriptors_and_memory_where_they_were(self):
        in_port, out_port = free_port(), free_port()
        with Orvane("--inServer", str(in_port), "--outServer", "avr:%d" % out_port) as orvane:
            orvane.wait_line("inServer(%d) started" % in_port)
            pid = orvane.proc.pid

            def cycles(count):
                for i in range(count):
                    with socket.create_connection(("127.0.0.1", in_port if i % 2 else out_port)):
                        pass

            def ended():
                return sum(line.endswith(" disconnected") for line in orvane.output())

            # The first cycles fill the web log and the allocator's pools.
            cycles(600)
            wait_for(lambda: ended() == 600, 20, "600 sessions to end")
            descriptors, memory = open_descriptors(pid), rss_kib(pid)
            cycles(1000)
            wait_for(lambda: ended() == 1600, 20, "1600 sessions to end")
            self.assertEqual(open_descriptors(pid), descriptors)
            self.assertLess(rss_kib(pid) - memory, 1024, "grew from %d KiB to %d KiB" % (memory, rss_kib(pid)))
            self.assertEqual(orvane.stop(), 0)

    def test_sigterm_under_load_ends_despite_a_peer_that_never_answers(self):
        listener, fillers = unanswering_listener()
        block, _ = beast_block(5000)
        in_port, out_port = free_port(), free_port()
        target = "127.0.0.1:%d" % listener.getsockname()[1]
        with Orvane(*OPEN_FILTER, "--inServer", str(in_port), "--outServer", "beast:%d" % out_port,
                    "--outConnect", "beast:%s" % target) as orvane:
            orvane.wait_line("outConnect(beast:%s) connecting %s" % (target, target))
            reader = consume(orvane, "outServer(beast:%d)" % out_port, out_port)
            feeder = consume(orvane, "inServer(%d)" % in_port, in_port, read=False)
            feeding = threading.Event()
            feeding.set()

            def feed():
                try:
                    while feeding.is_set():
                        feeder.send(block)
                except OSError:
                    pass
            thread = threading.Thread(target=feed, daemon=True)
            thread.start()
            reader.wait_bytes(4 * len(block))
            # That the stop does not wait for the connect's limit is held, with the program's own limits, by the
            # routing tests (TcpConnectTest.StopWhileConnectingClosesTheConnectAndLeavesNoWork); here it ends whole.
            self.assertEqual(orvane.stop(signal.SIGTERM), 0)
            feeding.clear()
            thread.join()
            messages = orvane.messages()
            self.assertEqual(messages[-1], "INFO     Closed successfully")
            self.assertFalse(any("connect timeout" in m or "reconnect" in m for m in messages))
            for peer in (reader, feeder):
                peer.close()
        listener.close()
        for filler in fillers:
            filler.close()

    def test_out_of_descriptors_the_listener_waits_between_accepts(self):
        limit = 24

        def few_descriptors():
            resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

        in_port = free_port()
        with Orvane("--inServer", str(in_port), preexec_fn=few_descriptors) as orvane:
            orvane.wait_line("inServer(%d) started" % in_port)
            pid = orvane.proc.pid
            clients = []
            while open_descriptors(pid) < limit:
                clients.append(socket.create_connection(("127.0.0.1", in_port)))
                wait_for(lambda: sum(" connected" in line for line in orvane.output()) == len(clients),
                         what="client %d to be accepted" % len(clients))
            # These wait in the backlog while every accept fails.
            waiting = [socket.create_connection(("127.0.0.1", in_port)) for _ in range(3)]
            time.sleep(0.2)  # let the failing accepts begin
            cpu_before, wall_before = cpu_seconds(pid), time.monotonic()
            time.sleep(1.0)
            busy = (cpu_seconds(pid) - cpu_before) / (time.monotonic() - wall_before)
            self.assertLess(busy, 0.2, "the accept loop spins")
            # Descriptors come free: the waiting clients are taken in.
            for client in clients[:3]:
                client.close()
            wait_for(lambda: sum(" connected" in line for line in orvane.output()) == len(clients) + 3,
                     what="the waiting clients to be accepted")
            self.assertEqual(orvane.stop(), 0)
            for client in clients[3:] + waiting:
                client.close()


if __name__ == "__main__":
    unittest.main()
