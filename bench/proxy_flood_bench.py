#!/usr/bin/env python3
"""What a flood of "api" requests for made-up codes costs the program (run as
root: the stand-in service listens on 127.0.0.21 port 443).

Two phases, each against a loopback stand-in answering 4 MiB to every request,
with 8 clients asking one after another without pause, each for codes nobody
asked before:

- cache: "metar" requests answered with 4 MiB of text; the figure is the
  growth of the program's memory (resident set) over the phase, and its peak;
- output: "image" requests answered with a 4 MiB HTML page that is no JSON
  document; the figure is the bytes the program wrote to standard output.

    bench/proxy_flood_bench.py [--binary build/src/orvane] [--compare-to OLDER_BINARY]
                               [--cache-seconds 120] [--output-seconds 20]

With --compare-to, both builds run each phase in turn in the same run.
"""

import argparse
import http.client
import itertools
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../tests/e2e"))
import orvane_harness as h  # noqa: E402

SERVICE = "127.0.0.21"
ANSWER_BYTES = 4 * 1024 * 1024  # the client's limit of a body
CLIENTS = 8


def made_up_codes(alphabet, length):
    """Codes in order, never one twice."""
    for letters in itertools.product(alphabet, repeat=length):
        yield "".join(letters)


def ask(port, api, q):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    try:
        connection.request("POST", "/json", json.dumps({"req": "api", "data": {"api": api, "q": q}}))
        return json.loads(connection.getresponse().read()).get("status")
    except (OSError, http.client.HTTPException, ValueError):
        return None
    finally:
        connection.close()


def flood(binary, folder, api, alphabet, length, body, seconds, memory_limit_mb):
    """Runs one build under CLIENTS flooding clients; returns its figures. A
    build whose memory grows past the limit is stopped there: the machine is
    shared."""
    service = h.TlsStandin(folder, SERVICE, mode="ok", body=body)
    web = h.free_port()
    env = dict(os.environ, SSL_CERT_FILE=os.path.join(folder, "ca.pem"), ORVANE_INFO_HOST=SERVICE,
               ORVANE_METAR_HOST=SERVICE)
    stdout_path = os.path.join(folder, "stdout.txt")
    try:
        with open(stdout_path, "wb") as stdout:
            proc = subprocess.Popen([binary, "--web", str(web), "--log-level", "1"], cwd=folder, env=env,
                                    stdout=stdout, stderr=subprocess.DEVNULL)
        try:
            h.wait_listening(web)
            time.sleep(0.5)
            start_rss = h.rss_kib(proc.pid)
            codes = made_up_codes(alphabet, length)
            lock = threading.Lock()
            counts = {"OK": 0, "ERROR": 0, None: 0}
            begin = time.monotonic()
            end = [begin + seconds]

            def client():
                while time.monotonic() < end[0]:
                    with lock:
                        q = next(codes)
                    status = ask(web, api, q)
                    with lock:
                        counts[status] = counts.get(status, 0) + 1

            threads = [threading.Thread(target=client) for _ in range(CLIENTS)]
            for thread in threads:
                thread.start()
            largest = start_rss
            stopped_after = None
            while any(thread.is_alive() for thread in threads):
                largest = max(largest, h.rss_kib(proc.pid))
                if stopped_after is None and largest - start_rss > memory_limit_mb * 1024:
                    stopped_after = time.monotonic() - begin
                    end[0] = 0
                time.sleep(0.2)
            end_rss = h.rss_kib(proc.pid)
            peak = h.peak_rss_kib(proc.pid)
        finally:
            proc.terminate()
            proc.wait(30)
        return {
            "requests": sum(counts.values()),
            "ok": counts["OK"],
            "error": counts["ERROR"],
            "start_mb": start_rss / 1024,
            "growth_mb": (end_rss - start_rss) / 1024,
            "largest_growth_mb": (largest - start_rss) / 1024,
            "peak_mb": peak / 1024,
            "stdout_bytes": os.path.getsize(stdout_path),
            "asked": service.request_count(),
            "stopped_after": stopped_after,
        }
    finally:
        service.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=h.BINARY)
    parser.add_argument("--compare-to", help="an older build, run in the same run")
    parser.add_argument("--cache-seconds", type=float, default=120)
    parser.add_argument("--output-seconds", type=float, default=20)
    parser.add_argument("--memory-limit-mb", type=float, default=4000,
                        help="a build whose memory grows more is stopped there")
    args = parser.parse_args()
    builds = [("this", os.path.abspath(args.binary))]
    if args.compare_to:
        builds.insert(0, ("older", os.path.abspath(args.compare_to)))

    folder = tempfile.mkdtemp(prefix="orvane-flood-bench-")
    h.make_authority(folder)
    metar = (b"2026/12/13 09:00\n" + b"EGLL 130900Z 24010KT 9999 FEW030 11/06 Q1012 NOSIG\n" * 80000)[:ANSWER_BYTES]
    page = b"<html><body><h1>Service unavailable</h1>" + b"<p>try later</p>" * 300000
    page = page[:ANSWER_BYTES - len(b"</body></html>")] + b"</body></html>"
    upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    try:
        for name, binary in builds:
            got = flood(binary, folder, "metar", upper, 4, metar, args.cache_seconds, args.memory_limit_mb)
            if got["stopped_after"] is not None:
                print("cache  %-5s stopped after %.1f s: memory grew past %+.0f MB"
                      % (name, got["stopped_after"], args.memory_limit_mb))
            print("cache  %-5s %3.0f s: %5d requests (%d OK, %d ERROR), %d reached the service; memory %.0f MB at "
                  "start, %+.0f MB at the end, %+.0f MB at most (sampled every 0.2 s), peak %.0f MB"
                  % (name, args.cache_seconds, got["requests"], got["ok"], got["error"], got["asked"],
                     got["start_mb"], got["growth_mb"], got["largest_growth_mb"], got["peak_mb"]), flush=True)
        for name, binary in builds:
            got = flood(binary, folder, "image", "0123456789ABCDEF", 6, page, args.output_seconds,
                        args.memory_limit_mb)
            print("output %-5s %3.0f s: %5d requests (%d OK, %d ERROR), %d reached the service; standard output "
                  "%d bytes (%.1f per request)"
                  % (name, args.output_seconds, got["requests"], got["ok"], got["error"], got["asked"],
                     got["stdout_bytes"], got["stdout_bytes"] / max(got["requests"], 1)), flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
