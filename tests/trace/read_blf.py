"""Prints the frames python-can's BLF reader finds in a file, one per line:
time from the file's start, id, extended, remote, dlc, data (hex), channel,
rx, fd, brs, esi, error, tab-separated. Run with the system interpreter."""
import sys

import can

reader = can.BLFReader(sys.argv[1])
start = reader.start_timestamp
for msg in reader:
    fields = [
        "%.6f" % (msg.timestamp - start),
        "%x" % msg.arbitration_id,
        str(int(msg.is_extended_id)),
        str(int(msg.is_remote_frame)),
        str(msg.dlc),
        bytes(msg.data).hex(),
        str(msg.channel if msg.channel is not None else -1),
        str(int(msg.is_rx)),
        str(int(msg.is_fd)),
        str(int(msg.bitrate_switch)),
        str(int(msg.error_state_indicator)),
        str(int(msg.is_error_frame)),
    ]
    print("\t".join(fields))
