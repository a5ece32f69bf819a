"""Starts the real orvane binary on loopback and reads what it prints and sends."""

import datetime
import errno
import gzip
import json
import os
import signal
import socket
import sqlite3
import ssl
import struct
import subprocess
import sys
import threading
import time
import zlib

BINARY = os.environ.get("ORVANE_BIN", os.path.join(os.path.dirname(__file__), "../../build/src/orvane"))
TEST_DATA = os.environ.get("ORVANE_TEST_DATA", os.path.join(os.path.dirname(__file__), "../data"))
# What a test waits for comes within a second on an idle machine, and may take many on one whose every core is
# busy: only what never comes is a fault.
DEADLINE = 30.0


def logged_at(line):
    """The moment the program stamped on a log line."""
    return datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S.%f")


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

    def __init__(self, *args, cwd=None, preexec_fn=None, env=None):
        self.args = [BINARY, *args]
        self.proc = subprocess.Popen(self.args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
                                     preexec_fn=preexec_fn, env=env)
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
        try:
            return wait_for(found, deadline, repr(text))
        except AssertionError as e:
            # What the program said instead, and whether it still runs, tell why.
            raise AssertionError("%s; the program %s, its output: %s" % (
                e, "runs" if self.proc.poll() is None else "ended with %s" % self.proc.returncode,
                "\n".join(self.output()[-20:]))) from None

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

def _proc_number(pid, table, key):
    """The number after `key` in one of the process's /proc tables, 0 when absent."""
    with open("/proc/%d/%s" % (pid, table)) as f:
        for line in f:
            if line.startswith(key):
                return int(line.split()[1])
    return 0


def rss_kib(pid):
    return _proc_number(pid, "status", "VmRSS:")


def peak_rss_kib(pid):
    return _proc_number(pid, "status", "VmHWM:")


def open_descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def bytes_read(pid):
    """What the process has read so far through its read calls, from files and sockets alike."""
    return _proc_number(pid, "io", "rchar:")


def connections_left_by_clients(port):
    """Connections to the loopback port whose client has closed its side while the server still holds them,
    accepted or still waiting to be (TCP state CLOSE_WAIT)."""
    count = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        if not os.path.exists(table):
            continue
        with open(table) as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                count += int(fields[1].rsplit(":", 1)[1], 16) == port and fields[3] == "08"
    return count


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


def beast_escaped(data):
    """`data` with every escape byte doubled, as it goes inside a Beast frame."""
    return data.replace(b"\x1a", b"\x1a\x1a")


def beast(frame, clock=bytes(6), signal=0):
    kind = {2: b"1", 7: b"2", 14: b"3"}[len(frame)]
    return b"\x1a" + kind + beast_escaped(bytes(clock) + bytes([signal]) + bytes(frame))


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
# Stand-ins for the outside information services: a test certificate
# authority made on the spot (the client trusts it through SSL_CERT_FILE) and
# TLS servers on 127.0.0.21 ... 127.0.0.29 port 443 (port 443 needs root: ctest
# runs the programs that start them, when not root, as uid 0 of a user and
# network namespace of their own, tests/run_program.py) that log the exact
# request bytes and answer canned replies.
# The client's unit tests run one as a program:
#
#     python3 orvane_harness.py tls-standin DIR ADDRESS MODE [BODY]
#
# makes the authority in DIR when missing, serves MODE on ADDRESS:443, prints
# "ready" and serves until SIGTERM; each request's bytes go to
# DIR/request-ADDRESS.bin and the server name it asked for to DIR/sni-ADDRESS.txt.

TLS_PORT = 443
# The names the stand-ins' certificate carries; "other" is for another host.
SERVED_ADDRESSES = ["127.0.0.%d" % n for n in range(21, 30)]
OTHER_NAME = "elsewhere.invalid"

# Modes that answer with a whole HTTP reply; the rest behave otherwise.
HEAD_200 = b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n"


def _reply(head, body):
    return head + b"Content-Length: %d\r\n\r\n" % len(body) + body


