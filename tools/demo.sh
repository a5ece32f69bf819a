#!/bin/sh
# Starts Orvane on the usual ports and feeds it a real recording in a loop.
# Stop both with Ctrl-C.
set -e
binary=${1:-build/src/orvane}
here=$(dirname "$0")

"$here/replay.py" --port 30004 "$here/../tests/data/modes-go-example1.txt" &
replay=$!
trap 'kill $replay 2>/dev/null' EXIT INT TERM

cat <<TEXT
Orvane demo: a recording is replayed into the input server on port 30004.
The web page: http://127.0.0.1:8080/
Watch the outputs in another terminal, for example:
  nc 127.0.0.1 30002    AVR lines
  nc 127.0.0.1 30003    SBS "MSG" lines
  nc 127.0.0.1 30005    Beast binary (pipe through xxd)
Stop with Ctrl-C.
TEXT

"$binary" --inServer 30004 \
    --outServer avr:30002 --outServer msg:30003 --outServer beast:30005 --outServer sbs10001:10001 \
    --web 8080 --location 34.8:31.8 || true
