#!/usr/bin/env python3
"""A stand-in for Orvane's web side while developing the page: serves webapp/ (and the bundled libraries) and
answers POST /json with replies shaped as the program's, from a few synthetic aircraft circling a receiver.

    tests/browser/standin_server.py --port 8088 --gen build/webapp-gen [--aircraft 40]
"""

import argparse
import json
import math
import os
import random
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "webapp")
RECEIVER = (51.47, -0.45)
# The program's own short type table: everything else (flags, fonts, the icon) goes out as text/plain.
MIME = {"html": "text/html", "png": "image/png", "jpg": "image/jpeg", "jpeg": "image/jpeg", "gif": "image/gif",
        "css": "text/css", "js": "application/x-javascript"}


class World:
    def __init__(self, count):
        self.lock = threading.Lock()
        self.start = int(time.time())
        self.epoch = 1
        self.log = [[i, 4, "2026-12-12 10:00:%02d.000  INFO     line %d" % (i % 60, i)] for i in range(1, 30)]
        rnd = random.Random(7)
        self.aircraft = []
        for i in range(count):
            icao = "%06X" % (0x400000 + rnd.randrange(0x3FFFF)) if i % 3 else "%06X" % (0x3C0000 + i * 77)
            self.aircraft.append({
                "icao": icao, "cs": ["BAW%d" % (100 + i), "DLH%dA" % i, "%04d" % (1200 + i)][i % 3],
                "r": 20 + rnd.random() * 180, "a0": rnd.random() * 360, "w": (rnd.random() - 0.5) * 0.8,
                "alt": 3000 + rnd.randrange(35000), "spd": 200 + rnd.randrange(300), "mlat": i % 7 == 0,
                "sq": "%04o" % rnd.randrange(4096), "track": [],
            })

    def tick(self):
        with self.lock:
            self.epoch += 1
            now = time.time()
            for ac in self.aircraft:
                angle = ac["a0"] + ac["w"] * (now - self.start)
                lat = RECEIVER[0] + ac["r"] / 60.0 * math.cos(math.radians(angle))
                lon = RECEIVER[1] + ac["r"] / 60.0 * math.sin(math.radians(angle)) / math.cos(math.radians(lat))
                ac["lat"], ac["lon"] = lat, lon
                ac["trk"] = (angle + (90 if ac["w"] > 0 else -90)) % 360
                if not ac["track"] or abs(ac["track"][-1][0] - lat) + abs(ac["track"][-1][1] - lon) > 0.05:
                    ac["track"].append((lat, lon, ac["alt"], self.epoch))

    def record(self, ac, with_track, since):
        country = "Germany" if ac["icao"].startswith("3C") else "United Kingdom"
        obj = {"SQ": ac["sq"], "A": str(ac["alt"]), "S": str(ac["spd"]), "V": "-640", "T": "%.1f" % ac["trk"],
               "D": "%.1f" % ac["r"], "G": "false", "LA": "%.5f" % ac["lat"], "LO": "%.5f" % ac["lon"], "SID": "RX1",
               "C": str(int(time.time() - self.start) * 3), "AB": "false" if ac["mlat"] else "true", "L": "120",
               "F": str(self.start), "Z": str(int(time.time())), "CS": ac["cs"], "FR": "EGLL-KJFK",
               "RG": "G-ABCD", "TY": "A320 214", "MF": "Airbus", "CAT": "3", "QNH": "1013", "MCP": "36000"}
        if with_track:
            obj["TRACK"] = [["%.5f" % p[0], "%.5f" % p[1], str(p[2])] for p in ac["track"] if p[3] >= since]
        obj.update({"Y": "false", "I": ac["icao"], "MLAT": "true" if ac["mlat"] else "false", "TAM": "1.5",
                    "CFL": "/img/flags/%s.bmp" % country.replace(" ", "_"), "MC": country})
        return obj

    def stats(self, kind, data):
        with self.lock:
            if kind == "ver":
                return {"version": "v.20210103"}
            if kind == "counters":
                up = int(time.time() - self.start)
                return {"counters": {"TOTAL_MSG": str(up * 800), "ADSB_MSG": str(up * 500), "MODES_MSG": str(up * 250),
                                     "MLAT_MSG": str(up * 50), "OUTPUT_POSITIONS": str(up * 90),
                                     "FLIGHTS_MODES": "3", "FLIGHTS_ADSB": str(len(self.aircraft)), "FLIGHTS_MLAT": "2",
                                     "STARTUP_TIME": str(self.start), "RECEIVER_LAT": str(RECEIVER[0]),
                                     "RECEIVER_LON": str(RECEIVER[1]), "REFPOINT_LAT": "51.5", "REFPOINT_LON": "-0.12",
                                     "REFPOINT_LABEL": "London",
                                     "UTC_OFFSET": str(time.localtime().tm_gmtoff)},
                        "additionalPoints": [{"label": "Mast", "lattitude": "51.2", "longtitude": "-1.0"}]}
            if kind in ("flights", "tracks"):
                client = int(data.get("id", 0)) if kind == "flights" else 0
                icao = str(data.get("icao", ""))
                flights = []
                for ac in self.aircraft:
                    selected = kind == "tracks" or ac["icao"] == icao
                    flights.append(self.record(ac, selected, int(data.get("tid", 0)) if kind == "flights" else 0))
                out = {"M": "false", "epoch": str(self.epoch), "flights": flights if client < self.epoch else ""}
                if kind == "flights":
                    out["s"] = str(self.start)
                return out
            if kind == "track":
                ac = next((a for a in self.aircraft if a["icao"] == str(data.get("icao"))), None)
                if not ac:
                    return {"M": "false"}
                base = self.start * 1000
                alt = [[str(base + i * 20000), str(min(ac["alt"], i * 900))] for i in range(60)]
                spd = [[str(base + i * 20000), str(min(ac["spd"], 40 + i * 12))] for i in range(60)]
                return {"M": "false", "altPoints": alt, "speedPoints": spd,
                        "takeOff": {"timestamp": str(base + 200000), "speed": "135"}, "epoch": str(self.epoch)}
            if kind == "polarDistances":
                ring = []
                for d in range(360):
                    r = 150 + 60 * math.sin(math.radians(d * 3))
                    lat = RECEIVER[0] + r / 60 * math.cos(math.radians(d))
                    lon = RECEIVER[1] + r / 60 * math.sin(math.radians(d)) / math.cos(math.radians(lat))
                    ring.append(["%f" % lat, "%f" % lon] if d % 17 else "")
                return {"polarDistances": ring}
            if kind == "chart":
                day = int(time.time()) // 86400 * 86400
                return {"M": "false",
                        "distances": {str(k): str(int(1000 * math.exp(-k / 60.0))) for k in range(0, 250, 2)},
                        "hours": {"msgs": {str(h): str(5000 + 3000 * int(6 < h < 22)) for h in range(24)},
                                  "positions": {str(h): str(800 + 900 * int(6 < h < 22)) for h in range(24)}},
                        "polar": {"msgs": {str(b): {str(s): str(max(0, 400 - b * 60 + s * 3)) for s in range(36)} for b in range(6)},
                                  "distance": {str(s): "%.1f" % (120 + 70 * math.sin(math.radians(s * 25))) for s in range(36)}},
                        "hourly": {"stats": [{"x": str(h), "y": str(d), "value": str((h * 37 + d * 11) % 90 * 10),
                                              "aircrafts": str((h + d) % 30)} for d in range(7) for h in range(24)]},
                        "month": {"msgs": [{"ts": str(day - (10 - i) * 86400), "adsb": str(9000 + i * 100), "modes": "4000",
                                            "mlat": "700"} for i in range(30)],
                                  "aircrafts": [{"ts": str(day - (10 - i) * 86400), "adsb": str(300 + i), "modes": "80",
                                                 "mlat": "20"} for i in range(30)]}}
            if kind == "df":
                return {"df": {str(i): str([0, 0, 0, 0, 9000, 8000, 0, 0, 0, 0, 0, 12000, 0, 0, 0, 0, 300, 40000, 2000,
                                            0, 2500, 3000, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0][i]) for i in range(32)},
                        "adsb": {str(i): str(1000 * (i in (4, 11, 19)) + 50 * (i in (29, 31))) for i in range(32)}}
            if kind == "log":
                index = int(data.get("index", 0))
                return [row for row in self.log if row[0] > index] or ""
        raise KeyError(kind)

    def api(self, data):
        kind, q = data.get("api"), data.get("q")
        if kind == "metar":
            return "2026/12/12 16:50\\n%s 121650Z 24012KT 9999 FEW030 08/03 Q1018 NOSIG\\n" % q
        if kind == "taf":
            return ("<html><body><table><tr><td>TAF</td><td>%s 121700Z 1218/1324 24012KT 9999 SCT030</td></tr>"
                    "<tr><td>Forecast period</td><td>BECMG 1302/1305 20008KT</td></tr></table></body></html>" % q)
        if kind == "notam":
            offset = int(data.get("offset", "0"))
            items = [{"notamNumber": "A%04d/26" % (offset + i), "facilityDesignator": q,
                      "icaoMessage": "RWY 09L/27R CLSD DUE WIP", "startDate": "12/12/2026 0600",
                      "endDate": "12/20/2026 1800"} for i in range(min(5, 12 - offset))]
            return json.dumps({"totalNotamCount": 12, "notamList": items, "endRecordCount": offset + len(items)})
        if kind == "airport":
            return {"name": "London Heathrow", "city": "London", "country": "GB", "elevation": "83"}
        if kind == "image":
            return {"status": "200", "data": [{"image": "/img/aircraft.jpg"}]}
        raise KeyError(kind)


