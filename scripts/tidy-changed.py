#!/usr/bin/python3
"""Runs clang-tidy (the checks of .clang-tidy) on the C++ sources a change touches.

The change is everything since the branch left BASE (default: main), committed
or not, untracked files included; or the files named on the command line.
Changed headers are checked through the sources that include them. The
compile commands come from a configured build folder (default: build): the
libraries and test programs compile in unity batches, so a source's command
is its batch's, and the flags only GCC knows (its precompiled header, -Werror)
are left out.

Prints clang-tidy's findings and exits 1 when there is any, 0 when the change
is clean, 2 when it cannot run (no clang-tidy, no compile commands).
"""

import argparse
import concurrent.futures
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCE_AREAS = ("lib/", "engine/", "runner/", "tests/", "bench/", "fuzz/", "protocol/")
UNITY_INCLUDE = re.compile(r'^#include "(.+)"')


def git(*args):
    return subprocess.run(["git", "-C", str(ROOT), *args], capture_output=True, text=True, check=True).stdout


def changed_files(base):
    since = git("merge-base", base, "HEAD").strip()
    names = set(git("diff", "--name-only", "--diff-filter=ACMR", since).split())
    names |= set(git("ls-files", "--others", "--exclude-standard").split())
    return sorted(n for n in names if n.startswith(SOURCE_AREAS) and n.endswith((".cpp", ".h")))


def commands_by_source(build):
    """Each source's compile entry; a unity batch's entry stands for every source it includes."""
    database = build / "compile_commands.json"
    if not database.is_file():
        return None
    found = {}
    for entry in json.loads(database.read_text()):
        file = entry["file"]
        if "/Unity/" in file and os.path.isfile(file):
            for line in open(file, encoding="utf-8"):
                match = UNITY_INCLUDE.match(line)
                if match:
                    found.setdefault(os.path.realpath(match.group(1)), entry)
        else:
            found.setdefault(os.path.realpath(file), entry)
    return found


def clang_command(entry, source):
    command = entry.get("command") or " ".join(entry["arguments"])
    command = re.sub(r"-o \S+ -c \S+", "-c " + source, command)
    command = re.sub(r"-include \S*cmake_pch\.hxx", "", command)
    for flag in ("-Werror", "-Winvalid-pch"):
        command = command.replace(" " + flag + " ", " ")
    return {"directory": entry["directory"], "command": command, "file": source}


def sources_for(files, known):
    """The sources to run on: the changed ones, and for a changed header those that include it."""
    sources = [f for f in files if f.endswith(".cpp")]
    headers = [f for f in files if f.endswith(".h")]
    if headers:
        spelled = [re.sub(r"^lib/", "", h) for h in headers]
        for source in sorted(known):
            rel = os.path.relpath(source, ROOT)
            if not rel.startswith(SOURCE_AREAS) or rel in sources or not os.path.isfile(source):
                continue
            text = pathlib.Path(source).read_text(encoding="utf-8", errors="replace")
            if any('"%s"' % name in text for name in spelled):
                sources.append(rel)
    return sources, headers


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="*", help="check these instead of the change")
    parser.add_argument("--base", default="main", help="the change is what came since this revision")
    parser.add_argument("--build", default=str(ROOT / "build"), type=pathlib.Path, help="a configured build folder")
    parser.add_argument("--jobs", default=int(os.environ.get("MIRVO_JOBS", "2")), type=int)
    args = parser.parse_args()

    tidy = shutil.which("clang-tidy-14") or shutil.which("clang-tidy")
    if not tidy:
        print("tidy-changed: clang-tidy is not installed (Debian: clang-tidy-14)", file=sys.stderr)
        return 2
    known = commands_by_source(args.build.resolve())
    if known is None:
        print("tidy-changed: no compile_commands.json in %s; configure a build there first" % args.build, file=sys.stderr)
        return 2
    files = [os.path.relpath(os.path.realpath(f), ROOT) for f in args.files] if args.files else changed_files(args.base)
    sources, headers = sources_for(files, known)
    runnable = [s for s in sources if os.path.realpath(ROOT / s) in known]
    for skipped in sorted(set(sources) - set(runnable)):
        print("tidy-changed: %s is in no compile command (not built here); skipped" % skipped)
    if not runnable:
        print("tidy-changed: no changed source to check")
        return 0

    with tempfile.TemporaryDirectory() as folder:
        entries = [clang_command(known[os.path.realpath(ROOT / s)], str(ROOT / s)) for s in runnable]
        (pathlib.Path(folder) / "compile_commands.json").write_text(json.dumps(entries))
        header_filter = "|".join(re.escape(str(ROOT / h)) for h in headers) or "^$"

        def run(source):
            done = subprocess.run([tidy, "-p", folder, "--quiet", "--header-filter=" + header_filter,
                                   "--extra-arg=-Wno-unknown-warning-option", str(ROOT / source)],
                                  capture_output=True, text=True, cwd=ROOT)
            findings = [line for line in done.stdout.splitlines() if line.strip()]
            return source, findings, done.returncode

        failed = False
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            for source, findings, code in pool.map(run, runnable):
                found = any(": warning: " in line or ": error: " in line for line in findings)
                print("tidy-changed: %s: %s" % (source, "findings" if found else ("failed" if code else "clean")))
                if found or code:
                    failed = True
                    for line in findings:
                        print("  " + line)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
