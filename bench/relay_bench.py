#!/usr/bin/env python3
"""The relay end to end: a recorded Beast stream pumped through the running
program over loopback to consumers in several formats.

Prints frames per second end to end, the program's CPU time per frame and per
million frames, and its peak memory.

    bench/relay_bench.py [--binary build/src/orvane] [--frames 5000000] [--formats beast,avr,msg]
                         [--consumers N] [--compare-to OLDER_BINARY [--rounds 3]]

With --compare-to, both builds run by turns in the same run and the table gives
their medians and the ratio after/before: on a shared machine only ratios
taken together mean anything.
"""

import argparse
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../tests/e2e"))
import orvane_harness as h  # noqa: E402


BLOCK_FRAMES = 50_000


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


def run(binary, formats, consumers_per_format, blocks, block, expected_per_block):
    """One run of one build: feeds `blocks` copies of the block and answers its
    figures once every consumer has all its bytes."""
    h.BINARY = binary
    total_frames = blocks * BLOCK_FRAMES
    in_port = h.free_port()
    ports = {kind: h.free_port() for kind in formats}
    args = [*h.OPEN_FILTER, "--inServer", str(in_port)]
    for kind in formats:
        args += ["--outServer", "%s:%d" % (kind, ports[kind])]
    with h.Orvane(*args) as orvane:
        pid = orvane.proc.pid
        orvane.wait_line("inServer(%d) started" % in_port)
        consumers = {kind: [] for kind in formats}
        for kind in formats:
            for _ in range(consumers_per_format):
                consumer = CountingConsumer(ports[kind])
                consumers[kind].append(consumer)
                orvane.wait_line("outServer(%s:%d) 127.0.0.1:%d connected" % (kind, ports[kind], consumer.local_port))
        everyone = [c for group in consumers.values() for c in group]
        feeder = socket.create_connection(("127.0.0.1", in_port))
        feeder.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4 << 20)
        orvane.wait_line("inServer(%d) 127.0.0.1:%d connected" % (in_port, feeder.getsockname()[1]))

        user_before, system_before = h.cpu_times(pid)
        started = time.monotonic()
        for _ in range(blocks):
            feeder.sendall(block)
        for kind, group in consumers.items():
            if kind in expected_per_block:
                want = expected_per_block[kind] * blocks
                for consumer in group:
                    h.wait_for(lambda: consumer.count >= want, deadline=600, what=kind)
        # "MSG" lines depend on what decodes: those outputs are done when they go quiet.
        for kind, group in consumers.items():
            if kind not in expected_per_block:
                for consumer in group:
                    h.wait_for(lambda: consumer.last is not None and time.monotonic() - consumer.last > 0.3,
                               deadline=600, what=kind)
        # The program's CPU time is read once it has written its last byte.
        time.sleep(0.2)
        user, system = h.cpu_times(pid)
        user, system = user - user_before, system - system_before
        ended = max((c.last for c in everyone if c.last), default=time.monotonic())
        out_bytes = {kind: sum(c.count for c in group) for kind, group in consumers.items()}
        peak = h.peak_rss_kib(pid)
        orvane.stop()
        feeder.close()
    return {
        "frames/s": total_frames / (ended - started),
        "CPU us/frame": (user + system) / total_frames * 1e6,
        "user us/frame": user / total_frames * 1e6,
        "system us/frame": system / total_frames * 1e6,
        "peak MiB": peak / 1024,
        "bytes out": out_bytes,
    }


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=h.BINARY)
    parser.add_argument("--frames", type=int, default=5_000_000)
    parser.add_argument("--formats", default="beast,avr,msg")
    parser.add_argument("--consumers", type=int, default=1, help="consumers of each output format")
    parser.add_argument("--compare-to", metavar="BINARY",
                        help="an older build, run by turns with --binary in the same run")
    parser.add_argument("--rounds", type=int, default=3, help="runs of each build with --compare-to")
    options = parser.parse_args()
    formats = options.formats.split(",")

    recorded = h.recorded_frames()
    frames = [(recorded[n % len(recorded)], h.clock_of(n), n % 256) for n in range(BLOCK_FRAMES)]
    block = b"".join(h.beast(*f) for f in frames)
    expected_per_block = {
        "beast": len(block),
        "avr": sum(len(h.avr(f)) for f, _, _ in frames),
        "avrmlat": sum(len(h.avrmlat(f, c)) for f, c, _ in frames),
        "sbs30006": sum(len(h.sbs_binary(f, c)) for f, c, _ in frames),
    }
    blocks = max(1, options.frames // BLOCK_FRAMES)
    total_frames = blocks * BLOCK_FRAMES
    print("relay: 1 Beast input -> %s, %d consumer(s) each (%d frames, %.1f MB in)" % (
        ", ".join(formats), options.consumers, total_frames, len(block) * blocks / 1e6))

    if not options.compare_to:
        result = run(options.binary, formats, options.consumers, blocks, block, expected_per_block)
        print("  end to end      %10.0f frames/s" % result["frames/s"])
        print("  Orvane CPU      %10.3f us/frame  (user %.3f, system %.3f us/frame)" % (
            result["CPU us/frame"], result["user us/frame"], result["system us/frame"]))
        print("  peak memory     %10.1f MiB" % result["peak MiB"])
        print("  bytes out       " + ", ".join("%s %.1f MB" % (k, v / 1e6) for k, v in result["bytes out"].items()))
        return

    # By turns, so that the machine's load falls on both builds alike.
    builds = {"before": options.compare_to, "after": options.binary}
    results = {name: [] for name in builds}
    for _ in range(options.rounds):
        for name, binary in builds.items():
            results[name].append(run(binary, formats, options.consumers, blocks, block, expected_per_block))
    if results["before"][0]["bytes out"] != results["after"][0]["bytes out"]:
        print("  bytes out differ: before %s, after %s" % (results["before"][0]["bytes out"],
                                                           results["after"][0]["bytes out"]))
    print("  %-16s %12s %12s %8s   (median of %d runs each)" % ("", "before", "after", "ratio", options.rounds))
    for key in ("CPU us/frame", "user us/frame", "system us/frame", "frames/s", "peak MiB"):
        before = median(r[key] for r in results["before"])
        after = median(r[key] for r in results["after"])
        print("  %-16s %12.3f %12.3f %8.2f" % (key, before, after, after / before))
    print("  before: %s" % options.compare_to)
    print("  after:  %s" % options.binary)


if __name__ == "__main__":
    main()
