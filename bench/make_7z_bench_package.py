#!/usr/bin/env python3
"""Writes a 50 MB tree shaped like a micro-client game package, the input of
the 7z extraction benchmark: usage: make_7z_bench_package.py OUT_DIR

About 40% program code, 30% scripts and configuration text, 20% media that
is already compressed and 10% data tables, in about a hundred files of 4 KB
to 4 MB under nested folders. The same bytes every time (fixed seed)."""
import os
import random
import struct
import sys

OUT = sys.argv[1]
TOTAL = 50 * 1000 * 1000
rng = random.Random(2024)


def code(size):
    snippets = [bytes([0x55, 0x8B, 0xEC]), bytes([0x83, 0xEC, 0x10]), bytes([0x8B, 0x45, 0x08]),
                bytes([0x89, 0x45, 0xFC]), bytes([0x5D, 0xC3]), bytes([0x33, 0xC0]), bytes([0x85, 0xC0]),
                bytes([0x74, 0x0A]), bytes([0x6A, 0x00]), bytes([0xFF, 0x15]), bytes([0x8D, 0x4D, 0xF0])]
    calls = [bytes([0xE8]) + struct.pack("<i", rng.randrange(-1 << 20, 1 << 20)) for _ in range(4096)]
    consts = [struct.pack("<I", rng.getrandbits(32)) for _ in range(2048)]
    out = bytearray()
    while len(out) < size:
        r = rng.random()
        if r < 0.2:
            out += rng.choice(calls)
        elif r < 0.3:
            out += rng.choice(consts)
        else:
            out += b"".join(rng.choices(snippets, k=8))
    return bytes(out[:size])


def text(size):
    words = ["local", "function", "end", "return", "if", "then", "else", "player", "item", "level",
             "<node name=\"", "\" value=\"", "\"/>\r\n", "{\"id\":", ",\"name\":\"", "\"}", "\r\n",
             "skill", "damage", "= ", "nil", "true", "false", "self.", "for i = 1, ", " do", "技能", "装备"]
    out = []
    n = 0
    while n < size:
        w = rng.choice(words) + (" " if rng.random() < 0.6 else str(rng.randrange(10000)))
        out.append(w)
        n += len(w)
    return "".join(out).encode("utf-8")[:size]


def media(size):
    return rng.randbytes(size)


def table(size):
    out = bytearray()
    row = 0
    while len(out) < size:
        out += struct.pack("<IHHf", row, rng.randrange(100), 0, rng.randrange(1000) / 10.0) + bytes(4)
        row += 1
    return bytes(out[:size])


KINDS = [(0.4, code, [".dll", ".exe"]), (0.3, text, [".lua", ".xml", ".json"]),
         (0.2, media, [".png", ".ogg"]), (0.1, table, [".dat"])]


def main():
    folders = ["bin", "bin/plugins", "res/ui", "res/ui/skin", "res/sound", "res/map/a", "res/map/b",
               "script", "script/quest", "config", "data"]
    written = 0
    index = 0
    for share, make, exts in KINDS:
        budget = int(TOTAL * share)
        while budget > 0:
            size = min(budget, rng.choice([4096] * 4 + [20000] * 4 + [60000] * 3 + [200000] * 2 + [700000, 2000000, 4000000]))
            path = os.path.join(OUT, rng.choice(folders), "f%04d%s" % (index, rng.choice(exts)))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(make(size))
            budget -= size
            written += size
            index += 1
    print("%d files, %d bytes" % (index, written))


main()
