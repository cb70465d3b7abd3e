#!/usr/bin/env python3
"""The renderer as a file tool: memory over long renders, and speed against the
processing benchmark for the same preset, rate and block size, measured in the same run.

    bench/renderer_bench.py [build-dir] [minutes ...]     (default: build, 1 5 30)

Memory: N minutes of stereo 16-bit noise at 48 kHz are streamed into the renderer's
standard input (behind a WAV header that claims an unknown length, as a streaming writer
leaves it) and rendered to a 16-bit WAV; the renderer's peak resident memory is read from
the kernel. Speed: one minute of audio from a float WAV file, preset 19, 512-sample
blocks, best of three runs, against skarnel-bench's driven-chain row (best of three)."""
import math
import os
import struct
import subprocess
import sys
import tempfile
import time

RATE, CHANNELS = 48000, 2


def wav_header(bits, data_bytes, fmt_tag=1):
    block = CHANNELS * bits // 8
    return (b"RIFF" + struct.pack("<I", min(0xFFFFFFFF, 36 + data_bytes)) + b"WAVEfmt "
            + struct.pack("<IHHIIHH", 16, fmt_tag, CHANNELS, RATE, RATE * block, block, bits)
            + b"data" + struct.pack("<I", min(0xFFFFFFFF, data_bytes)))


def noise(minutes):
    yield wav_header(16, 0xFFFFFFFF)
    frames_left = minutes * 60 * RATE
    chunk = os.urandom(RATE * CHANNELS * 2)  # one second, repeated: the content does not matter
    while frames_left > 0:
        n = min(frames_left, RATE)
        yield chunk[: n * CHANNELS * 2]
        frames_left -= n


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    minutes = [int(m) for m in sys.argv[2:]] or [1, 5, 30]
    render = os.path.join(build, "tools", "skarnel-render")
    bench = os.path.join(build, "tools", "skarnel-bench")

    with tempfile.TemporaryDirectory() as work:
        print("Memory: stereo 48 kHz 16-bit, streamed through standard input, preset 19\n")
        print("| audio | peak resident memory | real-time factor |")
        print("|---:|---:|---:|")
        for m in minutes:
            # Each length runs in a fresh interpreter child so its peak is its own.
            code = ("import resource,subprocess,sys;"
                    "p=subprocess.run(sys.argv[1:],stdin=sys.stdin,stdout=subprocess.DEVNULL);"
                    "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
            out = os.path.join(work, "long.wav")
            command = [sys.executable, "-c", code, render, "-", out, "--bits", "16", "--preset", "19", "--force"]
            start = time.monotonic()
            process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            for chunk in noise(m):
                process.stdin.write(chunk)
            process.stdin.close()
            peak_kb = int(process.stdout.read().decode().strip().splitlines()[-1])
            process.wait()
            seconds = time.monotonic() - start
            os.remove(out)
            print(f"| {m} min | {peak_kb / 1024.0:.1f} MB | {m * 60 / seconds:.0f}x |", flush=True)

        # Speed: a minute from a file, against the processing benchmark, same preset and blocks.
        source = os.path.join(work, "minute.wav")
        with open(source, "wb") as f:
            frames = 60 * RATE
            f.write(wav_header(32, frames * CHANNELS * 4, fmt_tag=3))
            samples = []
            for i in range(frames):
                v = 0.5 * math.sin(2 * math.pi * 110 * i / RATE) + 0.2 * math.sin(2 * math.pi * 1234 * i / RATE)
                samples.append(v)
                samples.append(-v)
            f.write(struct.pack(f"<{len(samples)}f", *samples))
        best_render = 0.0
        for _ in range(3):
            start = time.monotonic()
            subprocess.run([render, source, os.path.join(work, "out.wav"), "--preset", "19", "--block", "512", "--force"],
                           check=True, stdout=subprocess.DEVNULL)
            best_render = max(best_render, 60.0 / (time.monotonic() - start))
        best_bench = 0.0
        if os.path.exists(bench):
            for _ in range(3):
                csv = subprocess.run([bench, "--benchmark_filter=processChain/rate:48000/channels:2/block:512/config:0$",
                                      "--benchmark_format=csv", "--benchmark_min_time=0.5"],
                                     check=True, capture_output=True, text=True).stdout.splitlines()
                header = next(line for line in csv if line.startswith("name"))
                column = [c.strip('"') for c in header.split(",")].index("x_realtime")
                row = next(line for line in csv if line.startswith('"processChain'))
                best_bench = max(best_bench, float(row.split(",")[column]))
        print(f"\nSpeed, stereo 48 kHz, preset 19, 512-sample blocks: renderer on a one-minute file "
              f"{best_render:.0f}x real time; processing benchmark {best_bench:.0f}x; "
              f"renderer at {100.0 * best_render / best_bench:.0f} % of the benchmark" if best_bench else
              f"\nSpeed: renderer {best_render:.0f}x real time (no skarnel-bench built to compare with)")


if __name__ == "__main__":
    main()
