#!/usr/bin/env python3
"""Writes each image chunk's payload of a LUM file to OUTDIR as
NNNN_TT_AAA.EXT (serial, tilt, angle), as the comparison peers get them.
Usage: lum_images.py SRC.lum OUTDIR [EXT]"""
import os
import struct
import sys

src, out = sys.argv[1], sys.argv[2]
ext = sys.argv[3] if len(sys.argv) > 3 else 'jpg'
os.makedirs(out)
with open(src, 'rb') as f:
    data = f.read()
pos = 0


def chunk():
    global pos
    tag, typ, serial, tilt, angle, length = struct.unpack_from('<3sBIHHI', data, pos)
    pos += 16
    return typ, serial, tilt, angle, length


typ, *_, length = chunk()
pos += length  # info
typ, *_, length = chunk()
pos += length  # section
while pos + 16 <= len(data):
    typ, serial, tilt, angle, length = chunk()
    if typ != 3:
        break
    with open(os.path.join(out, '%04d_%02d_%03d.%s' % (serial, tilt, angle, ext)), 'wb') as g:
        g.write(data[pos:pos + length])
    pos += length
