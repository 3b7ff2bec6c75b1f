#!/usr/bin/env python3
"""Prints run.sh's measurements as one Markdown table.

    summarize.py RESULTS_FOLDER

The folder holds groups.tsv (work, hyperfine JSON file, bytes of work), one
hyperfine JSON export per work, and rss.tsv (work, tool, peak RSS in KiB).
Each work's row for transfer-bench is ours; the ratio of every other row is
our median divided by that tool's, so below 1 means we are faster. An
extraction's "floor" row is write-floor, the same files written from memory
alone; every row of that work also shows its median over the floor's, the
row "floor, reading the archive" (the same, each file's bytes first read from
the archive) included. The goals follow the table, each marked met or missed.
"""

import json
import os
import sys

OURS = "transfer-bench"
FLOOR = "floor"
# work -> (peer, at most this many times the peer's median)
TIME_GOALS = {"extract pack": ("bsdtar -xf", 0.4), "extract pack, one core": ("bsdtar -xf", 0.7),
              "mrpack from the pack's zip": ("cp", 1.2),
              # at least 0.95 times curl's throughput
              "download 1 file (HTTPS)": ("curl", 1.05)}
# work -> our median at most this many times the floor's
FLOOR_GOALS = {"extract pack, one core": 1.6, "extract pack, two cores": 1.6}
# work -> peak RSS below this many MB
MEMORY_GOALS_MB = {"extract pack": 64, "extract pack, one core": 64,
                   "extract pack, two cores": 64, "extract 133,000 entries": 64,
                   "mrpack from the pack's zip": 64}


def read_tsv(path):
    with open(path) as file:
        return [line.rstrip("\n").split("\t") for line in file if line.strip()]


def peak_mb(folder):
    return {(work, tool): int(kib) * 1024 / 1e6
            for work, tool, kib in read_tsv(os.path.join(folder, "rss.tsv"))}


def medians(folder):
    """work -> (bytes of work, {tool: median seconds})"""
    found = {}
    for work, json_name, size in read_tsv(os.path.join(folder, "groups.tsv")):
        with open(os.path.join(folder, json_name)) as file:
            results = json.load(file)["results"]
        found[work] = int(size), {result["command"]: result["median"] for result in results}
    return found


def rate_text(megabytes_per_second):
    """Whole MB/s, but a tenth for the slow rows of many tiny files."""
    return f"{megabytes_per_second:.{0 if megabytes_per_second >= 10 else 1}f}"


def rows(folder):
    peaks = peak_mb(folder)
    for work, (size, times) in medians(folder).items():
        for tool, median in times.items():
            rate = rate_text(size / median / 1e6) if size else "-"
            ratio = "-" if tool in (OURS, FLOOR) else f"{times[OURS] / median:.2f}"
            over_floor = ("-" if tool == FLOOR or FLOOR not in times
                          else f"{median / times[FLOOR]:.2f}")
            rss = peaks.get((work, tool))
            rss_text = f"{rss:.0f}" if rss is not None else "?"
            yield work, tool, f"{median:.3f}", rate, rss_text, ratio, over_floor


def goal_lines(folder):
    peaks = peak_mb(folder)
    times = medians(folder)
    for work, (peer, limit) in TIME_GOALS.items():
        if work in times and peer in times[work][1]:
            ratio = times[work][1][OURS] / times[work][1][peer]
            verdict = "met" if ratio <= limit else "missed"
            yield f"- {work}: {ratio:.2f} x {peer}'s time (goal: at most {limit}): {verdict}"
    for work, limit in FLOOR_GOALS.items():
        if work in times and FLOOR in times[work][1]:
            ratio = times[work][1][OURS] / times[work][1][FLOOR]
            verdict = "met" if ratio <= limit else "missed"
            yield f"- {work}: {ratio:.2f} x the floor's time (goal: at most {limit}): {verdict}"
    for work, limit in MEMORY_GOALS_MB.items():
        if (work, OURS) in peaks:
            peak = peaks[(work, OURS)]
            verdict = "met" if peak < limit else "missed"
            yield f"- {work}: peak RSS {peak:.0f} MB (goal: under {limit} MB): {verdict}"


def main():
    header = ("work", "tool", "median s", "MB/s", "peak RSS MB", "ours / peer", "/ floor")
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" for _ in header) + "|")
    for row in rows(sys.argv[1]):
        print("| " + " | ".join(row) + " |")
    goals = list(goal_lines(sys.argv[1]))
    if goals:
        print()
        print("Goals:")
        print("\n".join(goals))


if __name__ == "__main__":
    main()
