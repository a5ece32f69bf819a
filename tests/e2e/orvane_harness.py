"""Starts the real orvane binary on loopback and reads what it prints and sends."""

import json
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

    def __init__(self, *args, cwd=None, preexec_fn=None):
        self.args = [BINARY, *args]
        self.proc = subprocess.Popen(self.args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
                                     preexec_fn=preexec_fn)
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


# ---------------------------------------------------------------------------
# Peers over loopback: consumers of the outputs, feeders of the inputs, and
# servers that the program's TCP clients connect to.

class Consumer:
    """The one peer of a TCP connection to the program: a client of an output
    server (or a feeder of an input server), or a connection that a PeerServer
    accepted (`sock`). It collects every byte it receives on a thread of its own."""

    def __init__(self, port=None, receive_buffer=None, read=True, sock=None):
        if sock is None:
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            if receive_buffer:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
            try:
                sock.connect(("127.0.0.1", port))
            except OSError:
                sock.close()
                raise
        self.sock = sock
        self.local_port = self.sock.getsockname()[1]
        self.closed_by_peer = False
        self._data = bytearray()
        self._lock = threading.Lock()
        self._reader = None
        if read:
            self._reader = threading.Thread(target=self._read, daemon=True)
            self._reader.start()

    def _read(self):
        while True:
            try:
                chunk = self.sock.recv(1 << 16)
            except OSError:
                return
            if not chunk:
                self.closed_by_peer = True
                return
            with self._lock:
                self._data += chunk

    @classmethod
    def once_listening(cls, port, deadline=DEADLINE, **options):
        """Connects as soon as the port listens: the program may still be starting."""
        def attempt():
            try:
                return cls(port, **options)
            except OSError:
                return None
        return wait_for(attempt, deadline, "port %d" % port)

    def data(self):
        with self._lock:
            return bytes(self._data)

    def size(self):
        with self._lock:
            return len(self._data)

    def wait_bytes(self, count, deadline=DEADLINE):
        """Waits until at least `count` bytes arrived and returns all of them."""
        wait_for(lambda: self.size() >= count, deadline, "%d bytes (have %d)" % (count, self.size()))
        return self.data()

    def wait_closed(self, deadline=DEADLINE):
        wait_for(lambda: self.closed_by_peer, deadline, "the peer to close")

    def send(self, data):
        self.sock.sendall(data)

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        if self._reader:
            self._reader.join(DEADLINE)


class PeerServer:
    """A listening socket on a free loopback port for the program's TCP
    clients. Each accepted connection is a Consumer, the record of what it
    received; `close_at_once` ends every connection as soon as it is accepted."""

    def __init__(self, close_at_once=False):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.close_at_once = close_at_once
        self.connections = []
        self.accept_times = []
        self._lock = threading.Lock()
        self._stopped = False
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()

    def _accept(self):
        while not self._stopped:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with self._lock:
                self.accept_times.append(time.monotonic())
            if self.close_at_once:
                conn.close()
                continue
            peer = Consumer(sock=conn)
            with self._lock:
                self.connections.append(peer)

    def wait_connections(self, count, deadline=DEADLINE):
        wait_for(lambda: len(self.connections) >= count, deadline, "%d connections" % count)
        with self._lock:
            return list(self.connections)

    def accepted(self):
        with self._lock:
            return list(self.accept_times)

    def close(self):
        self._stopped = True
        self.sock.close()
        for peer in self.connections:
            peer.close()


def unanswering_listener():
    """A listening socket whose backlog is full: a further connect gets no answer.
    Returns (listener, fillers); keep both open while the test runs."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    fillers = []
    for _ in range(4):
        filler = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        filler.setblocking(False)
        try:
            filler.connect(listener.getsockname())
        except BlockingIOError:
            pass
        fillers.append(filler)
    return listener, fillers


# ---------------------------------------------------------------------------
# The process as the kernel sees it.

def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def peak_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def open_descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def cpu_times(pid):
    """(user, system) CPU seconds the process used so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return int(fields[11]) / ticks, int(fields[12]) / ticks


