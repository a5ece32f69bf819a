#!/usr/bin/env python3
"""Replays a recording of Mode S frames to an Orvane input, in a loop.

The recording holds one frame per line, as bare hex or as an AVR line
("*8D...;" with or without receiver fields after it). Each frame is sent as an
AVR line to a TCP input server; the tool reconnects when the connection drops,
so it can be started before Orvane.

    tools/replay.py --port 30004 tests/data/modes-go-example1.txt
"""

import argparse
import socket
import sys
import time


def read_frames(path):
    frames = []
    with open(path) as f:
        for line in f:
            text = line.strip()
            if text.startswith(("*", "@", ":")):
                text = text[1:].split(";", 1)[0]
            if text and len(text) in (4, 14, 28) and all(c in "0123456789abcdefABCDEF" for c in text):
                frames.append(("*" + text.upper() + ";\r\n").encode())
    return frames


def replay(host, port, frames, rate, loops):
    interval = 1.0 / rate
    sent_loops = 0
    while loops == 0 or sent_loops < loops:
        try:
            with socket.create_connection((host, port), timeout=5) as sock:
                print(f"replay: connected to {host}:{port}", file=sys.stderr)
                while loops == 0 or sent_loops < loops:
                    for frame in frames:
                        sock.sendall(frame)
                        time.sleep(interval)
                    sent_loops += 1
        except OSError as error:
            print(f"replay: {host}:{port}: {error}; retrying in 2 s", file=sys.stderr)
            time.sleep(2)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("recording")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=30004)
    parser.add_argument("--rate", type=float, default=100.0, help="frames per second (default 100)")
    parser.add_argument("--loops", type=int, default=0, help="times through the recording; 0 = for ever")
    args = parser.parse_args()
    frames = read_frames(args.recording)
    if not frames:
        sys.exit(f"replay: no frames in {args.recording}")
    try:
        replay(args.host, args.port, frames, args.rate, args.loops)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
