#!/usr/bin/env python3
"""Writes the small seed corpus of each fuzz target (tests/fuzz/corpus/<target>/)."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# Configuration files as the layer writes them, and as people edit them.
world = (b"mode=world\r\nscale=1\r\npx=0.3\r\npy=-0.12\r\npz=-0.55\r\n"
         b"qx=-0.069756\r\nqy=0\r\nqz=0\r\nqw=0.997564\r\n")
car = (b"mode=car\r\nscale=1.2\r\npx=0.31\r\npy=-0.1\r\npz=-0.52\r\n"
       b"qx=-0.069756\r\nqy=0\r\nqz=0\r\nqw=0.997564\r\n"
       b"car_px=0.3\r\ncar_py=-0.09\r\ncar_pz=-0.48\r\n"
       b"car_qx=-0.069756\r\ncar_qy=0\r\ncar_qz=0\r\ncar_qw=0.997564\r\n"
       b"fix_px=0.01\r\nfix_py=-0.01\r\nfix_pz=-0.04\r\n"
       b"fix_qx=0\r\nfix_qy=0\r\nfix_qz=0\r\nfix_qw=1\r\n")
write("config", "world", world)
write("config", "car", car)
write("config", "edited", b"mode=car \nscale=5\npx=  -2.5e1xyz\nqx=0\nqy=0\nqz=0\nqw=0\ncar_qw=1\n")
write("config", "empty", b"")
write("config", "show", world + b"show=driving\r\nshow=pit\r\n")
write("config", "see-through", world + b"opacity=0.6\r\nopacity=7\r\nopacity=x\r\nopacity=-1e99\r\n")
# Findings, kept as seeds: a number too large for a float, and a car-relative orientation
# whose squared length crosses 0.001 when written with six digits.
write("config", "overflow", b"px=  -2.5e88yz\nqx=" + b"1" * 70 + b"\n")
write("config", "threshold", b"mode=car\ncar_qx=0.0223809369\ncar_qy=0.022340415\n")

# Telemetry regions: the header, the variable table right after it, one buffer.
def telemetry(ticks, names=("DriverHeadPosX", "DriverHeadPosY", "DriverHeadPosZ")):
    table = 0x100
    data = 0x400
    head = bytearray(data + 16)
    struct.pack_into("<iii", head, 24, len(names), table, len(ticks))
    for i, tick in enumerate(ticks):
        struct.pack_into("<ii", head, 48 + 16 * i, tick, data)
    for i, name in enumerate(names):
        record = bytearray(144)
        struct.pack_into("<i", record, 4, 4 * i)
        record[16:16 + len(name)] = name.encode()
        head[table + 144 * i:table + 144 * (i + 1)] = record
    struct.pack_into("<fff", head, data, -0.5, 0.6, -0.1)
    return bytes(head)

# The same with the car's place and a session information text naming the player's car.
def with_session(ticks, text):
    names = ("DriverHeadPosX", "DriverHeadPosY", "DriverHeadPosZ", "IsOnTrack", "OnPitRoad",
             "PlayerCarInPitStall")
    head = bytearray(telemetry(ticks, names))
    for i in range(3, 6):
        struct.pack_into("<i", head, 0x100 + 144 * i + 4, 12 + i - 3)
    head[0x400 + 12:0x400 + 15] = b"\x01\x00\x01"
    at = len(head)
    struct.pack_into("<iii", head, 12, 1, len(text), at)
    return bytes(head) + text

session = (b"---\nSessionInfo:\n Sessions:\n - ResultsPositions:\n   - CarIdx: 4\n"
           b"DriverInfo:\n DriverCarIdx: 4\n Drivers:\n - CarIdx: 0\n   CarPath: safety pcbmwm2csr\n"
           b" - CarIdx: 4\n   CarPath: ../mercedes\\amg:gt4\n...\n")

write("telemetry", "standard", telemetry([1]))
write("telemetry", "session", with_session([1], session))
write("telemetry", "three-buffers", telemetry([7, 9, 9]))
write("telemetry", "missing-z", telemetry([1], ("DriverHeadPosX", "DriverHeadPosY")))

# Frame-source headers, each followed by two bytes: the row to repaint and a clock step.
def header(width, height, sequence=1, active=1, recenter=0xFFFFFFFF, magic=0x54565231):
    return struct.pack("<7I", magic, 0, active, sequence, width, height, recenter)

write("frame_source", "steady", b"".join(header(800, 450, s) + bytes([s, 1]) for s in range(4)))
write("frame_source", "resizing",
      header(640, 360) + b"\x01\x01" + header(1024, 600) + b"\x02\x01" + header(100, 100) + b"\x03\x01")
write("frame_source", "stopping", header(800, 450) + b"\x00\x01" + header(800, 450, active=0) + b"\x00\x01")
write("frame_source", "recentre", header(796, 446, recenter=0) + b"\x00\x01" + header(796, 446, recenter=1) + b"\x00\x01")

# Whole-layer sequences: 0 instance, 1 session, 2 destroy, 3 n frame, 4 k key, 5 dx dy cursor,
# 6 t clock, 7 p ... source, 8 p vanish, 9 f c fault, 10 b locate, 11 telemetry, 12 frame,
# 13 destroy the instance (with its session, if alive).
def source(panel, width_byte, height_byte, active=1, sequence=1, recenter=0):
    return bytes([7, panel, 0, active, sequence, width_byte, height_byte, recenter])

write("layer", "session", bytes([0, 1, 3, 1, 3, 2, 12, 12, 2]))
write("layer", "instance", bytes([0, 1, 3, 1, 3, 1, 13, 0, 1, 3, 1, 3, 1, 2, 13]))
write("layer", "pictures", bytes([0]) + source(0, 192, 140) + bytes([1, 3, 1, 3, 1]) +
      source(1, 120, 110) + bytes([3, 1, 3, 3, 8, 0, 3, 1, 2]))
write("layer", "shortcuts", bytes([0, 1, 11, 3, 1, 4, 0x80, 4, 0x81, 4, 0x82, 3, 1, 4, 0x02, 3, 1,
                                   4, 0x87, 3, 1, 4, 0x07, 4, 0x88, 3, 1, 4, 0x08, 3, 1, 4, 0x88,
                                   3, 1, 4, 0x08, 3, 1, 2]))
write("layer", "faults", bytes([0, 9, 6, 0, 1, 3, 1, 9, 10, 3, 3, 1, 3, 1, 9, 2, 0x40, 3, 1, 3, 1,
                                10, 0, 3, 1, 2, 1, 3, 1, 2]))