# A mode may end in "/fin" (the connection ends without the closing TLS
# message, as many servers end theirs) or "/reset" (it is reset); otherwise the
# closing TLS message ends it. The shapes of body that a connection's end may
# cut: whole by its length ("ok"), short of it, without any, chunked whole,
# chunked without the last chunk, or cut inside a chunk.
ENDINGS = ("fin", "reset")


def chunked(body):
    """The body in two chunks (the first with an extension) and no last chunk."""
    half = len(body) // 2
    return b"%x;part=1\r\n%s\r\n%x\r\n%s\r\n" % (half, body[:half], len(body) - half, body[half:])


def canned_reply(mode, body):
    """The reply bytes of a mode, or None for the modes that never answer."""
    if mode in ("ok", "slow", "other-name"):
        return _reply(HEAD_200, body)
    if mode == "short":
        return HEAD_200 + b"Content-Length: %d\r\n\r\n" % (len(body) + 100) + body
    if mode == "no-length":
        return HEAD_200 + b"\r\n" + body
    if mode in ("chunked", "chunked-unended"):
        last = b"0\r\nX-Trailer: t\r\n\r\n" if mode == "chunked" else b""
        return HEAD_200 + b"Transfer-Encoding: chunked\r\n\r\n" + chunked(body) + last
    if mode == "chunked-gzip":
        packed = chunked(gzip.compress(body)) + b"0\r\n\r\n"
        return HEAD_200 + b"Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + packed
    if mode == "long":  # bytes past its Content-Length, which are no part of it
        return _reply(HEAD_200, body) + b"\r\nHTTP/1.0 200 OK\r\n"
    if mode == "same-lengths":
        return HEAD_200 + b"Content-Length: %d\r\ncontent-length: %d\r\n\r\n" % (len(body), len(body)) + body
    if mode in ("two-lengths", "length-list"):
        lengths = (len(body), len(body) + 4)
        if mode == "two-lengths":
            head = b"Content-Length: %d\r\nContent-Length: %d\r\n" % lengths
        else:
            head = b"Content-Length: %d, %d\r\n" % lengths
        return HEAD_200 + head + b"\r\n" + body + b"TAIL"
    if mode == "chunked-cut":
        return HEAD_200 + b"Transfer-Encoding: chunked\r\n\r\n%x\r\n" % len(body) + body[:len(body) // 2]
    if mode == "no-headers":
        return b"HTTP/1.0 200 OK\r\n\r\n" + body
    if mode == "404":
        return b"HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n"
    if mode == "html":
        return _reply(HEAD_200, b"<html><body><h1>Service unavailable</h1></body></html>")
    if mode == "gzip":
        return _reply(HEAD_200 + b"Content-Encoding: gzip\r\n", gzip.compress(body))
    if mode == "x-gzip":
        return _reply(HEAD_200 + b"Content-Encoding: x-gzip\r\n", gzip.compress(body))
    if mode == "lower-gzip":
        return _reply(HEAD_200 + b"content-encoding: GZIP\r\n", gzip.compress(body))
    if mode == "deflate":
        return _reply(HEAD_200 + b"Content-Encoding: deflate\r\n", zlib.compress(body))
    if mode == "raw-deflate":
        packer = zlib.compressobj(wbits=-15)
        return _reply(HEAD_200 + b"Content-Encoding: deflate\r\n", packer.compress(body) + packer.flush())
    if mode == "corrupt-gzip":
        return _reply(HEAD_200 + b"Content-Encoding: gzip\r\n", b"\x1f\x8b\x08\x00garbage")
    if mode == "huge":
        return _reply(HEAD_200, b"x" * (5 * 1024 * 1024))
    if mode == "gzip-bomb":  # 64 MiB of zeros sent as 63 KiB
        packed = chunked(gzip.compress(bytes(64 * 1024 * 1024))) + b"0\r\n\r\n"
        return HEAD_200 + b"Transfer-Encoding: gzip, chunked\r\n\r\n" + packed
    if mode == "long-head":
        return HEAD_200 + b"X-Filler: " + b"y" * (100 * 1024) + b"\r\n\r\n"
    if mode == "bad-status":
        return b"ICY 200 OK\r\n\r\n"
    return None


def make_authority(folder):
    """The CA and two server certificates, made once per folder with openssl."""
    ca = os.path.join(folder, "ca.pem")
    if os.path.exists(ca):
        return ca
    os.makedirs(folder, exist_ok=True)

    def run(*args):
        subprocess.run(["openssl", *args], check=True, cwd=folder, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *key, "-keyout", "ca.key", "-out", "ca.tmp", "-days", "3", "-subj", "/CN=Orvane test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    names = {
        "server": "DNS:localhost," + ",".join("IP:" + a for a in SERVED_ADDRESSES),
        "other": "DNS:" + OTHER_NAME,
    }
    for stem, alt in names.items():
        with open(os.path.join(folder, stem + ".ext"), "w") as ext:
            ext.write("subjectAltName=%s\n" % alt)
        run("req", *key, "-keyout", stem + ".key", "-out", stem + ".csr", "-subj", "/CN=" + stem)
        run("x509", "-req", "-in", stem + ".csr", "-CA", "ca.tmp", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", stem + ".pem", "-days", "3", "-extfile", stem + ".ext")
    os.rename(os.path.join(folder, "ca.tmp"), ca)  # last: its presence means all is made
    return ca


def _read_request(conn):
    """The request's bytes: the head and as many body bytes as it announces."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return data
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        body += chunk
    return head + b"\r\n\r\n" + body


class TlsStandin:
    """One stand-in service on ADDRESS:443, serving each connection on a thread.
    `mode` and `body` may be changed between requests; `requests` holds the
    bytes of every request and `server_names` the name each handshake asked for.
    Mode "held" answers as "ok" once the test sets `released`."""

    def __init__(self, folder, address, mode="ok", body=b"hello"):
        make_authority(folder)
        self.folder = folder
        self.address = address
        self.mode = mode
        self.body = body
        self.requests = []
        self.server_names = []
        self.active = 0  # connections being served now
        self.most_active = 0
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.released = threading.Event()
        self.open = []
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        # The previous stand-in on this address may take a moment to let go.
        wait_for(lambda: self._bind(address), what="%s:%d to bind" % (address, TLS_PORT))
        self.listener.listen(64)
        self.contexts = {}
        for stem in ("server", "other"):
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(os.path.join(folder, stem + ".pem"), os.path.join(folder, stem + ".key"))
            context.sni_callback = self._note_server_name
            self.contexts[stem] = context
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _bind(self, address):
        try:
            self.listener.bind((address, TLS_PORT))
            return True
        except OSError as error:
            if error.errno != errno.EADDRINUSE:
                raise
            return False

    def _note_server_name(self, _sock, name, _context):
        with self.lock:
            self.server_names.append(name)

    def request_count(self):
        with self.lock:
            return len(self.requests)

    def last_request(self):
        with self.lock:
            return self.requests[-1] if self.requests else None

    def _accept(self):
        while not self.stopping.is_set():
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                self.open.append(conn)
            threading.Thread(target=self._serve, args=(conn, self.mode, self.body), daemon=True).start()

    def _serve(self, conn, mode, body):
        with self.lock:
            self.active += 1
            self.most_active = max(self.most_active, self.active)
        try:
            self._answer(conn, mode, body)
        finally:
            with self.lock:
                self.active -= 1

    def _answer(self, conn, mode, body):
        try:
            if mode == "junk":
                conn.sendall(b"SSH-2.0-not-tls\r\n" * 4)
                conn.close()
                return
            context = self.contexts["other" if mode == "other-name" else "server"]
            tls = context.wrap_socket(conn, server_side=True)
            with self.lock:
                self.open.append(tls)
            request = _read_request(tls)
            with self.lock:
                self.requests.append(request)
            self.on_request(request)
            if mode == "held":
                self.released.wait()
                if self.stopping.is_set():
                    return
                mode = "ok"
            shape, _, ending = mode.partition("/")
            reply = canned_reply(shape, body)
            if mode == "slow":
                time.sleep(0.2)
            if reply is None:  # "silent": holds the connection until stopped
                self.stopping.wait()
                return
            tls.sendall(reply)
            if ending in ENDINGS:
                if ending == "reset":  # a close that lingers for nothing sends a reset
                    tls.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                else:
                    tls.shutdown(socket.SHUT_RDWR)
                tls.close()
                return
            tls.settimeout(2)
            try:
                tls.unwrap()  # sends the closing TLS message
            except (OSError, ssl.SSLError):
                pass
            tls.close()
        except (OSError, ssl.SSLError):
            conn.close()

    def on_request(self, request):
        """A hook for the program form: writes the request where its caller reads it."""

    def stop(self):
        self.stopping.set()
        self.released.set()
        # Shut down first: a close alone leaves the accepting thread waiting.
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()
        self.thread.join(5)
        with self.lock:
            for sock in self.open:
                try:
                    sock.close()
                except OSError:
                    pass


class _LoggingStandin(TlsStandin):
    def _note_server_name(self, sock, name, context):
        super()._note_server_name(sock, name, context)
        with open(os.path.join(self.folder, "sni-%s.txt" % self.address), "w") as out:
            out.write(name or "")

    def on_request(self, request):
        path = os.path.join(self.folder, "request-%s.bin" % self.address)
        with open(path + ".tmp", "wb") as out:
            out.write(request)
        os.rename(path + ".tmp", path)


def _standin_main(argv):
    folder, address, mode = argv[1], argv[2], argv[3]
    body = argv[4].encode() if len(argv) > 4 else b"hello"
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    standin = None
    if mode != "refuse":
        standin = _LoggingStandin(folder, address, mode, body)
    else:
        make_authority(folder)
    print("ready", flush=True)
    done.wait()
    if standin:
        standin.stop()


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
        # A bytearray grows in place: replies of many megabytes are read in linear time.
        self._buffer = bytearray()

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
        searched = 0
        while (at := self._buffer.find(marker, searched)) < 0:
            searched = max(0, len(self._buffer) - len(marker) + 1)
            self._more()
        return self._take(at + len(marker))

    def _take(self, count):
        while len(self._buffer) < count:
            self._more()
        taken = bytes(self._buffer[:count])
        del self._buffer[:count]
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
            raw, body = bytearray(head), bytearray()
            while True:
                size_line = self._take_until(b"\r\n")
                size = int(size_line.strip(), 16)
                data = self._take(size + 2)
                raw += size_line
                raw += data
                reply.chunks.append(size)
                body += memoryview(data)[:-2]
                if size == 0:
                    break
            reply.raw, reply.body = bytes(raw), bytes(body)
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
        rest = bytes(self._buffer)
        self._buffer.clear()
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


def wait_input_handled(feeder, web_port):
    """Until the program has handled every frame sent so far on an input of AVR lines that carries no Mode A/C
    replies: it handles an input's frames in order, and counts a Mode A/C reply ("MODEAC_MSG") and keeps it in no
    table, so one sent after them is counted once they are all handled."""
    def replies():
        return stats_of(web_port, "counters")["counters"].get("MODEAC_MSG", 0)
    before = replies()
    feeder.send(avr(bytes.fromhex("0A12")))
    wait_for(lambda: replies() > before, what="every frame handled")


if __name__ == "__main__" and len(sys.argv) > 1 and sys.argv[1] == "tls-standin":
    _standin_main(sys.argv[1:])


def never_reading_client(port, payload):
    """A client that sends `payload` in one write and never reads; its small receive buffer takes few replies."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    sock.connect(("127.0.0.1", port))
    sock.sendall(payload)
    return sock


def make_db(path, script="basestation.sql", extra=""):
    """A database file made from one of the schema scripts of the test data."""
    with open(os.path.join(TEST_DATA, script)) as schema:
        db = sqlite3.connect(path)
        db.executescript(schema.read() + extra)
        db.commit()
        db.close()
