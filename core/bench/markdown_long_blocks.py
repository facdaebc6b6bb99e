#!/usr/bin/env python3
"""Sets two builds of bench_markdown_long_blocks side by side, run by hand.

    core/bench/markdown_long_blocks.py OLD_PROGRAM NEW_PROGRAM [--rounds 3]

Runs each shape of the benchmark with the old program and the new one in
turns (which goes first alternates each round), so that a loaded machine
weighs on both alike, and prints per shape the medians over the rounds of
each program's time, throughput, speed against md4c (md4c's time over the
parser's, measured in the same run) and peak memory per MB of input, with the
old time over the new one.
"""
import argparse
import json
import statistics
import subprocess

COUNTERS = ("ms", "MBps", "x_md4c", "peak_MB_per_MB")


def run(program, shape):
    out = subprocess.run(
        [program, f"--benchmark_filter=run/{shape}/", "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    bench = json.loads(out)["benchmarks"][0]
    return {name: bench[name] for name in COUNTERS}


def shapes(program):
    out = subprocess.run([program, "--benchmark_list_tests"], check=True,
                         capture_output=True, text=True).stdout
    return [line.split("/")[1] for line in out.split()]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    print(f"{'shape':<18} {'old ms':>8} {'new ms':>8} {'old/new':>7} {'new MB/s':>8} "
          f"{'old x md4c':>10} {'new x md4c':>10} {'old MB/MB':>9} {'new MB/MB':>9}")
    for shape in shapes(args.new):
        seen = {"old": [], "new": []}
        for round_ in range(args.rounds):
            order = ("old", "new") if round_ % 2 == 0 else ("new", "old")
            for which in order:
                seen[which].append(run(getattr(args, which), shape))

        def median(which, name):
            return statistics.median(r[name] for r in seen[which])

        print(f"{shape:<18} {median('old', 'ms'):8.1f} {median('new', 'ms'):8.1f} "
              f"{median('old', 'ms') / median('new', 'ms'):7.2f} {median('new', 'MBps'):8.1f} "
              f"{median('old', 'x_md4c'):10.2f} {median('new', 'x_md4c'):10.2f} "
              f"{median('old', 'peak_MB_per_MB'):9.1f} {median('new', 'peak_MB_per_MB'):9.1f}")


if __name__ == "__main__":
    main()
