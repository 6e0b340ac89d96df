"""Prints the frames python-can's ASC reader finds in a file, one per line:
time, id, extended, remote, dlc, data (hex), channel, rx, fd, brs, error,
tab-separated. Run with the system interpreter, which has python3-can."""
import sys

import can

for msg in can.ASCReader(sys.argv[1]):
    fields = [
        "%.6f" % msg.timestamp,
        "%x" % msg.arbitration_id,
        str(int(msg.is_extended_id)),
        str(int(msg.is_remote_frame)),
        str(msg.dlc),
        bytes(msg.data).hex(),
        str(msg.channel if msg.channel is not None else -1),
        str(int(msg.is_rx)),
        str(int(msg.is_fd)),
        str(int(msg.bitrate_switch)),
        str(int(msg.is_error_frame)),
    ]
    print("\t".join(fields))
