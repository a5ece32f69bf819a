import fcntl
import os
import pty
import struct
import tempfile
import termios
import unittest

from orvane_harness import Orvane, UdpReceiver, avr, beast, logged_at, run_to_end, wait_for

INIT_TEXT = b"#43-00\r\n#43-02\r\n"
FRAMES = [bytes.fromhex(f) for f in ("8D4840D6202CC371C32CE0576098", "8D4070E50053C0000000004F7C40")]
# struct termios2 and the ioctls that read a terminal's speed and its
# exclusive mark, as on x86-64 and arm64 Linux.
TCGETS2 = 0x802C542A
TIOCGEXCL = 0x80045440


def speed(fd):
    return struct.unpack_from("I", fcntl.ioctl(fd, TCGETS2, bytes(44)), 40)[0]


def exclusive(fd):
    return struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, bytes(4)))[0] != 0


class Receiver:
    """A pseudo-terminal: orvane opens its device side as the serial port, the
    test plays the receiver on the other side."""

    def __init__(self):
        self.master, self.device_fd = pty.openpty()
        self.device = os.ttyname(self.device_fd)
        os.set_blocking(self.master, False)
        self.received = b""

    def read(self, count):
        def enough():
            try:
                self.received += os.read(self.master, 1024)
            except BlockingIOError:
                pass
            return len(self.received) >= count
        wait_for(enough, what="%d bytes from the serial port" % count)
        return self.received

    def write(self, data):
        os.write(self.master, data)

    def close(self):
        for fd in (self.master, self.device_fd):
            try:
                os.close(fd)
            except OSError:
                pass


class SerialInput(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        # A device name that can be pointed at one pseudo-terminal after another.
        self.link = os.path.join(tmp.name, "ttyRX")
        self.output = UdpReceiver()
        self.addCleanup(self.output.close)

    def receiver(self):
        r = Receiver()
        self.addCleanup(r.close)
        next_link = self.link + ".next"
        os.symlink(r.device, next_link)
        os.replace(next_link, self.link)
        return r

    def test_relays_frames_and_reopens_ten_seconds_after_the_receiver_went(self):
        first = self.receiver()
        name = "inSerial(%s:250000)" % self.link
        with Orvane("--valid-adsb", "1:1", "--inSerial", self.link + ":250000:hardware",
                    "--outConnectUdp", "avr:127.0.0.1:%d" % self.output.port) as orvane:
            orvane.wait_line(name + " connected")
            self.assertEqual(first.read(len(INIT_TEXT)), INIT_TEXT)
            # Settings as the device sees them; a speed without a name included.
            self.assertEqual(speed(first.device_fd), 250000)
            self.assertTrue(termios.tcgetattr(first.device_fd)[2] & termios.CRTSCTS)
            self.assertTrue(exclusive(first.device_fd))
            orvane.wait_line("start sending")
            first.write(avr(FRAMES[0]))
            first.write(beast(FRAMES[1]))
            self.assertEqual(self.output.wait_for(2), [avr(FRAMES[0]), avr(FRAMES[1])])

            first.close()
            went = orvane.wait_line(name + " disconnected")
            orvane.wait_line(name + " Reconnect in 10 seconds")
            second = self.receiver()
            back = wait_for(lambda: [l for l in orvane.output() if l.endswith(name + " connected")][1:],
                            deadline=15, what="the reopen")[0]
            waited = (logged_at(back) - logged_at(went)).total_seconds()
            self.assertGreaterEqual(waited, 9.95)
            # One wait, not a second one after a failed open.
            lines = orvane.output()
            waits = [l for l in lines[lines.index(went):lines.index(back)] if l.endswith(name + " Reconnect in 10 seconds")]
            self.assertEqual(len(waits), 1, waits)
            # Every open starts with the init text and a stream detected afresh.
            self.assertEqual(second.read(len(INIT_TEXT)), INIT_TEXT)
            second.write(beast(FRAMES[0]))
            self.assertEqual(self.output.wait_for(3)[2], avr(FRAMES[0]))
            self.assertEqual(orvane.stop(), 0)
            self.assertEqual(orvane.messages().count("INFO     " + name + " BEAST data stream detected"), 2)

    def test_device_that_does_not_exist_is_tried_again(self):
        name = "inSerial(/nonexistent/ttyRX:115200)"
        with Orvane("--inSerial", "/nonexistent/ttyRX") as orvane:
            orvane.wait_line(name + " Reconnect in 10 seconds")
            self.assertEqual(orvane.stop(), 0)
            messages = orvane.messages()
            self.assertIn("ERROR    " + name + " error open No such file or directory", messages)
            self.assertNotIn("INFO     " + name + " connected", messages)
            self.assertIn("INFO     Closed successfully", messages)

    def test_bad_rate_is_refused_on_the_command_line(self):
        for rate in ("0", "fast", "-1"):
            with self.subTest(rate=rate):
                status, out, _ = run_to_end("--inSerial", "/dev/ttyS0:" + rate)
                self.assertEqual(status, 1)
                self.assertTrue(out.rstrip("\n").endswith("ERROR    Incorrect inSerial buadRate " + rate), out)


if __name__ == "__main__":
    unittest.main()
