#!/usr/bin/env python3
"""Writes the host checks' test signal as 32-bit float WAV: a chord with a little noise,
loud enough to drive every section of the chain, half a second long.

    make_test_wav.py OUT.wav CHANNELS RATE [--same]

--same writes the first channel's samples to every channel (a mono signal as a host that
feeds one channel to both inputs plays it).
"""
import math
import random
import struct
import sys

LENGTH_SECONDS = 0.5
FLOAT_FORMAT_TAG = 3


def samples(channels, rate, same):
    rng = random.Random(7)
    for i in range(int(rate * LENGTH_SECONDS)):
        t = i / rate
        tone = 0.3 * math.sin(2 * math.pi * 110 * t) + 0.2 * math.sin(2 * math.pi * 331 * t)
        # The same random draws, channel by channel, as the mono file the copies stand for.
        first = tone + 0.05 * (rng.random() - 0.5)
        yield first
        for c in range(1, channels):
            yield first if same else tone + 0.05 * (rng.random() - 0.5) * (c + 1)


def write_wav(path, channels, rate, values):
    data = b"".join(struct.pack("<f", v) for v in values)
    fmt = struct.pack("<HHIIHH", FLOAT_FORMAT_TAG, channels, rate, rate * channels * 4, channels * 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def main():
    args = [a for a in sys.argv[1:] if a != "--same"]
    if len(args) != 3:
        sys.exit(__doc__)
    path, channels, rate = args[0], int(args[1]), int(args[2])
    write_wav(path, channels, rate, samples(channels, rate, "--same" in sys.argv))


if __name__ == "__main__":
    main()
