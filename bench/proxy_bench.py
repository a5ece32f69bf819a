#!/usr/bin/env python3
"""The "api" command end to end against a loopback stand-in service (run as
root: the stand-in listens on 127.0.0.21 port 443).

Fires N concurrent "image" requests at a stand-in that answers each after
200 ms, and prints how long they took, how many were answered by the service
and how many were turned away at the cap, and the most connections the
stand-in saw at once; then times cache hits over HTTP, one after another.

    bench/proxy_bench.py [--binary build/src/orvane] [--requests 100] [--hits 2000]
"""

import argparse
import http.client
import json
import os
import shutil
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../tests/e2e"))
import orvane_harness as h  # noqa: E402

SERVICE = "127.0.0.21"


def ask(port, q):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    connection.request("POST", "/json", json.dumps({"req": "api", "data": {"api": "image", "q": q}}))
    reply = json.loads(connection.getresponse().read())
    connection.close()
    return reply


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=h.BINARY)
    parser.add_argument("--requests", type=int, default=100)
    parser.add_argument("--hits", type=int, default=2000)
    args = parser.parse_args()
    h.BINARY = os.path.abspath(args.binary)

    folder = tempfile.mkdtemp(prefix="orvane-proxy-bench-")
    h.make_authority(folder)
    service = h.TlsStandin(folder, SERVICE, mode="slow", body=b'{"photo":"x.jpg"}')
    web = h.free_port()
    env = dict(os.environ, SSL_CERT_FILE=os.path.join(folder, "ca.pem"), ORVANE_INFO_HOST=SERVICE)
    try:
        with h.Orvane("--web", str(web), "--log-level", "1", cwd=folder, env=env) as orvane:
            h.wait_listening(web)
            replies = []
            lock = threading.Lock()

            def one(n):
                reply = ask(web, "%06X" % n)
                with lock:
                    replies.append(reply)

            threads = [threading.Thread(target=one, args=(n,)) for n in range(args.requests)]
            begin = time.monotonic()
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            took = time.monotonic() - begin
            answered = sum(r.get("status") == "OK" for r in replies)
            busy = sum(r.get("message") == "Too many outside requests" for r in replies)
            print("%d concurrent requests: %.3f s, %d answered by the service, %d turned away, "
                  "%d other, most at the service at once: %d"
                  % (args.requests, took, answered, busy, len(replies) - answered - busy, service.most_active))

            service.mode = "ok"
            ask(web, "CAC4E0")
            # An asynchronous reply ends its connection: each hit connects anew.
            before = service.request_count()
            times = []
            for _ in range(args.hits):
                start = time.perf_counter()
                ask(web, "CAC4E0")
                times.append(time.perf_counter() - start)
            times.sort()
            print("cache hits over HTTP, one at a time, each on a new connection: median %.3f ms, "
                  "99th percentile %.3f ms, "
                  "%d reached the service" % (statistics.median(times) * 1e3, times[int(len(times) * 0.99)] * 1e3,
                                              service.request_count() - before))
            orvane.stop()
    finally:
        service.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
