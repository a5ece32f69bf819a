#!/bin/sh
# Starts Orvane on the usual ports and feeds it a real recording in a loop.
# Stop both with Ctrl-C. The demo ends with Orvane's exit status: 0 after a
# stop by Ctrl-C or SIGTERM, not 0 when it could not start.
binary=${1:-build/src/orvane}
here=$(dirname "$0")
web=8080

# Orvane's log, also written to a file: the page is announced only once the
# log shows that the web server started.
work=$(mktemp -d)
log=$work/orvane.log
: >"$log"

# Started in the background, these ignore the terminal's Ctrl-C; the replay is
# ended with the demo, and Orvane, which catches the signals itself, stops on
# Ctrl-C as in a terminal of its own.
"$here/replay.py" --port 30004 "$here/../tests/data/modes-go-example1.txt" &
replay=$!
"$binary" --inServer 30004 \
    --outServer avr:30002 --outServer msg:30003 --outServer beast:30005 --outServer sbs10001:10001 \
    --web $web --location 34.8:31.8 --log-file "$log" &
orvane=$!
trap 'kill $replay 2>/dev/null; rm -rf "$work"' EXIT
# Ctrl-C reaches Orvane from the terminal: a second signal would hurry its stop.
trap 'interrupted=yes' INT
# So does a SIGTERM sent to the whole group; one sent to the demo alone is
# passed on when Orvane has not ended within a second.
pass_term() {
    interrupted=yes
    for tenth in 1 2 3 4 5 6 7 8 9 10; do
        kill -0 $orvane 2>/dev/null || return
        sleep 0.1
    done
    kill -TERM $orvane 2>/dev/null
}
trap pass_term TERM

# Start-up ends with the input server, after the web server; a start that
# fails ends the program, with its reason on the console.
started=
while kill -0 $orvane 2>/dev/null; do
    if grep -q "inServer(30004) started" "$log"; then
        started=yes
        break
    fi
    sleep 0.1
done

if [ -n "$started" ]; then
    echo "Orvane demo: a recording is replayed into the input server on port 30004."
    if grep -q "Unable to start HTTP server" "$log"; then
        echo "The web page did not start: Orvane could not open port $web (see its error above)."
        echo "The relay runs on without it."
    else
        echo "The web page: http://127.0.0.1:$web/"
    fi
    cat <<TEXT
Watch the outputs in another terminal, for example:
  nc 127.0.0.1 30002    AVR lines
  nc 127.0.0.1 30003    SBS "MSG" lines
  nc 127.0.0.1 30005    Beast binary (pipe through xxd)
Stop with Ctrl-C.
TEXT
fi

# A signal to the demo ends the wait, not Orvane: wait again until it ends.
# (127: no such process, once a wait that a signal cut short had its status.)
status=127
interrupted=yes
while [ -n "$interrupted" ]; do
    interrupted=
    wait $orvane
    last=$?
    [ $last -eq 127 ] || status=$last
done
exit $status
