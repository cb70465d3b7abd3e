#!/usr/bin/env python3
"""Cuts frames out of a WAV file, or pastes a file's frames over another's.

    wav_slice.py cut SOURCE.wav FIRST COUNT OUT.wav
    wav_slice.py paste SOURCE.wav FIRST PIECE.wav OUT.wav

Reads float or PCM WAV, writes 32-bit float WAV; a selection a host processed is the source
with the processed piece pasted where it was cut.
"""
import sys

from compare_wav import read_wav
from make_test_wav import write_wav


def main():
    if len(sys.argv) != 6 or sys.argv[1] not in ("cut", "paste"):
        sys.exit(__doc__)
    channels, rate, values = read_wav(sys.argv[2])
    values = list(values)
    first = int(sys.argv[3]) * channels
    if sys.argv[1] == "cut":
        count = int(sys.argv[4]) * channels
        write_wav(sys.argv[5], channels, rate, values[first:first + count])
    else:
        piece_channels, piece_rate, piece = read_wav(sys.argv[4])
        if (piece_channels, piece_rate) != (channels, rate):
            sys.exit("the piece's format differs from the source's")
        values[first:first + len(piece)] = piece
        write_wav(sys.argv[5], channels, rate, values)


if __name__ == "__main__":
    main()
