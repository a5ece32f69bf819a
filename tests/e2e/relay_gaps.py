"""A Beast feed through the running program at a steady pace, and the gaps
between the frames that a Beast consumer receives: how long the relay stood
still meanwhile. The program must run with OPEN_FILTER, "--inServer IN" and
"--outServer beast:OUT"."""

import socket
import threading
import time

import orvane_harness as h


class RelayGaps:
    def __init__(self, orvane, in_port, out_port, interval=0.002):
        frames = [f for f in h.recorded_frames() if h.passes_checks(f) and len(f) == 14]
        self.frames = [h.beast(f, h.clock_of(n)) for n, f in enumerate(frames)]
        self.interval = interval
        self.arrivals = []  # (monotonic time, bytes) of every read
        self.lock = threading.Lock()
        self.stopping = threading.Event()

        orvane.wait_line("outServer(beast:%d) started" % out_port)
        self.consumer = socket.create_connection(("127.0.0.1", out_port))
        orvane.wait_line("outServer(beast:%d) 127.0.0.1:%d connected" % (out_port, self.consumer.getsockname()[1]))
        orvane.wait_line("inServer(%d) started" % in_port)
        self.feeder = socket.create_connection(("127.0.0.1", in_port))
        self.feeder.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        orvane.wait_line("inServer(%d) 127.0.0.1:%d connected" % (in_port, self.feeder.getsockname()[1]))
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.writer = threading.Thread(target=self._feed, daemon=True)
        self.reader.start()
        self.writer.start()

    def _read(self):
        while True:
            try:
                chunk = self.consumer.recv(1 << 16)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.arrivals.append((time.monotonic(), len(chunk)))

    def _feed(self):
        n = 0
        next_send = time.monotonic()
        while not self.stopping.is_set():
            try:
                self.feeder.sendall(self.frames[n % len(self.frames)])
            except OSError:
                return
            n += 1
            next_send += self.interval
            delay = next_send - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            else:
                next_send = time.monotonic()

    def received(self):
        with self.lock:
            return sum(n for _, n in self.arrivals)

    def largest_gap(self, since, until):
        """The longest stretch of [since, until] without a frame arriving, in seconds."""
        with self.lock:
            times = [t for t, _ in self.arrivals if since <= t <= until]
        edges = [since] + times + [until]
        return max(b - a for a, b in zip(edges, edges[1:]))

    def close(self):
        self.stopping.set()
        self.writer.join(5)
        for sock in (self.feeder, self.consumer):
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sock.close()
        self.reader.join(5)
