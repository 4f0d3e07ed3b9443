#!/usr/bin/env python3
"""Writes the VoIP library's prompt and tone files: 16-bit PCM, mono, 16 kHz.

Usage: gen_sounds.py OUTPUT_FOLDER

welcome.wav       a rising three-note chime (the device check's prompt)
ringing_tone.wav  one ring cadence: 440 + 480 Hz for 2 s, then 4 s of silence
busy_tone.wav     one busy cadence: 480 + 620 Hz for 0.5 s, then 0.5 s of silence
line_mute.wav     two falling notes, 880 then 660 Hz
line_unmute.wav   two rising notes, 660 then 880 Hz

The output is the same on every run (no randomness, no time stamps), and each
file is written under a temporary name and renamed into place.
"""
import math
import os
import struct
import sys
import wave

RATE = 16000
FADE_S = 0.01  # raised-cosine edges keep the notes from clicking


def segment(freqs, seconds, amplitude):
    n = int(round(seconds * RATE))
    fade = int(FADE_S * RATE)
    out = []
    for i in range(n):
        v = sum(math.sin(2 * math.pi * f * i / RATE) for f in freqs) / max(len(freqs), 1) if freqs else 0.0
        gain = 1.0
        if freqs and fade:
            if i < fade:
                gain = 0.5 - 0.5 * math.cos(math.pi * i / fade)
            elif i >= n - fade:
                gain = 0.5 - 0.5 * math.cos(math.pi * (n - 1 - i) / fade)
        out.append(int(round(32767 * amplitude * gain * v)))
    return out


SOUNDS = {
    "welcome.wav": [([660], 0.25, 0.4), ([], 0.05, 0), ([880], 0.25, 0.4), ([], 0.05, 0), ([990], 0.5, 0.4)],
    "ringing_tone.wav": [([440, 480], 2.0, 0.3), ([], 4.0, 0)],
    "busy_tone.wav": [([480, 620], 0.5, 0.3), ([], 0.5, 0)],
    "line_mute.wav": [([880], 0.12, 0.3), ([], 0.03, 0), ([660], 0.12, 0.3)],
    "line_unmute.wav": [([660], 0.12, 0.3), ([], 0.03, 0), ([880], 0.12, 0.3)],
}


def write(path, samples):
    tmp = path + ".tmp"
    with wave.open(tmp, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))
    os.replace(tmp, path)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, parts in SOUNDS.items():
        samples = []
        for freqs, seconds, amplitude in parts:
            samples += segment(freqs, seconds, amplitude)
        write(os.path.join(folder, name), samples)


if __name__ == "__main__":
    main()
