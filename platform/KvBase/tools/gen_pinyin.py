#!/usr/bin/env python3
"""Builds the character-to-pinyin table of KVBASE::ChineseConvertPy.

Reads the kMandarin readings of Unihan_Readings.txt (plain or .bz2), takes
the first reading of each character (the customary one), strips the tone
marks and writes ü as "v", the way pinyin is typed. The output is a C++
fragment with the syllables and two parallel arrays sorted by code point.

    gen_pinyin.py Unihan_Readings.txt.bz2 PinyinTable.inc
"""
import bz2
import os
import sys
import unicodedata


def toneless(reading):
    text = unicodedata.normalize("NFD", reading.strip().lower())
    text = text.replace("u\u0308", "v")
    text = "".join(c for c in text if not unicodedata.combining(c))
    return text


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: gen_pinyin.py Unihan_Readings.txt[.bz2] output.inc")
    source, target = sys.argv[1], sys.argv[2]
    opener = bz2.open if source.endswith(".bz2") else open
    table = {}
    skipped = 0
    with opener(source, "rt", encoding="utf-8") as f:
        for line in f:
            if not line.startswith("U+"):
                continue
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 3 or parts[1] != "kMandarin":
                continue
            cp = int(parts[0][2:], 16)
            readings = parts[2].split()
            if not readings:
                continue
            syllable = toneless(readings[0])
            if not syllable or not syllable.isascii() or not syllable.isalpha():
                skipped += 1
                continue
            table[cp] = syllable
    if len(table) < 20000:
        sys.exit("gen_pinyin.py: only %d readings found in %s" % (len(table), source))

    syllables = sorted(set(table.values()))
    index = {s: i for i, s in enumerate(syllables)}
    cps = sorted(table)

    lines = [
        "// Generated at build time by tools/gen_pinyin.py from the kMandarin",
        "// readings of Unihan_Readings.txt. Do not edit.",
        "// %d characters, %d syllables%s." % (len(cps), len(syllables),
                                               ", %d readings skipped" % skipped if skipped else ""),
        "namespace kvpinyin {",
        "constexpr unsigned kSyllableCount = %d;" % len(syllables),
        "constexpr const char* kSyllables[kSyllableCount] = {",
    ]
    for i in range(0, len(syllables), 10):
        lines.append("    " + " ".join('"%s",' % s for s in syllables[i:i + 10]))
    lines.append("};")
    lines.append("constexpr unsigned kCount = %d;" % len(cps))
    lines.append("constexpr unsigned int kCodePoints[kCount] = {")
    for i in range(0, len(cps), 12):
        lines.append("    " + " ".join("0x%X," % c for c in cps[i:i + 12]))
    lines.append("};")
    lines.append("constexpr unsigned short kSyllableOf[kCount] = {")
    for i in range(0, len(cps), 20):
        lines.append("    " + " ".join("%d," % index[table[c]] for c in cps[i:i + 20]))
    lines.append("};")
    lines.append("}  // namespace kvpinyin")

    os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
    tmp = target + ".tmp"
    with open(tmp, "w", encoding="ascii", newline="\n") as out:
        out.write("\n".join(lines) + "\n")
    os.replace(tmp, target)


if __name__ == "__main__":
    main()
