"""Loopback stand-ins for the outside information services.

A test certificate authority made on the spot (the client trusts it through
SSL_CERT_FILE) and TLS servers on 127.0.0.21 ... 127.0.0.29 port 443 (port 443
needs root, as the tests run) that log the exact request bytes and answer
canned replies. Used in-process by the end-to-end tests and as a program by the
client's unit tests:

    python3 tls_standin.py DIR ADDRESS MODE [BODY]

makes the authority in DIR when missing, serves MODE on ADDRESS:443, prints
"ready" and serves until SIGTERM; each request's bytes go to
DIR/request-ADDRESS.bin and the server name it asked for to DIR/sni-ADDRESS.txt.
"""

import gzip
import os
import signal
import socket
import ssl
import subprocess
import sys
import threading
import zlib

PORT = 443
# The names the stand-ins' certificate carries; "other" is for another host.
SERVED_ADDRESSES = ["127.0.0.%d" % n for n in range(21, 30)]
OTHER_NAME = "elsewhere.invalid"

# Modes that answer with a whole HTTP reply; the rest behave otherwise.
HEAD_200 = b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n"


def _reply(head, body):
    return head + b"Content-Length: %d\r\n\r\n" % len(body) + body


def canned_reply(mode, body):
    """The reply bytes of a mode, or None for the modes that never answer."""
    if mode in ("ok", "other-name", "no-close-notify"):
        return _reply(HEAD_200, body)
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
    bytes of every request and `server_names` the name each handshake asked for."""

    def __init__(self, folder, address, mode="ok", body=b"hello"):
        make_authority(folder)
        self.folder = folder
        self.address = address
        self.mode = mode
        self.body = body
        self.requests = []
        self.server_names = []
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.open = []
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((address, PORT))
        self.listener.listen(64)
        self.contexts = {}
        for stem in ("server", "other"):
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(os.path.join(folder, stem + ".pem"), os.path.join(folder, stem + ".key"))
            context.sni_callback = self._note_server_name
            self.contexts[stem] = context
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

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
            reply = canned_reply(mode, body)
            if reply is None:  # "silent": holds the connection until stopped
                self.stopping.wait()
                return
            tls.sendall(reply)
            if mode == "no-close-notify":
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
        self.listener.close()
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


def main(argv):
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


if __name__ == "__main__":
    main(sys.argv)
