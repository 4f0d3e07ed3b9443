#!/usr/bin/env python3
"""Writes a C++ source holding the given files as byte arrays, by file name."""
import os
import sys

out, files = sys.argv[1], sys.argv[2:]
lines = ['// Generated from the phone sounds made at build time.', '#include "phone/sounds/PhoneSoundFiles.h"', '',
         'namespace Phone {', '', 'namespace {', '']
for index, path in enumerate(files):
    data = open(path, "rb").read()
    lines.append(f"const unsigned char kFile{index}[] = {{")
    for start in range(0, len(data), 20):
        lines.append("  " + ", ".join(str(b) for b in data[start:start + 20]) + ",")
    lines.append("};")
lines += ['', '}  // namespace', '', 'const std::vector<PackedSound>& packedSounds() {',
          '  static const std::vector<PackedSound> sounds = {']
for index, path in enumerate(files):
    lines.append(f'      {{"{os.path.basename(path)}", kFile{index}, sizeof(kFile{index})}},')
lines += ['  };', '  return sounds;', '}', '', '}  // namespace Phone', '']
tmp = out + ".tmp"
with open(tmp, "w") as f:
    f.write("\n".join(lines))
os.replace(tmp, out)