def cpu_seconds(pid):
    """User and system CPU time the process used so far."""
    return sum(cpu_times(pid))


# ---------------------------------------------------------------------------
# Mode S frames and their wire formats, written apart from the program's own
# encoders so that the tests check its bytes against an independent account.

# The address filter confirms every address on its first message with these.
OPEN_FILTER = ["--valid-adsb", "1:60", "--valid-modes", "1:5", "--filter-nocountry"]

_CRC24_TABLE = []
for _byte in range(256):
    _crc = _byte << 16
    for _ in range(8):
        _crc = ((_crc << 1) ^ 0x1FFF409) if _crc & 0x800000 else (_crc << 1)
    _CRC24_TABLE.append(_crc & 0xFFFFFF)

_CRC16_TABLE = []
for _byte in range(256):
    _crc = _byte << 8
    for _ in range(8):
        _crc = ((_crc << 1) ^ 0x1021) if _crc & 0x8000 else (_crc << 1)
    _CRC16_TABLE.append(_crc & 0xFFFF)


def crc24(data):
    crc = 0
    for b in data:
        crc = ((crc << 8) & 0xFFFFFF) ^ _CRC24_TABLE[((crc >> 16) ^ b) & 0xFF]
    return crc


def residual(frame):
    """Parity of all but the last three bytes, xor those three: 0 for a clean DF11/17/18."""
    return crc24(frame[:-3]) ^ int.from_bytes(frame[-3:], "big")


def crc16(data):
    crc = 0
    for b in data:
        crc = ((crc << 8) & 0xFFFF) ^ _CRC16_TABLE[((crc >> 8) ^ b) & 0xFF]
    return crc


def passes_checks(frame):
    """Whether the hub's length and parity checks let the frame through."""
    if len(frame) < 7:
        return True
    df = frame[0] >> 3
    if df in (0, 4, 5):
        return len(frame) == 7
    if df == 11:
        return residual(frame) < 0x80
    if df in (16, 20, 21, 24):
        return len(frame) == 14
    if df in (17, 18, 19):
        return len(frame) == 14 and residual(frame) == 0
    return False


BEAST_KEEPALIVE = b"\x1a\x31" + bytes(9)
MLAT_CLOCK = b"\x00\x00MLAT"  # with signal 0, a multilateration result


def beast(frame, clock=bytes(6), signal=0):
    kind = {2: b"1", 7: b"2", 14: b"3"}[len(frame)]
    body = bytes(clock) + bytes([signal]) + bytes(frame)
    return b"\x1a" + kind + body.replace(b"\x1a", b"\x1a\x1a")


def avr(frame):
    return b"*" + bytes(frame).hex().upper().encode() + b";\r\n"


def avrmlat(frame, clock=bytes(6)):
    return b"@" + bytes(clock).hex().upper().encode() + bytes(frame).hex().upper().encode() + b";\r\n"


def sbs_binary(frame, clock=bytes(6)):
    frame = bytes(frame)
    kind = {2: 9, 7: 7}.get(len(frame))
    if kind is None:
        kind = 1 if 17 <= frame[0] >> 3 <= 19 else 5
    if len(frame) > 2:
        frame = frame[:-3] + residual(frame).to_bytes(3, "big")
    body = bytes([kind, 0, clock[5], clock[4], clock[3]]) + frame
    check = crc16(body).to_bytes(2, "big")
    return b"\x10\x02" + body.replace(b"\x10", b"\x10\x10") + b"\x10\x03" + check.replace(b"\x10", b"\x10\x10")


def recorded_frames():
    """The frames of the recorded example: every downlink format, long and short."""
    with open(os.path.join(TEST_DATA, "modes-go-example1.txt")) as f:
        return [bytes.fromhex(line.strip()) for line in f if line.strip()]


def clock_of(n):
    """A 48-bit receiver clock, different for every n."""
    return (0x1A0000000000 + n * 1234567).to_bytes(6, "big")


