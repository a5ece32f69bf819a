"""The Zovar-E table end to end: real frames in, the table over HTTP on its own port."""

import socket
import time
import unittest

import synthetic_feed
from orvane_harness import (OPEN_FILTER, Orvane, WebClient, avr, consume, free_port, http_request, passes_checks,
                            recorded_frames, residual, rss_kib, run_to_end, stats_of, wait_for, wait_listening)

CALLSIGN_CHARACTERS = "#ABCDEFGHIJKLMNOPQRSTUVWXYZ##### ###############0123456789######"


def callsign(frame):
    """The callsign of an identification squitter, blanks trimmed."""
    bits = int.from_bytes(frame[5:11], "big")
    return "".join(CALLSIGN_CHARACTERS[(bits >> (42 - 6 * i)) & 0x3F] for i in range(8)).strip()


def level(altitude):
    """Column 13 for an aircraft that is not on the ground."""
    hundreds = abs(altitude) // 100
    return ("A" if altitude < 5000 else "F") + ("-" if altitude <= -100 else "") + "%03d" % hundreds


class GlobesTableOverHttp(unittest.TestCase):
    def test_recorded_frames_make_the_table(self):
        frames = recorded_frames()
        squitters = [f for f in frames if len(f) == 14 and f[0] >> 3 == 17 and residual(f) == 0]
        addresses = {f[1:4].hex().upper() for f in squitters}
        callsigns = {}
        for f in squitters:
            if 1 <= f[4] >> 3 <= 4 and "#" not in callsign(f):
                callsigns[f[1:4].hex().upper()] = callsign(f)
        self.assertGreater(len(callsigns), 0)

        port, in_port, out_port = free_port(), free_port(), free_port()
        with Orvane(*OPEN_FILTER, "--globes", "%d:table2:XY1" % port, "--inServer", str(in_port),
                    "--outServer", "avr:%d" % out_port) as orvane:
            orvane.wait_line("GlobeS(%d:table2:XY1) started" % port)
            self.assertEqual(http_request(port, "GET", "/table2").raw,
                             b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n\r\n")
            started = int(time.time())
            consumer = consume(orvane, "outServer(avr:%d)" % out_port, out_port)
            feeder = consume(orvane, "inServer(%d)" % in_port, in_port, read=False)
            feeder.send(b"".join(avr(f) for f in frames))
            # The tables are updated before the outputs get a frame: once the last
            # frame is out, every frame is in the table.
            consumer.wait_bytes(sum(len(avr(f)) for f in frames if passes_checks(f)))

            reply = http_request(port, "GET", "/table2")
            lines = reply.body.split(b"\r\n")[:-1]
            self.assertTrue({line[:6].decode() for line in lines} >= addresses)
            self.assertEqual(reply.status_line, "HTTP/1.1 200 OK")
            self.assertEqual(reply.headers, [("Content-Type", "text/plain"), ("Content-Length", str(len(reply.body)))])
            self.assertTrue(reply.body.endswith(b"\r\n"))
            rows = [line.decode().split(":") for line in lines]
            self.assertEqual([row[0] for row in rows], sorted(row[0] for row in rows))
            now = int(time.time())
            for row in rows:
                with self.subTest(aircraft=row[0]):
                    self.assertEqual(len(row), 84)
                    self.assertEqual(row[83], "XY1")
                    self.assertTrue(started <= int(row[81]) <= now)
                    self.assertTrue(1 <= int(row[82]) <= 60)
                    if row[13] and row[12] != "G":
                        self.assertEqual(row[12], level(int(row[13])))
                    if row[0] in callsigns:
                        self.assertEqual(row[2], callsigns[row[0]])
                    if row[0] in addresses:
                        self.assertEqual(row[49], "17")

            # Only a GET of the exact path is served.
            forbidden = (b"HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
                         b"12\r\nInvalid table name\r\n0\r\n\r\n")
            for method, path in (("GET", "/table2/"), ("GET", "/TABLE2"), ("POST", "/table2")):
                with self.subTest(method=method, path=path):
                    self.assertEqual(http_request(port, method, path, body=b"x" if method == "POST" else b"").raw,
                                     forbidden)
            with WebClient(port) as client:
                client.send(b"GET /table2 HTTP/2.0\r\n\r\n")
                self.assertEqual(client.read_reply().status_line, "HTTP/1.1 505 Server Error")

            feeder.close()
            consumer.close()
            self.assertEqual(orvane.stop(), 0)
            messages = orvane.messages()
            self.assertIn("INFO     GlobeS(%d:table2:XY1) stopped" % port, messages)
            self.assertEqual(messages[-1], "INFO     Closed successfully")


class GlobesOutputBytes(unittest.TestCase):
    def test_every_table_served_counts_its_body(self):
        port, in_port, web_port = free_port(), free_port(), free_port()
        with Orvane(*OPEN_FILTER, "--globes", "%d:t:S" % port, "--inServer", str(in_port),
                    "--web", str(web_port)) as orvane:
            orvane.wait_line("GlobeS(%d:t:S) started" % port)
            wait_listening(web_port)
            feeder = consume(orvane, "inServer(%d)" % in_port, in_port, read=False)
            feeder.send(b"".join(avr(f) for f in recorded_frames()))
            first = wait_for(lambda: http_request(port, "GET", "/t").body, what="a table with aircraft")
            second = http_request(port, "GET", "/t").body
            self.assertEqual(http_request(port, "GET", "/u").status, 403)
            # No other output: the tables' bodies are all the output bytes.
            self.assertEqual(stats_of(web_port, "counters")["counters"]["OUTPUT_BYTES"], len(first) + len(second))
            feeder.close()
            self.assertEqual(orvane.stop(), 0)


class GlobesPipelining(unittest.TestCase):
    def test_a_client_that_never_reads_its_pipelined_tables_holds_little(self):
        port, in_port = free_port(), free_port()
        with Orvane(*OPEN_FILTER, "--globes", "%d:t:S" % port, "--inServer", str(in_port)) as orvane:
            orvane.wait_line("GlobeS(%d:t:S) started" % port)
            feeder = consume(orvane, "inServer(%d)" % in_port, in_port, read=False)
            lines = []
            for i in range(400):
                icao = 0x400100 + i
                lines.append(synthetic_feed.identification(icao, "ORV%04d" % i))
                lines.append(synthetic_feed.position(icao, 51.0 + i * 0.001, 0.5, 3000 + 25 * i, 0))
            feeder.send(b"".join(b"*%s;\r\n" % line.encode() for line in lines))
            table = wait_for(lambda: (lambda body: body.count(b"\r\n") >= 400 and body)(
                http_request(port, "GET", "/t").body), what="a table of 400 aircraft")
            self.assertGreater(len(table), 40000)

            def settled():
                """The resident size once it has stayed within 1 MiB for 1.5 s."""
                samples, end = [], time.monotonic() + 60
                while time.monotonic() < end and (len(samples) < 10 or max(samples[-10:]) - min(samples[-10:]) >= 1024):
                    samples.append(rss_kib(orvane.proc.pid))
                    time.sleep(0.15)
                return samples[-1]

            request = b"GET /t HTTP/1.1\r\n\r\n"
            before = settled()
            stuck = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            stuck.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            stuck.connect(("127.0.0.1", port))
            stuck.sendall(request * 1000)
            grown = settled() - before
            # Every table made at once would be 1000 x the table.
            self.assertLess(grown, 10 * 1024, "grew by %d KiB" % grown)

            # A client that reads gets every table, in order.
            with WebClient(port, deadline=60) as client:
                client.send(request * 300 + b"GET /u HTTP/1.1\r\n\r\n")
                for n in range(300):
                    reply = client.read_reply()
                    self.assertEqual((n, reply.status, reply.body.count(b"\r\n")), (n, 200, 400))
                self.assertEqual(client.read_reply().status, 403)
            stuck.close()
            feeder.close()
            self.assertEqual(orvane.stop(), 0)


class GlobesPortClash(unittest.TestCase):
    def test_a_taken_table_port_is_logged_and_the_relay_runs_on(self):
        with socket.socket() as taken:
            taken.bind(("0.0.0.0", 0))
            taken.listen(1)
            port = taken.getsockname()[1]
            in_port, out_port = free_port(), free_port()
            with Orvane(*OPEN_FILTER, "--globes", "%d:t:S" % port, "--inServer", str(in_port),
                        "--outServer", "avr:%d" % out_port) as orvane:
                orvane.wait_line("ERROR    Error set listening_port")
                consumer = consume(orvane, "outServer(avr:%d)" % out_port, out_port)
                feeder = consume(orvane, "inServer(%d)" % in_port, in_port, read=False)
                frame = next(f for f in recorded_frames() if len(f) == 14 and f[0] >> 3 == 17 and residual(f) == 0)
                feeder.send(avr(frame))
                self.assertEqual(consumer.wait_bytes(len(avr(frame))), avr(frame))
                feeder.close()
                consumer.close()
                self.assertEqual(orvane.stop(), 0)
                messages = orvane.messages()
        self.assertNotIn("INFO     GlobeS(%d:t:S) started" % port, messages)
        self.assertIn("INFO     GlobeS(%d:t:S) stopped" % port, messages)

    def test_a_connector_on_the_table_port_ends_start_up(self):
        port = free_port()
        status, out, _ = run_to_end("--globes", "%d:t:S" % port, "--inServer", str(port))
        self.assertEqual(status, 1)
        lines = [line[25:] for line in out.splitlines()]
        self.assertIn("INFO     GlobeS(%d:t:S) started" % port, lines)
        self.assertEqual(lines[-1], "ERROR    Start-up failed: inServer(%d) bind: Address already in use" % port)


if __name__ == "__main__":
    unittest.main()
