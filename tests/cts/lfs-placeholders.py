#!/usr/bin/env python3
"""Replaces the Git LFS pointer files of an unpacked source tree with small valid files of the
same kind, so that its build and the code that reads them at start-up find a real PNG or GLB.
Only the pictures and models themselves are missing; what the automated cases check does not
depend on them.
    lfs-placeholders.py TREE"""
import json
import os
import struct
import sys
import zlib

# A pointer file starts with the URL of the pointer format it follows.
POINTER = b"version https://git-lfs.github.com/"


def png(width=4, height=4):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    # Opaque mid-grey RGBA rows, each with filter byte 0.
    rows = b"".join(b"\0" + b"\x80\x80\x80\xff" * width for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
            chunk(b"IEND", b""))


def glb():
    text = json.dumps({"asset": {"version": "2.0"}}).encode()
    text += b" " * (-len(text) % 4)
    body = struct.pack("<I4s", len(text), b"JSON") + text
    return struct.pack("<4sII", b"glTF", 2, 12 + len(body)) + body


MAKERS = {".png": png, ".glb": glb}


def main(tree):
    left = []
    for folder, _, names in os.walk(tree):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                if not f.read(len(POINTER)) == POINTER:
                    continue
            maker = MAKERS.get(os.path.splitext(name)[1].lower())
            if maker is None:
                left.append(path)
                continue
            with open(path, "wb") as f:
                f.write(maker())
    for path in left:
        print("lfs-placeholders: no placeholder for " + path, file=sys.stderr)


if __name__ == "__main__":
    main(sys.argv[1])