def consume(orvane, listener_name, port, **options):
    """Connects a Consumer to one of the program's servers and waits until its
    session has started (the listener logs it as connected)."""
    orvane.wait_line("%s started" % listener_name)
    consumer = Consumer(port, **options)
    orvane.wait_line("%s 127.0.0.1:%d connected" % (listener_name, consumer.local_port))
    return consumer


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


# ---------------------------------------------------------------------------
# The web server: raw HTTP over loopback, replies read byte for byte.

def wait_listening(port, deadline=DEADLINE):
    """Waits until something accepts connections on the loopback port."""
    def accepts():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            return False
    wait_for(accepts, deadline, "port %d to listen" % port)


class HttpReply:
    def __init__(self):
        self.status_line = ""
        self.headers = []      # (name, value) in arrival order
        self.body = b""
        self.chunks = []       # sizes of the body chunks, the terminating 0 included
        self.raw = b""

    @property
    def status(self):
        return int(self.status_line.split(" ")[1])

    def header(self, name):
        return next((v for n, v in self.headers if n.lower() == name.lower()), None)

    def header_names(self):
        return [n for n, _ in self.headers]


class WebClient:
    """One keep-alive connection to the web server."""

    def __init__(self, port, deadline=DEADLINE):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=deadline)
        self._buffer = b""

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def send(self, data):
        self.sock.sendall(data)

    def _more(self):
        data = self.sock.recv(1 << 16)
        if not data:
            raise ConnectionError("closed by the server")
        self._buffer += data

    def _take_until(self, marker):
        while marker not in self._buffer:
            self._more()
        at = self._buffer.index(marker) + len(marker)
        taken, self._buffer = self._buffer[:at], self._buffer[at:]
        return taken

    def _take(self, count):
        while len(self._buffer) < count:
            self._more()
        taken, self._buffer = self._buffer[:count], self._buffer[count:]
        return taken

    def read_reply(self, with_body=True):
        """One reply; `with_body` False for HEAD and 304, whose header block ends the reply."""
        reply = HttpReply()
        head = self._take_until(b"\r\n\r\n")
        reply.raw = head
        lines = head.decode("latin-1").split("\r\n")[:-2]
        reply.status_line = lines[0]
        for line in lines[1:]:
            name, _, value = line.partition(": ")
            reply.headers.append((name, value))
        if not with_body:
            return reply
        if (reply.header("Transfer-Encoding") or "").lower() == "chunked":
            while True:
                size_line = self._take_until(b"\r\n")
                size = int(size_line.strip(), 16)
                data = self._take(size + 2)
                reply.raw += size_line + data
                reply.chunks.append(size)
                reply.body += data[:-2]
                if size == 0:
                    break
        elif reply.header("Content-Length") is not None:
            reply.body = self._take(int(reply.header("Content-Length")))
            reply.raw += reply.body
        return reply

    def request(self, method, path, headers=(), body=b""):
        lines = ["%s %s HTTP/1.1" % (method, path)]
        lines += ["%s: %s" % header for header in headers]
        if body:
            lines.append("Content-Length: %d" % len(body))
        self.send(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body)
        return self.read_reply(with_body=method != "HEAD")

    def read_to_end(self):
        """Whatever is left until the server closes."""
        try:
            while True:
                self._more()
        except (ConnectionError, OSError):
            pass
        rest, self._buffer = self._buffer, b""
        return rest


def http_request(port, method, path, headers=(), body=b""):
    with WebClient(port) as client:
        return client.request(method, path, headers, body)


def get_stats(port, data):
    """Posts a getStats request to /json; answers the reply text and its tree."""
    body = json.dumps({"req": "getStats", "data": data}) if data is not None else '{"req":"getStats"}'
    reply = http_request(port, "POST", "/json", body=body.encode())
    assert reply.status == 200, reply.status_line
    text = reply.body.decode()
    return text, json.loads(text)


def stats_of(port, stats_type, **extra):
    text, reply = get_stats(port, dict(statsType=stats_type, **extra))
    assert reply["status"] == "OK", text
    return reply["stats"]
