"""Starts the real orvane binary on loopback and reads what it prints and sends."""

import os
import signal
import socket
import subprocess
import threading
import time

BINARY = os.environ.get("ORVANE_BIN", os.path.join(os.path.dirname(__file__), "../../build/src/orvane"))
TEST_DATA = os.environ.get("ORVANE_TEST_DATA", os.path.join(os.path.dirname(__file__), "../data"))
DEADLINE = 10.0


def free_port(kind=socket.SOCK_STREAM):
    """A loopback port that nothing listens on right now."""
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(condition, deadline=DEADLINE, what="condition"):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    raise AssertionError("timed out waiting for " + what)


class Orvane:
    """One running orvane process; its output lines are collected as they come."""

    def __init__(self, *args, cwd=None):
        self.args = [BINARY, *args]
        self.proc = subprocess.Popen(self.args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd)
        self.lines = []
        self.stderr = b""
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            with self._lock:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))

    def output(self):
        with self._lock:
            return list(self.lines)

    def messages(self):
        """Log lines without their time stamps: 'INFO     text'."""
        return [line[25:] if len(line) > 25 and line[4] == "-" else line for line in self.output()]

    def wait_line(self, text, deadline=DEADLINE):
        """Waits until a line containing `text` was printed and returns it."""
        def found():
            return next((line for line in self.output() if text in line), None)
        return wait_for(found, deadline, repr(text))

    def stop(self, sig=signal.SIGTERM, deadline=DEADLINE):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        return self.wait(deadline)

    def wait(self, deadline=DEADLINE):
        try:
            code = self.proc.wait(deadline)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise
        self._reader.join(deadline)
        self.stderr = self.proc.stderr.read()
        self.proc.stderr.close()
        self.proc.stdout.close()
        return code

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if not self.proc.stdout.closed:
            self._reader.join(DEADLINE)
            self.proc.stdout.close()
            self.proc.stderr.close()
        return False


def run_to_end(*args, deadline=DEADLINE):
    """Runs orvane for a command line that ends by itself; returns (status, stdout, stderr)."""
    done = subprocess.run([BINARY, *args], capture_output=True, timeout=deadline)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


class UdpReceiver:
    """A UDP consumer on 127.0.0.1: keeps every datagram that reaches its port."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        # Room for bursts of small datagrams while the test is busy elsewhere.
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
        self.socket.bind(("127.0.0.1", 0))
        self.socket.setblocking(False)
        self.port = self.socket.getsockname()[1]
        self.datagrams = []

    def poll(self):
        """Takes what has arrived; returns every datagram so far."""
        while True:
            try:
                self.datagrams.append(self.socket.recv(70000))
            except BlockingIOError:
                return self.datagrams

    def wait_for(self, count, deadline=DEADLINE):
        """Waits until `count` datagrams have arrived and returns them."""
        return wait_for(lambda: len(self.poll()) >= count and self.datagrams, deadline,
                        "%d datagrams" % count)

    def close(self):
        self.socket.close()
