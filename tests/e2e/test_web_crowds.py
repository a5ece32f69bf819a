"""Crowds past the connection bound of the web and Zovar-E ports: more connections than a port holds that send
nothing, or take one reply and sit idle, each one the server closes opened again at once. A new client still gets
its answer, since a connection with nothing in flight gives its place to it."""

import contextlib
import errno
import re
import resource
import selectors
import socket
import threading
import unittest

from orvane_harness import Orvane, WebClient, free_port, wait_for, wait_listening

# More than the 1,024 connections a port holds.
CROWD = 1100
PORT_BOUND = 1024
PROBES = 20
VER = b'{"req":"getStats","data":{"statsType":"ver"}}'
CLOSED_QUIET = ": closed a client with nothing in flight, to make room for a new one"


@contextlib.contextmanager
def descriptors_for_a_crowd():
    """The soft limit of open descriptors raised to the hard one for as long as the crowd needs it; skips when the
    hard limit leaves no room for a crowd and the program's own."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard < 2 * CROWD:
        raise unittest.SkipTest("the hard limit of open descriptors (%d) is below %d, too low for a crowd of %d"
                                % (hard, 2 * CROWD, CROWD))
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


def own_ports():
    """Loopback ports for the crowd's own ends, below the range from which the system picks a connection's port and
    a test's free port (free_port): a crowd that churns through thousands of connections a second would otherwise
    hold, at any moment, one in twenty-five of the ports that another test running beside it has just been given
    to listen on."""
    with open("/proc/sys/net/ipv4/ip_local_port_range") as ports:
        low = int(ports.read().split()[0])
    return range(max(1024, low - 4 * CROWD), low)


class Crowd:
    """`count` connections to a loopback port, served on a thread of their own: each one the server closes is opened
    again at once. With `ask`, each sends it once connected, reads the reply to its end, then sits idle, kept
    alive."""

    def __init__(self, port, count=CROWD, ask=None):
        self.port = port
        self.count = count
        self.ask = ask
        self.opened = 0
        self.closed = 0
        self.answered = 0
        self.error = None
        self._ports = own_ports()
        self._next_port = 0
        self._selector = selectors.DefaultSelector()
        self._replies = {}
        self._stopping = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stopping.set()
        self._thread.join()
        self._selector.close()
        # What broke the crowd, unless the test has already failed for its own reason.
        if self.error and exc[0] is None:
            raise self.error
        return False

    def __str__(self):
        return "the crowd: %d connections opened, %d closed by the server, %d replies taken" % (
            self.opened, self.closed, self.answered)

    def wait_in_place(self):
        """Waits until every connection has been opened, those that ask have taken as many replies as the port holds
        connections, and the server has turned away or replaced as many as it could not hold: it is at its bound,
        and stays there while the crowd stands."""
        def in_place():
            return self.opened >= self.count and self.closed >= self.count - PORT_BOUND and (
                not self.ask or self.answered >= PORT_BOUND)
        try:
            wait_for(lambda: self.error or in_place())
        except AssertionError:
            raise AssertionError("timed out waiting for the crowd to fill the port (%s)" % self) from None
        if self.error:
            raise self.error

    def _open(self):
        # Round the crowd's ports: one is taken again only once the connection it served is long gone. Another
        # crowd may use the same ports towards another server (SO_REUSEADDR); one that something listens on is
        # passed.
        for _ in range(len(self._ports)):
            port = self._ports[self._next_port]
            self._next_port = (self._next_port + 1) % len(self._ports)
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            sock.setblocking(False)
            try:
                sock.bind(("127.0.0.1", port))
            except OSError:
                sock.close()
                continue
            result = sock.connect_ex(("127.0.0.1", self.port))
            if result in (0, errno.EINPROGRESS):
                self._selector.register(sock, selectors.EVENT_WRITE, "connecting")
                self.opened += 1
                return
            sock.close()
            if result != errno.EADDRNOTAVAIL:
                raise OSError(result, "the crowd could not connect: " + errno.errorcode.get(result, str(result)))
        raise OSError(errno.EADDRNOTAVAIL, "no port of %s left for the crowd" % self._ports)

    def _reopen(self, sock):
        self._selector.unregister(sock)
        self._replies.pop(sock, None)
        sock.close()
        self.closed += 1
        self._open()

    def _connected(self, sock):
        if sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0:
            return self._reopen(sock)
        if self.ask:
            try:
                sock.send(self.ask)
            except OSError:
                return self._reopen(sock)
            self._replies[sock] = b""
        self._selector.modify(sock, selectors.EVENT_READ, "reading" if self.ask else "sitting")

    def _read(self, sock, phase):
        try:
            data = sock.recv(65536)
        except OSError:
            data = b""
        if not data:
            return self._reopen(sock)
        if phase == "reading":
            reply = self._replies[sock] + data
            self._replies[sock] = reply
            # Every reply of the web port ends with the terminating chunk.
            if reply.endswith(b"\r\n0\r\n\r\n"):
                del self._replies[sock]
                self.answered += 1
                self._selector.modify(sock, selectors.EVENT_READ, "sitting")

    def _run(self):
        try:
            for _ in range(self.count):
                self._open()
            while not self._stopping.is_set():
                for key, _ in self._selector.select(0.1):
                    if key.data == "connecting":
                        self._connected(key.fileobj)
                    else:
                        self._read(key.fileobj, key.data)
        except Exception as error:  # said in the test's thread, as the crowd ends
            self.error = error
        finally:
            for key in list(self._selector.get_map().values()):
                key.fileobj.close()


def web_probe(port):
    with WebClient(port) as client:
        return client.request("POST", "/json", body=VER).raw


def table_probe(port):
    with WebClient(port) as client:
        return client.request("GET", "/table").raw


class CrowdsPastTheBound(unittest.TestCase):
    def test_a_new_client_is_answered_beside_a_crowd_with_nothing_in_flight(self):
        cases = (
            # port kind, crowd kind: what each crowd connection asks before it sits idle
            ("web", "quiet", None),
            ("web", "idle", b"POST /json HTTP/1.1\r\nContent-Length: %d\r\n\r\n%s" % (len(VER), VER)),
            ("Zovar-E", "quiet", None),
        )
        with descriptors_for_a_crowd():
            for port_kind, crowd_kind, ask in cases:
                with self.subTest(port=port_kind, crowd=crowd_kind):
                    self.crowd_beside_probes(port_kind, ask)

    def crowd_beside_probes(self, port_kind, ask):
        port = free_port()
        if port_kind == "web":
            args, name, probe = ("--web", str(port)), "web(%d)" % port, web_probe
        else:
            args, name, probe = ("--globes", "%d:table:CROWD" % port), "GlobeS(%d:table:CROWD)" % port, table_probe
        with Orvane(*args) as orvane:
            wait_listening(port)
            expected = probe(port)
            with Crowd(port, ask=ask) as crowd:
                crowd.wait_in_place()
                for i in range(PROBES):
                    try:
                        reply = probe(port)
                    except OSError as error:
                        reply = error
                    self.assertEqual(reply, expected, "probe %d of %d beside the crowd (%s)" % (i + 1, PROBES, crowd))
            self.assertEqual(orvane.stop(), 0)
        first = "WARNING  " + name + CLOSED_QUIET
        told = [m for m in orvane.messages() if CLOSED_QUIET in m]
        self.assertEqual(told[:1], [first])
        counted = re.compile(re.escape(first) + r" \(\d+ more\)")
        self.assertEqual([m for m in told[1:] if not counted.fullmatch(m)], [])


if __name__ == "__main__":
    unittest.main()
