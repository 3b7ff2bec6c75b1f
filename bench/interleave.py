#!/usr/bin/env python3
"""Times several commands in turn, one run of each per round, with hyperfine.

    interleave.py PREPARE RUNS OUT.json NAME COMMAND [NAME COMMAND]...

Each round runs PREPARE then one command, for every command in the order
given; the first round is a warm-up and is not kept. Taken in turn rather than
one command's runs after the other's, the commands meet the same drifts of a
shared machine, so that their ratios hold even when the times move. OUT.json
has hyperfine's form: one result per command with its times and median.
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile


def one_run(prepare, name, command, export):
    subprocess.run(["hyperfine", "--style", "none", "--runs", "1", "--prepare", prepare,
                    "--export-json", export, "--command-name", name, command],
                   check=True, stdout=subprocess.DEVNULL)
    with open(export) as file:
        return json.load(file)["results"][0]


def main():
    prepare, runs, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    pairs = list(zip(sys.argv[4::2], sys.argv[5::2]))
    kept = {name: [] for name, _ in pairs}
    with tempfile.TemporaryDirectory() as scratch:
        export = os.path.join(scratch, "run.json")
        for round_number in range(runs + 1):
            for name, command in pairs:
                result = one_run(prepare, name, command, export)
                if round_number > 0:
                    kept[name].append(result)
    results = []
    for name, _ in pairs:
        times = [result["times"][0] for result in kept[name]]
        results.append({"command": name, "times": times, "median": statistics.median(times),
                        "mean": statistics.mean(times),
                        "user": statistics.mean(result["user"] for result in kept[name]),
                        "system": statistics.mean(result["system"] for result in kept[name])})
        print(f"  {name}: median {statistics.median(times):.3f} s over {len(times)} runs "
              f"(min {min(times):.3f}, max {max(times):.3f})")
    with open(out, "w") as file:
        json.dump({"results": results}, file, indent=1)


if __name__ == "__main__":
    main()
