#!/usr/bin/env python3
"""Prints run.sh's measurements as one Markdown table.

    summarize.py RESULTS_FOLDER

The folder holds groups.tsv (work, hyperfine JSON file, bytes of work), one
hyperfine JSON export per work, and rss.tsv (work, tool, peak RSS in KiB).
Each work's row for transfer-bench is ours; the ratio of every other row is
our median divided by that tool's, so below 1 means we are faster.
"""

import json
import os
import sys

OURS = "transfer-bench"


def read_tsv(path):
    with open(path) as file:
        return [line.rstrip("\n").split("\t") for line in file if line.strip()]


def rows(folder):
    peak_kib = {(work, tool): int(kib) for work, tool, kib in read_tsv(os.path.join(folder, "rss.tsv"))}
    for work, json_name, size in read_tsv(os.path.join(folder, "groups.tsv")):
        with open(os.path.join(folder, json_name)) as file:
            results = json.load(file)["results"]
        medians = {result["command"]: result["median"] for result in results}
        for tool, median in medians.items():
            rate = f"{int(size) / median / 1e6:.0f}" if int(size) else "-"
            ratio = "-" if tool == OURS else f"{medians[OURS] / median:.2f}"
            rss = peak_kib.get((work, tool))
            rss_text = f"{rss * 1024 / 1e6:.0f}" if rss is not None else "?"
            yield work, tool, f"{median:.3f}", rate, rss_text, ratio


def main():
    header = ("work", "tool", "median s", "MB/s", "peak RSS MB", "ours / peer")
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join("---" for _ in header) + "|")
    for row in rows(sys.argv[1]):
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
