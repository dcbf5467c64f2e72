#!/usr/bin/env python3
"""Makes the 7z extraction fixtures: usage: make_7z_fixtures.py OUT_DIR 7ZZ

OUT_DIR/trees/<name>/   the files each archive was made from (the expected output)
OUT_DIR/<method>.7z     archives of the tree "basic", made by 7zz with each method
OUT_DIR/pkg.7z          entries "a/b.txt" and "a"; empty.7z has no entries
OUT_DIR/words.lzma      a lone LZMA stream of big/words.txt (more than 1 MiB)
OUT_DIR/small.7z        one solid block of less than 1 MiB
OUT_DIR/evil_*.7z       entries named to escape the target folder (written here,
                        since 7zz refuses such names), each after a harmless one
OUT_DIR/huge_*.7z       headers declaring blocks or entry counts no process can hold
OUT_DIR/truncated*.7z, crc_*.7z   damaged copies of good archives
OUT_DIR/names_*.7z      names blocks that don't fit their entries (and names_sound.7z,
                        the same entries with a sound block)
"""
import lzma
import os
import random
import shutil
import struct
import subprocess
import sys
import zlib

OUT = sys.argv[1]
SEVENZZ = sys.argv[2]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def words(rng, size):
    vocab = ["game", "lobby", "server", "room", "player", "level", "score", "update", "package",
             "<item id=\"", "\"/>", "\r\n", "天龙", "征途", "0x7f", "=", ";", "true", "false"]
    out = []
    n = 0
    while n < size:
        w = rng.choice(vocab) + (" " if rng.random() < 0.7 else str(rng.randrange(1000)))
        out.append(w)
        n += len(w.encode("utf-8"))
    return "".join(out).encode("utf-8")[:size]


def x86_like(rng, size):
    # Calls and jumps with relative targets between plain bytes, the pattern
    # the branch filters rewrite.
    out = bytearray()
    while len(out) < size:
        r = rng.random()
        if r < 0.15:
            out += bytes([0xE8]) + struct.pack("<i", rng.randrange(-4096, 4096))
        elif r < 0.2:
            out += bytes([0xE9]) + struct.pack("<i", rng.randrange(-65536, 65536))
        elif r < 0.25:
            out += bytes([0x0F, 0x84]) + struct.pack("<i", rng.randrange(-512, 512))
        else:
            out += bytes(rng.choice([0x55, 0x8B, 0xEC, 0x83, 0xC4, 0x89, 0x45, 0x5D, 0xC3, 0x00]) for _ in range(6))
    return bytes(out[:size])


def make_trees():
    rng = random.Random(7)
    basic = os.path.join(OUT, "trees", "basic")
    write(os.path.join(basic, "readme.txt"), words(rng, 50_000))
    write(os.path.join(basic, "a", "b", "c", "deep.txt"), b"deep inside\r\n")
    write(os.path.join(basic, "a", "b", "empty.txt"), b"")
    os.makedirs(os.path.join(basic, "a", "emptydir"), exist_ok=True)
    write(os.path.join(basic, "данные", "說明 ü.txt"), "non-ASCII name ✓\n".encode("utf-8"))
    write(os.path.join(basic, "bin", "code.exe"), x86_like(rng, 400_000))
    write(os.path.join(basic, "bin", "random.bin"), bytes(rng.getrandbits(8) for _ in range(200_000)))
    write(os.path.join(basic, "big", "words.txt"), words(rng, 3_000_000))

    write(os.path.join(OUT, "trees", "pkg", "a", "b.txt"), b"package file\r\n")
    write(os.path.join(OUT, "trees", "small", "small.txt"), words(rng, 300_000))
    os.makedirs(os.path.join(OUT, "trees", "empty"), exist_ok=True)


def sevenzz(archive, tree, *switches):
    path = os.path.join(OUT, archive)
    if os.path.exists(path):
        os.remove(path)
    env = dict(os.environ, LC_ALL="C.UTF-8")
    subprocess.run([SEVENZZ, "a", "-bd", "-bso0", "-bsp0", path, "."] + list(switches),
                   cwd=os.path.join(OUT, "trees", tree), env=env, check=True)


# ---- a minimal 7z writer, for names and sizes 7zz will not produce ----

