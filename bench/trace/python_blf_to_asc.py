"""Baseline for the BLF benchmark: python-can's BLFReader into its ASCWriter.
Usage: python_blf_to_asc.py <in.blf> <out.asc> [times file]. Run with
/usr/bin/python3. With a times file, the wall and CPU seconds of the
conversion alone (after the imports) are written to it."""
import sys
import time

import can

start_wall, start_cpu = time.perf_counter(), time.process_time()
writer = can.ASCWriter(sys.argv[2])
for msg in can.BLFReader(sys.argv[1]):
    writer.on_message_received(msg)
writer.stop()
if len(sys.argv) > 3:
    with open(sys.argv[3], "w") as times:
        times.write(f"{time.perf_counter() - start_wall} {time.process_time() - start_cpu}\n")
