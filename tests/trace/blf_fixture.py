"""Writes a BLF file with python-can's BLFWriter: every kind of CAN frame
(classic, extended, remote, FD with and without BRS and ESI, error frames)
on two channels, repeated so that objects span containers.
Usage: blf_fixture.py <out.blf> <compression level> <rounds>.
Run with the system interpreter, which has python3-can."""
import sys

import can

path, level, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
writer = can.BLFWriter(path, compression_level=level)
t = 1700000000.0
for r in range(rounds):
    base = [
        dict(arbitration_id=0x123, is_extended_id=False, data=bytes([r & 0xFF, 1, 2, 3, 4, 5, 6, 7]), channel=0),
        dict(arbitration_id=0x18FEF100 + (r & 0xF), is_extended_id=True, data=bytes([1, 2, 3]), channel=1,
             is_rx=False),
        dict(arbitration_id=0x7FF, is_extended_id=False, is_remote_frame=True, dlc=8, channel=0),
        dict(arbitration_id=0x100, is_extended_id=True, is_remote_frame=True, dlc=0, channel=1),
        dict(arbitration_id=0x1A2, is_extended_id=False, data=bytes(range(12)), is_fd=True,
             bitrate_switch=True, channel=0),
        dict(arbitration_id=0x1A3, is_extended_id=False, data=bytes([9, 8, 7, 6, 5, 4, 3, 2]), is_fd=True,
             channel=1, is_rx=False),
        dict(arbitration_id=0x1ABCDE, is_extended_id=True, data=bytes(range(64)), is_fd=True,
             bitrate_switch=True, error_state_indicator=True, channel=0),
        dict(arbitration_id=0x5, is_extended_id=False, data=b"", channel=0),
        dict(is_error_frame=True, channel=1, arbitration_id=0, data=b""),
        dict(arbitration_id=0x1, is_extended_id=False, data=bytes([0xAB]), channel=0),
    ]
    for i, fields in enumerate(base):
        t += 0.000137 * (i + 1)
        writer.on_message_received(can.Message(timestamp=t, **fields))
writer.stop()
