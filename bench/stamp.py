#!/usr/bin/env python3
"""What a user would script instead of the tool: stamp.py infile outfile size."""
import struct
import sys

with open(sys.argv[1], "rb") as f:
    payload = f.read()
pad = 16 - len(payload) % 16 + 12
with open(sys.argv[2], "wb") as f:
    f.write(payload)
    f.write(bytes(pad))
    f.write(struct.pack(">I", int(sys.argv[3]) & 0xFFFFFFFF))
