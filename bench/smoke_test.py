#!/usr/bin/env python3
"""Runs transfer-bench's extraction and copy once on a small generated pack and
checks what they write: the extracted tree must equal what Python's zipfile
extracts from the same archive, the copy must equal its source folder, names
and contents, empty folders included. Also checks that make-modpack writes the
same bytes on every run, so that runs on other days and machines compare.

    smoke_test.py TRANSFER_BENCH
"""

import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
SCALE = "0.033"  # about 20 MB


def tree(root):
    """Relative path -> file contents, or None for a folder."""
    found = {}
    for folder, subfolders, files in os.walk(root):
        for name in subfolders:
            found[os.path.relpath(os.path.join(folder, name), root)] = None
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as file:
                found[os.path.relpath(path, root)] = file.read()
    return found


class TransferBenchSmoke(unittest.TestCase):
    bench = None

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="bench-smoke-")
        cls.data = os.path.join(cls.work.name, "data")
        subprocess.run([sys.executable, os.path.join(BENCH_DIR, "make-modpack"), "--scale", SCALE,
                        "--only", "pack", cls.data], check=True, stdout=subprocess.DEVNULL)
        cls.archive = os.path.join(cls.data, "pack.zip")
        cls.source = os.path.join(cls.data, "pack")

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def run_bench(self, *arguments):
        done = subprocess.run([self.bench, *arguments], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)

    def assertSameTree(self, actual_root, expected_root):
        actual, expected = tree(actual_root), tree(expected_root)
        self.assertEqual(sorted(actual), sorted(expected))
        differing = [path for path in expected if actual[path] != expected[path]]
        self.assertEqual(differing, [])

    def test_extraction_matches_zipfile(self):
        reference = os.path.join(self.work.name, "zipfile")
        with zipfile.ZipFile(self.archive) as archive:
            archive.extractall(reference)
        extracted = os.path.join(self.work.name, "extracted", "Pack")
        self.run_bench("extract", self.archive, extracted)
        self.assertSameTree(extracted, reference)
        # The pack has jars, text, a non-ASCII name and empty folders to get right.
        self.assertGreater(len(tree(reference)), 50)

    def test_copy_matches_source_fresh_and_over_itself(self):
        copied = os.path.join(self.work.name, "copied")
        self.run_bench("copy", self.source, copied)
        self.assertSameTree(copied, self.source)
        self.run_bench("copy", self.source, copied)
        self.assertSameTree(copied, self.source)

    def test_generation_is_byte_identical(self):
        def generate(name):
            folder = os.path.join(self.work.name, name)
            subprocess.run([sys.executable, os.path.join(BENCH_DIR, "make-modpack"), "--scale",
                            "0.005", folder], check=True, stdout=subprocess.DEVNULL)
            return tree(folder)

        first, second = generate("first"), generate("second")
        self.assertLessEqual({"download.bin", "pack.zip", "small-files.zip"}, set(first))
        self.assertTrue(first == second, "two runs of make-modpack wrote different bytes")

    def test_failure_exits_non_zero_with_a_reason(self):
        missing = os.path.join(self.work.name, "missing.zip")
        done = subprocess.run([self.bench, "extract", missing, os.path.join(self.work.name, "x")],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 1)
        self.assertIn("missing.zip", done.stderr)


if __name__ == "__main__":
    TransferBenchSmoke.bench = sys.argv.pop(1)
    unittest.main(verbosity=2)
