#!/usr/bin/env python3
"""Compares two float or PCM WAV files sample for sample; exit 0 only if every sample is equal."""
import struct
import sys


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] not in (b"RIFF", b"RF64") or data[8:12] != b"WAVE":
        sys.exit(f"{path}: not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk == b"fmt ":
            tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if tag == 0xFFFE:
                tag = struct.unpack("<H", body[24:26])[0]
            fmt = (tag, channels, rate, bits)
        elif chunk == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        sys.exit(f"{path}: no fmt or data chunk")
    tag, channels, rate, bits = fmt
    if tag == 3 and bits == 32:
        values = struct.unpack(f"<{len(samples) // 4}f", samples[: len(samples) // 4 * 4])
    elif tag == 1 and bits == 16:
        values = [v / 32768.0 for v in struct.unpack(f"<{len(samples) // 2}h", samples[: len(samples) // 2 * 2])]
    elif tag == 1 and bits == 24:
        values = [int.from_bytes(samples[i:i + 3], "little", signed=True) / 8388608.0
                  for i in range(0, len(samples) - 2, 3)]
    else:
        sys.exit(f"{path}: unsupported encoding (tag {tag}, {bits} bits)")
    return channels, rate, values


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: compare_wav.py A.wav B.wav")
    ca, ra, a = read_wav(sys.argv[1])
    cb, rb, b = read_wav(sys.argv[2])
    if (ca, ra) != (cb, rb):
        sys.exit(f"formats differ: {ca} ch at {ra} Hz against {cb} ch at {rb} Hz")
    n = min(len(a), len(b))
    differing = [i for i in range(n) if a[i] != b[i]]
    peak = max((abs(a[i] - b[i]) for i in differing), default=0.0)
    frames = n // ca
    if not differing and len(a) == len(b):
        print(f"identical: {frames} frames x {ca} channels")
        return 0
    first = differing[0] // ca if differing else frames
    print(f"DIFFERENT: {len(differing)} of {n} samples differ (largest {peak:.3g}), "
          f"first at frame {first} ({first / ra:.4f} s); lengths {len(a) // ca} and {len(b) // cb} frames")
    return 1


if __name__ == "__main__":
    sys.exit(main())
