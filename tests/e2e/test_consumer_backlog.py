"""Many consumers that stop reading: the bytes waiting for them all together
are bounded, and the consumer that reads gets everything meanwhile."""

import unittest

from orvane_harness import OPEN_FILTER, Orvane, consume, free_port, rss_kib
from test_relay_load import MemorySampler, beast_block

MIB = 1024 * 1024


class ConsumerBacklog(unittest.TestCase):
    def test_two_hundred_stalled_consumers_share_one_bound(self):
        block, _ = beast_block(20000)
        repeats = 16  # about 6 MB of Beast: each stalled consumer would keep its own 4 MiB
        in_port, out_port = free_port(), free_port()
        with Orvane(*OPEN_FILTER, "--inServer", str(in_port), "--outServer", "beast:%d" % out_port) as orvane:
            listener = "outServer(beast:%d)" % out_port
            stalled = [consume(orvane, listener, out_port, receive_buffer=4096, read=False) for _ in range(200)]
            live = consume(orvane, listener, out_port)
            feeder = consume(orvane, "inServer(%d)" % in_port, in_port, read=False)
            before = rss_kib(orvane.proc.pid)
            sampler = MemorySampler(orvane.proc.pid)
            for i in range(repeats):
                feeder.send(block)
                live.wait_bytes(len(block) * (i - 1), deadline=30)
            self.assertTrue(live.wait_bytes(len(block) * repeats, deadline=30) == block * repeats)
            peak = sampler.stop()
            # 200 times 4 MiB would be 800 MiB; the shared bound is 256 MiB, plus
            # the spare room of the queues' buffers.
            self.assertLess(peak - before, 400 * 1024, "grew from %d KiB to %d KiB" % (before, peak))
            ended = [m for m in orvane.messages() if m.endswith(" disconnected")]
            self.assertNotIn("INFO     %s 127.0.0.1:%d disconnected" % (listener, live.local_port), ended)
            self.assertGreater(len(ended), 100)  # stalled ones, ended at the shared bound
            self.assertEqual(orvane.stop(), 0)
            for peer in stalled + [live, feeder]:
                peer.close()


if __name__ == "__main__":
    unittest.main()
