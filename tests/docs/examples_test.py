#!/usr/bin/env python3
"""Runs the examples of README.md and docs/*.md that are marked as checked
and compares what they print with what the page shows.

A checked example is a console block right after a line <!-- checked -->.
Its lines starting with "$ " are commands, run in order by one bash from the
top of the repository with standard error joined to standard output; the
lines after a command are what it prints. On the page a tool stands for its
program in the build (gvf for build/opt/tools/gvf/gvf), and "…" in a printed
line stands for text that changes between runs. The build folder and /tmp
are those of this run, so runs side by side do not meet."""

import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile

MARK = "<!-- checked -->"
TOOLS = ("gvf", "qzz", "mpegdec", "modrender", "sbk")


def examples(path):
    """→ [(line number, [(command, [expected lines])])] of the checked blocks in a page."""
    lines = open(path, encoding="utf-8").read().split("\n")
    found = []
    for i, line in enumerate(lines):
        if line.strip() != MARK:
            continue
        start = i + 1
        if start >= len(lines) or lines[start].strip() != "```console":
            raise SystemExit("%s:%d: %s is not followed by a console block" % (path, i + 1, MARK))
        steps = []
        at = start + 1
        while lines[at].strip() != "```":
            text = lines[at]
            if text.startswith("$ "):
                steps.append((text[2:], []))
            elif steps:
                steps[-1][1].append(text)
            else:
                raise SystemExit("%s:%d: the block starts with output, not a command" % (path, at + 1))
            at += 1
        found.append((i + 1, steps))
    return found


def matches(expected, got):
    pattern = "".join(".*" if part == "…" else re.escape(part) for part in re.split("(…)", expected))
    return re.fullmatch(pattern, got) is not None


def run_block(steps, source, build, scratch):
    def local(text):
        return text.replace("build/opt/", build + "/").replace("/tmp/", scratch + "/")

    script = ["set -u"]
    for n, (command, _) in enumerate(steps):
        script.append("echo '@@@ %d'" % n)
        script.append(local(command))
    env = dict(os.environ)
    env["PATH"] = os.pathsep.join([os.path.join(build, "tools", t) for t in TOOLS] + [env.get("PATH", "")])
    run = subprocess.run(["bash", "-c", "\n".join(script)], cwd=source, env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    outputs = re.split(r"^@@@ \d+\n", run.stdout, flags=re.M)[1:]
    faults = []
    for n, (command, expected) in enumerate(steps):
        got = outputs[n].rstrip("\n").split("\n") if n < len(outputs) and outputs[n] else []
        want = [local(line) for line in expected]
        if len(got) != len(want) or not all(matches(w, g) for w, g in zip(want, got)):
            faults.append("$ %s\n  the page shows:\n    %s\n  it printed:\n    %s" % (
                command, "\n    ".join(want) or "(nothing)", "\n    ".join(got) or "(nothing)"))
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source", required=True, help="the top of the repository")
    parser.add_argument("--build", required=True, help="the build folder whose programs run")
    args = parser.parse_args()
    source = os.path.abspath(args.source)
    build = os.path.abspath(args.build)
    if build.startswith(source + os.sep):
        build = os.path.relpath(build, source)
    pages = [os.path.join(source, "README.md")] + sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    checked, faults = 0, []
    for page in pages:
        for line, steps in examples(page):
            with tempfile.TemporaryDirectory() as scratch:
                for fault in run_block(steps, source, build, scratch):
                    faults.append("%s:%d:\n%s" % (os.path.relpath(page, source), line, fault))
            checked += len(steps)
    for fault in faults:
        print(fault)
    print("%d example commands checked, %d differ from their page" % (checked, len(faults)))
    if checked == 0:
        print("no page marks an example as checked")
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