def num(v):
    """The 7z variable-length UINT64."""
    for n in range(8):
        if v < (1 << (7 * (n + 1))):
            first = ((0xFF << (8 - n)) & 0xFF) | (v >> (8 * n))
            return bytes([first]) + (v & ((1 << (8 * n)) - 1)).to_bytes(n, "little")
    return b"\xFF" + v.to_bytes(8, "little")


def bits(flags):
    out = bytearray((len(flags) + 7) // 8)
    for i, f in enumerate(flags):
        if f:
            out[i // 8] |= 0x80 >> (i % 8)
    return bytes(out)


def names_block(names):
    return b"".join(n.encode("utf-16-le") + b"\0\0" for n in names)


def names_property(names, block=None):
    data = names_block(names) if block is None else block
    return b"\x11" + num(1 + len(data)) + b"\x00" + data


def finish(path, packed, header):
    start = struct.pack("<QQI", len(packed), len(header), zlib.crc32(header))
    sig = b"7z\xBC\xAF\x27\x1C\x00\x04" + struct.pack("<I", zlib.crc32(start)) + start
    write(path, sig + packed + header)


def copy_archive(path, entries, edit_names=None):
    """entries: (name, bytes) for files, (name, None) for folders. Copy method,
    one block per non-empty file, CRCs for every file. edit_names, when given,
    turns the names block into the one written (a damaged one)."""
    streams = [d for _, d in entries if d]
    h = b"\x01"
    if streams:
        h += b"\x04"
        h += b"\x06" + num(0) + num(len(streams)) + b"\x09" + b"".join(num(len(d)) for d in streams) + b"\x00"
        h += b"\x07\x0B" + num(len(streams)) + b"\x00" + (num(1) + b"\x01\x00") * len(streams)
        h += b"\x0C" + b"".join(num(len(d)) for d in streams) + b"\x00"
        h += b"\x08\x0A\x01" + b"".join(struct.pack("<I", zlib.crc32(d)) for d in streams) + b"\x00"
        h += b"\x00"
    h += b"\x05" + num(len(entries))
    empty = [not d for _, d in entries]
    if any(empty):
        v = bits(empty)
        h += b"\x0E" + num(len(v)) + v
        empty_files = [d is not None for _, d in entries if not d]
        v = bits(empty_files)
        h += b"\x0F" + num(len(v)) + v
    block = names_block([n for n, _ in entries])
    h += names_property(None, edit_names(block) if edit_names else block)
    h += b"\x00\x00"
    finish(path, b"".join(streams), h)


def huge_block_archive(path, unpacked):
    """One LZMA2 block that claims to unpack to `unpacked` bytes from 16."""
    packed = bytes(16)
    h = b"\x01\x04"
    h += b"\x06" + num(0) + num(1) + b"\x09" + num(len(packed)) + b"\x00"
    h += b"\x07\x0B" + num(1) + b"\x00" + num(1) + b"\x21\x21" + num(1) + b"\x18"
    h += b"\x0C" + num(unpacked) + b"\x00"
    h += b"\x00"
    h += b"\x05" + num(1) + names_property(["huge.bin"]) + b"\x00\x00"
    finish(path, packed, h)


def many_entries_archive(path, count):
    """A header that declares `count` entries but names only one."""
    h = b"\x01\x05" + num(count) + names_property(["one.txt"]) + b"\x00\x00"
    finish(path, b"", h)


def damaged(src, dst, edit):
    data = bytearray(open(os.path.join(OUT, src), "rb").read())
    data = edit(data)
    write(os.path.join(OUT, dst), bytes(data))


EVIL = {
    "evil_up_bs": "..\\kv7z_escape_up.txt",
    "evil_up_fwd": "a/../../kv7z_escape_up.txt",
    "evil_up_mixed": "a\\..\\../kv7z_escape_up.txt",
    "evil_dots_blank": ".. /kv7z_escape_up.txt",
    "evil_drive": "C:\\kv7z_escape_drive.txt",
    "evil_drive_relative": "C:kv7z_escape_drive.txt",
    "evil_unc": "\\\\host\\share\\kv7z_escape_unc.txt",
    "evil_abs_bs": "\\kv7z_escape_abs.txt",
    "evil_abs_fwd": "/kv7z_escape_abs.txt",
    "evil_colon": "sub/file.txt:stream",
    "evil_device": "sub/CON",
    "evil_device_ext": "aux.txt",
    # Windows drops trailing dots and blanks: these would land on "ok.txt"
    # and "sub", so two entries would share one file.
    "evil_trailing_dot": "ok.txt.",
    "evil_trailing_blank": "ok.txt ",
    "evil_dot_folder": "sub./kv7z_renamed.txt",
}

# Names blocks that don't match the entries: the first is shifted by a byte
# (one byte in front, the last one lost), which keeps one terminator per
# entry but turns the names into other code units.
NAMES_DAMAGED = {
    "names_shifted": lambda b: b"\x00" + b[:-1],
    "names_one_short": lambda b: names_block(["readme.txt"]),
    "names_one_more": lambda b: b + "extra.txt\0".encode("utf-16-le"),
    "names_unterminated": lambda b: b[:-2],
}
NAMES_ENTRIES = [("readme.txt", b"fine"), ("Größe/Übersicht.txt", b"sizes")]


def main():
    if os.path.isdir(OUT):
        shutil.rmtree(OUT)
    os.makedirs(OUT)
    make_trees()

    methods = {
        "lzma": ["-m0=LZMA"],
        "lzma2": ["-m0=LZMA2"],
        "bcj": ["-m0=BCJ", "-m1=LZMA2"],
        "bcj2": ["-mf=BCJ2", "-m0=LZMA2"],
        "ppmd": ["-m0=PPMd"],
        "delta": ["-m0=Delta:4", "-m1=LZMA2"],
        "copy": ["-m0=Copy", "-mhc=off"],
        "nonsolid": ["-m0=LZMA2", "-ms=off"],
        "lzma_plainheader": ["-m0=LZMA", "-mhc=off"],
    }
    for name, switches in methods.items():
        sevenzz(name + ".7z", "basic", *switches)
    sevenzz("pkg.7z", "pkg", "-m0=LZMA2")
    sevenzz("empty.7z", "empty")
    sevenzz("small.7z", "small", "-m0=LZMA")
    # The .lzma ("alone") stream comes from Python's own LZMA encoder, with
    # the unpacked size filled in where the encoder leaves it unknown.
    text = open(os.path.join(OUT, "trees", "basic", "big", "words.txt"), "rb").read()
    alone = bytearray(lzma.compress(text, format=lzma.FORMAT_ALONE))
    alone[5:13] = struct.pack("<Q", len(text))
    write(os.path.join(OUT, "words.lzma"), bytes(alone))

    for archive, name in EVIL.items():
        copy_archive(os.path.join(OUT, archive + ".7z"), [("ok.txt", b"fine"), (name, b"escaped")])
    for archive, edit in NAMES_DAMAGED.items():
        copy_archive(os.path.join(OUT, archive + ".7z"), NAMES_ENTRIES, edit)
    copy_archive(os.path.join(OUT, "names_sound.7z"), NAMES_ENTRIES)
    copy_archive(os.path.join(OUT, "handmade.7z"),
                 [("dir", None), ("dir/file.txt", b"made by hand"), ("dir/empty.txt", b"")])

    huge_block_archive(os.path.join(OUT, "huge_block_5g.7z"), 5 << 30)
    huge_block_archive(os.path.join(OUT, "huge_block_3g.7z"), 3 << 30)
    huge_block_archive(os.path.join(OUT, "huge_block_1500m.7z"), 1500 << 20)
    many_entries_archive(os.path.join(OUT, "huge_entries_2g.7z"), 0x7FFFFFF0)
    many_entries_archive(os.path.join(OUT, "huge_entries_200m.7z"), 200_000_000)
    many_entries_archive(os.path.join(OUT, "huge_entries_20m.7z"), 20_000_000)

    damaged("lzma2.7z", "truncated_half.7z", lambda d: d[: len(d) // 2])
    damaged("lzma2.7z", "truncated_tail.7z", lambda d: d[:-10])
    damaged("lzma2.7z", "truncated_signature.7z", lambda d: d[:20])

    def flip_data(d):
        d[32 + 1000] ^= 0x55  # inside readme.txt, the first stored file
        return d

    def flip_header(d):
        d[-5] ^= 0x55
        return d

    damaged("copy.7z", "crc_data.7z", flip_data)
    damaged("copy.7z", "crc_header.7z", flip_header)


main()
