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

The feeder keeps a window: it sends the recording in chunks of CHUNK_FRAMES
frames and never more than WINDOW_CHUNKS chunks ahead of the slowest consumer
of every format: by the bytes it expects for "beast", "avr", "avrmlat" and
"sbs30006", and by its "MSG,1" identification lines for "msg", whose bytes
depend on what decodes.
A receiver sends at the pace of the air, not of loopback: fed as fast as TCP
allows, the program outruns consumers written in Python, and its 4 MiB bound
per consumer then rightly ends them, which measures the benchmark, not the
relay. The measure stays the program's CPU time per input frame, with every
byte delivered.
"""

import argparse
import itertools
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../tests/e2e"))
import orvane_harness as h  # noqa: E402


BLOCK_FRAMES = 50_000
CHUNK_FRAMES = 10_000
WINDOW_CHUNKS = 3
# The "msg" outputs are paced on the lines that hold this: their bytes depend on
# what decodes, but the number of identification lines does not.
MARKS = {"msg": b"MSG,1,"}
# A consumer that gets nothing new for this long has been dropped, or the program stalled.
STALL_SECONDS = 30


class CountingConsumer:
    """Reads an output as fast as it comes and only counts the bytes, and the
    lines that hold `mark` when given."""

    def __init__(self, port, progress, mark=None):
        self.progress = progress
        self.mark = mark
        self.marks = 0
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        self.local_port = self.sock.getsockname()[1]
        self.count = 0
        self.last = None
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def done(self):
        """How far the consumer got: marked lines when it counts them, else bytes."""
        return self.marks if self.mark else self.count

    def _read(self):
        buffer = bytearray(1 << 20)
        view = memoryview(buffer)
        tail = b""
        while True:
            n = self.sock.recv_into(view)
            if n == 0:
                return
            marks = 0
            if self.mark:
                # A mark cut in two by the reads is counted at the seam.
                keep = len(self.mark) - 1
                seam = tail + bytes(view[:min(n, keep)])
                marks = seam.count(self.mark) + buffer.count(self.mark, 0, n)
                tail = (tail + bytes(view[max(0, n - keep):n]))[-keep:]
            with self.progress:
                self.count += n
                self.marks += marks
                self.last = time.monotonic()
                self.progress.notify_all()


def is_identification(frame):
    """A DF17 identification and category frame."""
    return len(frame) == 14 and frame[0] >> 3 == 17 and 1 <= frame[4] >> 3 <= 4


def feed(feeder, chunks, blocks, paced, progress):
    """Sends `blocks` rounds of the chunks, each chunk only once every paced
    consumer has what the chunk WINDOW_CHUNKS before it brought. `paced` holds
    (consumer, what it expects by the end of each chunk of a block, what per
    block), counted as its `done` counts: bytes, or marked lines."""
    total = blocks * len(chunks)
    for k in range(total):
        behind = k - WINDOW_CHUNKS
        if behind >= 0:
            block, index = divmod(behind, len(chunks))

            def caught_up():
                return all(c.done() >= block * per_block + ends[index] for c, ends, per_block in paced)

            with progress:
                while not caught_up():
                    counts = [c.count for c, _, _ in paced]
                    if not progress.wait(STALL_SECONDS) and counts == [c.count for c, _, _ in paced]:
                        raise AssertionError("a consumer stopped receiving at chunk %d of %d" % (k, total))
        feeder.sendall(chunks[k % len(chunks)])


def run(binary, formats, consumers_per_format, blocks, chunks, expected_per_chunk, marks_per_chunk):
    """One run of one build: feeds `blocks` copies of the chunks and answers its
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
        progress = threading.Condition()
        consumers = {kind: [] for kind in formats}
        for kind in formats:
            for _ in range(consumers_per_format):
                consumer = CountingConsumer(ports[kind], progress, MARKS.get(kind))
                consumers[kind].append(consumer)
                orvane.wait_line("outServer(%s:%d) 127.0.0.1:%d connected" % (kind, ports[kind], consumer.local_port))
        everyone = [c for group in consumers.values() for c in group]
        feeder = socket.create_connection(("127.0.0.1", in_port))
        feeder.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4 << 20)
        orvane.wait_line("inServer(%d) 127.0.0.1:%d connected" % (in_port, feeder.getsockname()[1]))

        expected_per_block = {kind: sum(sizes) for kind, sizes in expected_per_chunk.items()}
        paced = []
        for kind, group in consumers.items():
            per_chunk = expected_per_chunk.get(kind) or marks_per_chunk.get(kind)
            if per_chunk:
                ends = list(itertools.accumulate(per_chunk))
                paced += [(consumer, ends, ends[-1]) for consumer in group]

        user_before, system_before = h.cpu_times(pid)
        started = time.monotonic()
        feed(feeder, chunks, blocks, paced, progress)
        for kind, group in consumers.items():
            if kind in expected_per_block:
                want = expected_per_block[kind] * blocks
                for consumer in group:
                    h.wait_for(lambda: consumer.count >= want, deadline=600, what=kind)
        # The bytes of "MSG" lines depend on what decodes: those outputs are done
        # when they have every marked line and go quiet.
        for kind, group in consumers.items():
            if kind not in expected_per_block:
                want = sum(marks_per_chunk.get(kind, [])) * blocks
                for consumer in group:
                    h.wait_for(lambda: consumer.marks >= want and consumer.last is not None and
                               time.monotonic() - consumer.last > 0.3, deadline=600, what=kind)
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
    pieces = [frames[n:n + CHUNK_FRAMES] for n in range(0, BLOCK_FRAMES, CHUNK_FRAMES)]
    chunks = [b"".join(h.beast(*f) for f in piece) for piece in pieces]
    block = b"".join(chunks)
    encoders = {
        "beast": lambda f, c, s: h.beast(f, c, s),
        "avr": lambda f, c, s: h.avr(f),
        "avrmlat": lambda f, c, s: h.avrmlat(f, c),
        "sbs30006": lambda f, c, s: h.sbs_binary(f, c),
    }
    expected_per_chunk = {kind: [sum(len(encode(*f)) for f in piece) for piece in pieces]
                          for kind, encode in encoders.items() if kind in formats}
    # Every DF17 identification decodes and makes one "MSG,1," line.
    marks_per_chunk = {"msg": [sum(1 for f, _, _ in piece if is_identification(f)) for piece in pieces]}
    blocks = max(1, options.frames // BLOCK_FRAMES)
    total_frames = blocks * BLOCK_FRAMES
    print("relay: 1 Beast input -> %s, %d consumer(s) each (%d frames, %.1f MB in)" % (
        ", ".join(formats), options.consumers, total_frames, len(block) * blocks / 1e6))

    if not options.compare_to:
        result = run(options.binary, formats, options.consumers, blocks, chunks, expected_per_chunk, marks_per_chunk)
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
            results[name].append(run(binary, formats, options.consumers, blocks, chunks, expected_per_chunk, marks_per_chunk))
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
