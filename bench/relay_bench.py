#!/usr/bin/env python3
"""The relay end to end: a recorded Beast stream pumped through the running
program over loopback to consumers in several formats.

Prints frames per second end to end, the program's CPU time per frame and per
million frames, and its peak memory.

    bench/relay_bench.py [--binary build/src/orvane] [--frames 5000000] [--formats beast,avr,msg]
"""

import argparse
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../tests/e2e"))
import orvane_harness as h  # noqa: E402


class CountingConsumer:
    """Reads an output as fast as it comes and only counts the bytes."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        self.local_port = self.sock.getsockname()[1]
        self.count = 0
        self.last = None
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        buffer = bytearray(1 << 20)
        view = memoryview(buffer)
        while True:
            n = self.sock.recv_into(view)
            if n == 0:
                return
            self.count += n
            self.last = time.monotonic()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=h.BINARY)
    parser.add_argument("--frames", type=int, default=5_000_000)
    parser.add_argument("--formats", default="beast,avr,msg")
    options = parser.parse_args()
    h.BINARY = options.binary
    formats = options.formats.split(",")

    recorded = h.recorded_frames()
    block_frames = 50_000
    frames = [(recorded[n % len(recorded)], h.clock_of(n), n % 256) for n in range(block_frames)]
    block = b"".join(h.beast(*f) for f in frames)
    expected_per_block = {
        "beast": len(block),
        "avr": sum(len(h.avr(f)) for f, _, _ in frames),
        "avrmlat": sum(len(h.avrmlat(f, c)) for f, c, _ in frames),
        "sbs30006": sum(len(h.sbs_binary(f, c)) for f, c, _ in frames),
    }
    blocks = max(1, options.frames // block_frames)
    total_frames = blocks * block_frames

    in_port = h.free_port()
    ports = {kind: h.free_port() for kind in formats}
    args = [*h.OPEN_FILTER, "--inServer", str(in_port)]
    for kind in formats:
        args += ["--outServer", "%s:%d" % (kind, ports[kind])]
    with h.Orvane(*args) as orvane:
        pid = orvane.proc.pid
        orvane.wait_line("inServer(%d) started" % in_port)
        consumers = {}
        for kind in formats:
            consumers[kind] = CountingConsumer(ports[kind])
            orvane.wait_line("outServer(%s:%d) 127.0.0.1:%d connected" % (kind, ports[kind], consumers[kind].local_port))
        feeder = socket.create_connection(("127.0.0.1", in_port))
        feeder.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4 << 20)
        orvane.wait_line("inServer(%d) 127.0.0.1:%d connected" % (in_port, feeder.getsockname()[1]))

        user_before, system_before = h.cpu_times(pid)
        started = time.monotonic()
        for _ in range(blocks):
            feeder.sendall(block)
        for kind, consumer in consumers.items():
            if kind in expected_per_block:
                want = expected_per_block[kind] * blocks
                h.wait_for(lambda: consumer.count >= want, deadline=600, what=kind)
        # "MSG" lines depend on what decodes: those outputs are done when they go quiet.
        for kind, consumer in consumers.items():
            if kind not in expected_per_block:
                h.wait_for(lambda: consumer.last is not None and time.monotonic() - consumer.last > 0.3,
                           deadline=600, what=kind)
        # The program's CPU time is read once it has written its last byte.
        time.sleep(0.2)
        user, system = h.cpu_times(pid)
        user, system = user - user_before, system - system_before
        cpu = user + system
        ended = max((c.last for c in consumers.values() if c.last), default=time.monotonic())
        out_bytes = {kind: c.count for kind, c in consumers.items()}
        peak = h.peak_rss_kib(pid)
        orvane.stop()

    seconds = ended - started
    print("relay: 1 Beast input -> %s (%d frames, %.1f MB in)" % (", ".join(formats), total_frames,
                                                                 len(block) * blocks / 1e6))
    print("  end to end      %10.0f frames/s  (%.2f s)" % (total_frames / seconds, seconds))
    print("  Orvane CPU      %10.3f us/frame  (%.2f CPU s per million frames; user %.3f, system %.3f us/frame)" % (
        cpu / total_frames * 1e6, cpu / total_frames * 1e6, user / total_frames * 1e6, system / total_frames * 1e6))
    print("  peak memory     %10.1f MiB" % (peak / 1024))
    print("  bytes out       " + ", ".join("%s %.1f MB" % (k, v / 1e6) for k, v in out_bytes.items()))


if __name__ == "__main__":
    main()