class Handler(BaseHTTPRequestHandler):
    world = None
    gen = None

    def log_message(self, *args):
        pass

    def send(self, code, body, ctype):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split("?")[0].lstrip("/") or "index.html"
        for root in (ROOT, self.gen):
            full = os.path.realpath(os.path.join(root, path))
            if full.startswith(os.path.realpath(root)) and os.path.isfile(full):
                with open(full, "rb") as f:
                    ctype = MIME.get(full.rsplit(".", 1)[-1], "text/plain")
                    return self.send(200, f.read(), ctype)
        self.send(404, b"Not Found", "text/plain")

    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers.get("Content-Length", 0))) or b"{}")
        req, data = body.get("req"), body.get("data", {})
        try:
            if req == "googleKey":
                reply = {"status": "ERROR", "message": "No Google Maps API key provided"}
            elif req == "getStats":
                reply = {"stats": self.world.stats(data.get("statsType"), data), "status": "OK"}
            elif req == "api":
                reply = {"data": self.world.api(data), "status": "OK"}
            else:
                reply = {"status": "ERROR", "message": "Unknown command"}
        except (KeyError, ValueError):
            reply = {"message": "Can't get stats", "status": "ERROR"}
        self.send(200, (json.dumps(reply, separators=(",", ":")) + "\n").encode(), "application/json")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=8088)
    parser.add_argument("--gen", required=True)
    parser.add_argument("--aircraft", type=int, default=40)
    args = parser.parse_args()
    Handler.world = World(args.aircraft)
    Handler.gen = args.gen
    Handler.world.tick()

    def ticker():
        while True:
            time.sleep(1)
            Handler.world.tick()

    threading.Thread(target=ticker, daemon=True).start()
    ThreadingHTTPServer(("127.0.0.1", args.port), Handler).serve_forever()


if __name__ == "__main__":
    main()
