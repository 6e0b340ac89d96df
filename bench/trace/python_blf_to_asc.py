"""Baseline for the BLF benchmark: python-can's BLFReader into its ASCWriter.
Usage: python_blf_to_asc.py <in.blf> <out.asc>. Run with /usr/bin/python3."""
import sys

import can

writer = can.ASCWriter(sys.argv[2])
for msg in can.BLFReader(sys.argv[1]):
    writer.on_message_received(msg)
writer.stop()
