#!/usr/bin/env python3
"""Writes the two special signals every new melody set names, both made here:

  start.pt3      the start-up fanfare of AY phones: a short three-voice fanfare of our own,
                 written as a ProTracker 3.6 module (one sample, one ornament, four patterns);
  ALMessage.wav  "O-oh!": two falling vowel-like tones, 8 kHz 8-bit mono PCM.

Usage: make-signals.py OUTPUT_FOLDER   (the build ships the committed copies in media/; run it
again and commit the results after changing it). The output depends on nothing but this file.
"""

import math
import struct
import sys
import wave
from pathlib import Path


def text(value, size):
    return value.encode("ascii").ljust(size, b" ")[:size]


# --- start.pt3 ------------------------------------------------------------------------------
# Notes are semitones from C-1 (PT3 note 0); 0 = rest. Each list is one pattern of 16 rows.
C4, D4, E4, F4, G4, A4, B4, C5, D5, E5, G3, C3, E3, F3 = 36, 38, 40, 41, 43, 45, 47, 48, 50, 52, 31, 24, 28, 29
REST = None

MELODY = [
    [G4, REST, G4, REST, C5, REST, REST, REST, E5, REST, D5, REST, C5, REST, REST, REST],
    [A4, REST, B4, REST, C5, REST, A4, REST, G4, REST, REST, REST, E4, REST, G4, REST],
    [F4, REST, A4, REST, C5, REST, D5, REST, E5, REST, D5, REST, C5, REST, B4, REST],
    [C5, REST, G4, REST, E4, REST, G4, REST, C5, REST, REST, REST, REST, REST, REST, REST],
]
HARMONY = [
    [E4, REST, E4, REST, G4, REST, REST, REST, C5, REST, B4, REST, G4, REST, REST, REST],
    [F4, REST, F4, REST, E4, REST, F4, REST, E4, REST, REST, REST, C4, REST, E4, REST],
    [C4, REST, F4, REST, A4, REST, B4, REST, C5, REST, B4, REST, A4, REST, G4, REST],
    [E4, REST, E4, REST, C4, REST, E4, REST, E4, REST, REST, REST, REST, REST, REST, REST],
]
BASS = [
    [C3, REST, REST, REST, C3, REST, REST, REST, C3, REST, G3, REST, C3, REST, REST, REST],
    [F3, REST, REST, REST, C3, REST, F3, REST, C3, REST, REST, REST, C3, REST, C3, REST],
    [F3, REST, REST, REST, F3, REST, G3, REST, C3, REST, G3, REST, F3, REST, G3, REST],
    [C3, REST, G3, REST, C3, REST, G3, REST, C3, REST, REST, REST, REST, REST, REST, REST],
]


def channel(rows, volume, first):
    out = bytearray()
    if first:
        out += bytes([0xD1, 0xC0 | volume])  # sample 1, channel volume
    for note in rows:
        out.append(0xD0 if note is None else 0x50 + note)
    return out


def make_pt3():
    patterns = len(MELODY)
    header = bytearray()
    header += b"ProTracker 3.6 compilation of " + text("Fanfare", 32) + b" by " + text("Telmira", 32) + b" "
    header += bytes([0x00, 0x04, patterns, 0x00])  # tone table, delay, positions, loop
    assert len(header) == 103
    # Offsets are filled in below: pattern table (2), 32 samples (64), 16 ornaments (32).
    body_start = 103 + 2 + 64 + 32 + patterns + 1
    positions = bytes(p * 3 for p in range(patterns)) + b"\xff"
    pattern_table_at = body_start
    data = bytearray()
    pattern_table = bytearray()
    channels_at = pattern_table_at + patterns * 6
    for p in range(patterns):
        offsets = []
        for voice, (rows, volume) in enumerate(((MELODY, 15), (HARMONY, 12), (BASS, 13))):
            offsets.append(channels_at + len(data))
            data += channel(rows[p], volume, p == 0)
            if voice == 0:
                data.append(0x00)  # the end of the pattern is marked on channel A
        pattern_table += struct.pack("<3H", *offsets)
    sample_at = channels_at + len(data)
    # Sample 1: a plucked tone, volume falling 15..0 over 16 ticks, looping on silence.
    sample = bytearray([15, 16])
    for tick in range(16):
        volume = max(0, 15 - tick)
        sample += bytes([0x00, 0x80 | volume, 0x00, 0x00])  # noise off, tone on
    ornament_at = sample_at + len(sample)
    ornament = bytes([0x00, 0x01, 0x00])

    module = bytearray(header)
    module += struct.pack("<H", pattern_table_at)
    samples = [0] * 32
    samples[1] = sample_at
    module += struct.pack("<32H", *samples)
    ornaments = [0] * 16
    ornaments[0] = ornament_at
    module += struct.pack("<16H", *ornaments)
    module += positions
    assert len(module) == pattern_table_at
    module += pattern_table + data + sample + ornament
    return bytes(module)


# --- ALMessage.wav --------------------------------------------------------------------------
RATE = 8000


def make_wav(path):
    frames = bytearray()
    # Two vowel-like notes ("O" then "oh"), each a glottal-pulse tone through two formants.
    for f0, length, f1, f2 in ((220.0, 0.22, 500.0, 900.0), (165.0, 0.38, 450.0, 800.0)):
        n = int(RATE * length)
        for i in range(n):
            t = i / RATE
            pitch = f0 * (1.0 + 0.015 * math.sin(2 * math.pi * 5.5 * t))
            phase = (pitch * t) % 1.0
            value = 0.0
            for harmonic in range(1, 20):
                fh = pitch * harmonic
                if fh > RATE / 2:
                    break
                gain = 1.0 / harmonic
                gain *= 1.0 / (1.0 + ((fh - f1) / 120.0) ** 2) + 0.5 / (1.0 + ((fh - f2) / 150.0) ** 2)
                value += gain * math.sin(2 * math.pi * harmonic * phase)
            attack = min(1.0, i / (0.03 * RATE))
            release = min(1.0, (n - i) / (0.08 * RATE))
            sample = 0.9 * attack * release * value
            frames.append(max(0, min(255, int(128 + 100 * sample))))
        frames += bytes([128]) * int(RATE * 0.03)
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(1)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-signals.py OUTPUT_FOLDER")
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "start.pt3").write_bytes(make_pt3())
    make_wav(folder / "ALMessage.wav")


if __name__ == "__main__":
    main()
