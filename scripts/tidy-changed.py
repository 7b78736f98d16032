#!/usr/bin/python3
"""Runs clang-tidy (the checks of .clang-tidy) on the C++ sources a change touches.

The change is everything since the branch left BASE (default: main), committed
or not, untracked files included; or the files named on the command line.
A changed header is checked through one source that includes it. The
compile commands come from a configured build folder (default: build): the
libraries and test programs compile in unity batches, so a source's command
is its batch's, and the flags only GCC knows (its precompiled header, -Werror)
are left out.

Prints the findings on the lines the change touched (a function-size finding
when the change touched the function), or every finding of those files with
--whole-files; exits 1 when there is any, 0 when the change is clean, 2 when it
cannot run (no clang-tidy, no compile commands).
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
FINDING = re.compile(r"^(/[^:]+):(\d+):\d+: (warning|error): ")
SIZE_NOTE = re.compile(r": note: (\d+) lines including")
HUNK = re.compile(r"^@@ -\d+(?:,\d+)? \+(\d+)(?:,(\d+))? @@")


def git(*args):
    return subprocess.run(["git", "-C", str(ROOT), *args], capture_output=True, text=True, check=True).stdout


def changed_files(base):
    since = git("merge-base", base, "HEAD").strip()
    names = set(git("diff", "--name-only", "--diff-filter=ACMR", since).split())
    names |= set(git("ls-files", "--others", "--exclude-standard").split())
    return sorted(n for n in names if n.startswith(SOURCE_AREAS) and n.endswith((".cpp", ".h")))


def changed_lines(base, files):
    """For each file, the set of line numbers the change wrote (None: all of it, a new file)."""
    since = git("merge-base", base, "HEAD").strip()
    untracked = set(git("ls-files", "--others", "--exclude-standard").split())
    lines = {}
    for name in files:
        if name in untracked:
            lines[name] = None
            continue
        numbers = set()
        for line in git("diff", "-U0", since, "--", name).splitlines():
            match = HUNK.match(line)
            if match:
                start, count = int(match.group(1)), int(match.group(2) or "1")
                numbers.update(range(start, start + count))
        lines[name] = numbers
    return lines


def findings_of(output):
    """clang-tidy's output as findings: (file, line, the lines that tell it)."""
    found = []
    for line in output.splitlines():
        match = FINDING.match(line)
        if match:
            found.append([os.path.relpath(match.group(1), ROOT), int(match.group(2)), [line]])
        elif found and line.strip():
            found[-1][2].append(line)
    return found


def touched(finding, lines):
    """Whether the change wrote the finding's line, or a line of the function it sizes."""
    file, line, text = finding
    if file not in lines:
        return False
    written = lines[file]
    if written is None:
        return True
    span = 0
    for note in text:
        match = SIZE_NOTE.search(note)
        if match:
            span = int(match.group(1))
    return any(n in written for n in range(line, line + span + 1))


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
    """The sources to run on: the changed ones, and for a changed header one
    source that includes it (its own, where it has one)."""
    sources = [f for f in files if f.endswith(".cpp")]
    headers = [f for f in files if f.endswith(".h")]
    uncovered = []
    for header in headers:
        own = header[:-2] + ".cpp"
        if own in sources:
            continue
        if os.path.realpath(ROOT / own) in known:
            sources.append(own)
        else:
            uncovered.append(header)
    for source in sorted(known):
        if not uncovered:
            break
        rel = os.path.relpath(source, ROOT)
        if not rel.startswith(SOURCE_AREAS) or not os.path.isfile(source):
            continue
        text = pathlib.Path(source).read_text(encoding="utf-8", errors="replace")
        for header in [h for h in uncovered if '"%s"' % re.sub(r"^lib/", "", h) in text]:
            uncovered.remove(header)
            if rel not in sources:
                sources.append(rel)
    return sources, headers


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="*", help="check these instead of the change")
    parser.add_argument("--base", default="main", help="the change is what came since this revision")
    parser.add_argument("--build", default=str(ROOT / "build"), type=pathlib.Path, help="a configured build folder")
    parser.add_argument("--jobs", default=int(os.environ.get("MIRVO_JOBS", "2")), type=int)
    parser.add_argument("--whole-files", action="store_true", help="every finding of the files, not only the change's")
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
            return source, findings_of(done.stdout), done.returncode

        lines = None if args.whole_files or args.files else changed_lines(args.base, files)
        shown = total = 0
        failed = False
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            for source, findings, code in pool.map(run, runnable):
                total += len(findings)
                mine = [f for f in findings if lines is None or touched(f, lines)]
                shown += len(mine)
                state = "%d finding(s)" % len(mine) if mine else ("failed" if code and not findings else "clean")
                print("tidy-changed: %s: %s" % (source, state))
                failed = failed or bool(mine) or (code != 0 and not findings)
                for _, _, text in mine:
                    for line in text:
                        print("  " + line)
        print("tidy-changed: %d finding(s) on what the change wrote, %d in the files checked" % (shown, total))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
