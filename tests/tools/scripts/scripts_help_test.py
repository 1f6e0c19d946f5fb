#!/usr/bin/env python3
"""Runs every script under tools/ (a shell script, or a Python file that runs
as a program) as a newcomer would: with --help, with an option it does not
know, and, for those that need arguments, with none. Help ends 0 and names
the script; a refusal ends 2 with a message and no traceback; no run writes
a file, in its working folder or in the tree."""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
TOOLS = os.path.join(ROOT, "tools")
# Scripts that cannot run without an argument.
NEED_ARGUMENTS = {"compare.py", "contact_sheet.py", "tracks.py", "testsongs.py", "measure.py", "pathsheet.py",
                  "demo.sh", "bench.sh"}


def scripts():
    found = []
    for base, _, names in os.walk(TOOLS):
        for name in sorted(names):
            path = os.path.join(base, name)
            if name.endswith(".sh"):
                found.append(path)
            elif name.endswith(".py"):
                with open(path, encoding="utf-8") as f:
                    if "__main__" in f.read():
                        found.append(path)
    return sorted(found)


def command(path):
    if path.endswith(".py"):
        return [sys.executable, path]
    with open(path, encoding="utf-8") as f:
        first = f.readline()
    return ["bash" if "bash" in first else "sh", path]


def snapshot(folder):
    state = {}
    for base, folders, names in os.walk(folder):
        # Python's own cache of what it compiled is no file of the script's.
        folders[:] = [f for f in folders if f != "__pycache__"]
        for name in names:
            path = os.path.join(base, name)
            state[path] = os.stat(path).st_mtime_ns
    return state


class ScriptsTest(unittest.TestCase):
    def run_script(self, path, arguments):
        with tempfile.TemporaryDirectory() as work:
            tree = {d: snapshot(os.path.join(ROOT, d)) for d in ("tools", "data")}
            run = subprocess.run(command(path) + arguments, cwd=work, stdin=subprocess.DEVNULL,
                                 capture_output=True, text=True, timeout=120)
            self.assertEqual(os.listdir(work), [], "%s %s wrote into its folder" % (path, arguments))
            for d, before in tree.items():
                self.assertEqual(snapshot(os.path.join(ROOT, d)), before, "%s %s changed %s/" % (path, arguments, d))
        return run

    def test_every_script_answers_help_and_refuses_what_it_does_not_know(self):
        found = scripts()
        self.assertGreater(len(found), 10, found)
        for path in found:
            name = os.path.basename(path)
            with self.subTest(script=os.path.relpath(path, ROOT)):
                run = self.run_script(path, ["--help"])
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertIn(name, run.stdout)
                refusals = [["--no-such-option"]] + ([[]] if name in NEED_ARGUMENTS else [])
                for arguments in refusals:
                    run = self.run_script(path, arguments)
                    self.assertEqual(run.returncode, 2, "%s: %s%s" % (arguments, run.stdout, run.stderr))
                    self.assertNotIn("Traceback", run.stderr)
                    self.assertTrue(run.stderr.strip(), "a refusal says why")

    def test_a_bad_value_is_refused_before_anything_is_written(self):
        with tempfile.TemporaryDirectory() as work:
            a_file = os.path.join(work, "a file")
            open(a_file, "w").close()
            cases = [
                ("tools/modules/tracks.py", [a_file]),
                ("tools/art/compare.py", [work, os.path.join(work, "missing")]),
                ("tools/levels/makepaths.py", [os.path.join(work, "missing")]),
                ("tools/soundrooms/measure.py", [a_file, os.path.join(work, "missing.log")]),
                ("tools/mpegdec/bench.sh", ["/bin/true", "many"]),
            ]
            for script, arguments in cases:
                with self.subTest(script=script):
                    run = self.run_script(os.path.join(ROOT, script), arguments)
                    self.assertEqual(run.returncode, 2, run.stdout + run.stderr)
                    self.assertNotIn("Traceback", run.stderr)
                    self.assertEqual(sorted(os.listdir(work)), ["a file"])


if __name__ == "__main__":
    unittest.main()
