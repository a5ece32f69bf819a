"""Recorded SBS "MSG" lines fed to an input server: every line leaves a "msg" output as it came,
and the frames made from the lines leave a "beast" output and decode back to their values."""

import math
import os
import time
import unittest

from orvane_harness import OPEN_FILTER, TEST_DATA, Consumer, Orvane, free_port, wait_for

RECORDING = os.path.join(TEST_DATA, "race-sfbay-2022-04-10-first500.sbs")
# A line of an address that the recording does not hold, sent until both outputs carry it.
PROBE = b"MSG,8,1,1,FFFFFE,1,2022/04/10,12:52:21.753,2022/04/10,12:52:21.795,,,,,,,,,,,,0"


def beast_frames(data):
    """The Mode S frames of a Beast stream, unescaped, in order."""
    frames = []
    lengths = {ord("2"): 7, ord("3"): 14}
    i = 0
    while i + 1 < len(data):
        if data[i] != 0x1A or data[i + 1] not in lengths:
            raise AssertionError("no Beast frame at byte %d" % i)
        want = 7 + lengths[data[i + 1]]
        body = bytearray()
        i += 2
        while len(body) < want:
            if i >= len(data):
                return frames  # the rest is still on its way
            body.append(data[i])
            i += 2 if data[i] == 0x1A else 1
        frames.append(bytes(body[7:]))
    return frames


def parity(data):
    """Mode S parity (generator 0x1FFF409) of the bytes."""
    crc = 0
    for byte in data:
        crc ^= byte << 16
        for _ in range(8):
            crc = (crc << 1) ^ 0x1FFF409 if crc & 0x800000 else crc << 1
    return crc & 0xFFFFFF


def address(frame):
    """The address in clear (all-call replies and squitters) or overlaid on the parity."""
    if frame[0] >> 3 in (11, 17, 18):
        assert parity(frame[:-3]) == int.from_bytes(frame[-3:], "big")
        return frame[1] << 16 | frame[2] << 8 | frame[3]
    return parity(frame[:-3]) ^ int.from_bytes(frame[-3:], "big")


CALLSIGN_CHARACTERS = "@ABCDEFGHIJKLMNOPQRSTUVWXYZ                     0123456789      "


def callsign(frame):
    bits = int.from_bytes(frame[5:11], "big")
    return "".join(CALLSIGN_CHARACTERS[(bits >> (42 - 6 * k)) & 63] for k in range(8)).strip()


def zones(latitude):
    if abs(latitude) >= 87:
        return 1
    if latitude == 0:
        return 59
    x = 1 - (1 - math.cos(math.pi / 30)) / math.cos(math.radians(latitude)) ** 2
    return int(math.floor(2 * math.pi / math.acos(x)))


def airborne_position(even, odd):
    """Global decoding of an even and an odd airborne position, the odd one last."""
    def raw(frame):
        me = int.from_bytes(frame[4:11], "big")
        return (me >> 17) & 0x1FFFF, me & 0x1FFFF
    lat0, lon0 = raw(even)
    lat1, lon1 = raw(odd)
    scale = 131072.0
    j = math.floor((59 * lat0 - 60 * lat1) / scale + 0.5)
    rlat0 = 6.0 * (j % 60 + lat0 / scale)
    rlat1 = 360.0 / 59 * (j % 59 + lat1 / scale)
    rlat0 -= 360 if rlat0 >= 270 else 0
    rlat1 -= 360 if rlat1 >= 270 else 0
    assert zones(rlat0) == zones(rlat1)
    nl = zones(rlat1)
    ni = max(nl - 1, 1)
    m = math.floor(((nl - 1) * lon0 - nl * lon1) / scale + 0.5)
    lon = 360.0 / ni * (m % ni + lon1 / scale)
    return rlat1, lon - 360 if lon >= 180 else lon


class SbsRelay(unittest.TestCase):
    def test_recorded_lines_pass_unchanged_and_their_frames_decode_back(self):
        with open(RECORDING, "rb") as f:
            lines = f.read().splitlines()
        self.assertEqual(len(lines), 500)
        ports = {name: free_port() for name in ("in", "msg", "beast")}
        with Orvane(*OPEN_FILTER, "--inServer", str(ports["in"]), "--outServer", "msg:%d" % ports["msg"],
                    "--outServer", "beast:%d" % ports["beast"]) as orvane:
            msg = Consumer.once_listening(ports["msg"])
            beast = Consumer.once_listening(ports["beast"])
            sender = Consumer.once_listening(ports["in"], read=False)

            # Both outputs carry what comes in once they show a probe.
            def probed():
                sender.send(PROBE + b"\n")
                time.sleep(0.05)
                return PROBE in msg.data() and len(beast.data()) > 0
            wait_for(probed, what="both outputs")

            sender.send(b"".join(line + b"\n" for line in lines))
            expected_text = b"".join(line + b"\r\n" for line in lines)
            wait_for(lambda: msg.data().endswith(expected_text), what="every line on the msg output")
            text = msg.data()
            probes = text[: len(text) - len(expected_text)]
            self.assertEqual(probes, (PROBE + b"\r\n") * (len(probes) // (len(PROBE) + 2)))

            # One frame for each line of types 1, 4, 5, 6 and 8, two for a position; the
            # recording's type-7 lines lack the on-ground flag their frame needs.
            per_type = {b"1": 1, b"3": 2, b"4": 1, b"5": 1, b"6": 1, b"7": 0, b"8": 1}
            wanted = sum(per_type[line.split(b",")[1]] for line in lines)

            def recorded_frames():
                frames = [f for f in beast_frames(beast.data()) if address(f) != 0xFFFFFE]
                return frames if len(frames) >= wanted else None
            frames = wait_for(recorded_frames, what="every frame on the beast output")
            self.assertEqual(len(frames), wanted)

            sender.close()
            msg.close()
            beast.close()
            self.assertEqual(orvane.stop(), 0)

        positions = callsigns = 0
        for line in lines:
            fields = line.decode().split(",")
            count = per_type[fields[1].encode()]
            mine, frames = frames[:count], frames[count:]
            for frame in mine:
                self.assertEqual(address(frame), int(fields[4], 16), line)
            if fields[1] == "1":
                self.assertEqual(callsign(mine[0]), fields[10].strip(), line)
                callsigns += 1
            elif fields[1] == "3":
                latitude, longitude = airborne_position(mine[0], mine[1])
                self.assertAlmostEqual(latitude, float(fields[14]), delta=1e-4, msg=line)
                self.assertAlmostEqual(longitude, float(fields[15]), delta=1e-4, msg=line)
                positions += 1
        self.assertEqual((positions, callsigns), (92, 7))


if __name__ == "__main__":
    unittest.main()
