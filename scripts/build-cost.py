#!/usr/bin/env python3
"""What a finished ninja build cost, read from its .ninja_log and build.ninja.

Usage: scripts/build-cost.py BUILD_DIR [--cpu-log FILE] [--jobs N ...] [--top N]
       scripts/build-cost.py --junit CTEST_JUNIT.xml [--jobs N ...] [--top N]

Prints the summed step time by kind, the slowest steps, the critical path
(the longest chain of steps that wait on each other) and, for each --jobs N,
the wall time of the same steps replayed on N workers in the order the build
ran them. Step times are the log's wall times, which a busy machine stretches;
with --cpu-log (what scripts/measure-build.sh records: "user sys rss output"
per compile and link) those steps count their CPU time instead.
With --junit it reads ctest's --output-junit file: summed test time, the
slowest tests, and the tests replayed on N workers, longest first as ctest
orders them once it knows their times.
"""
import argparse
import heapq
import os
import re
import sys
from collections import defaultdict


def read_log(build):
    """Output path -> (start, end) in ms, the last run of each command."""
    steps = {}
    with open(os.path.join(build, ".ninja_log")) as f:
        for line in f:
            if line.startswith("#"):
                continue
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 5:
                continue
            start, end, _mtime, path, _hash = parts
            steps[path] = (int(start), int(end))
    return steps


def split_unescaped(text):
    """Words of a ninja build line, with `$ `, `$:` and `$$` unescaped."""
    words, cur, i = [], [], 0
    while i < len(text):
        c = text[i]
        if c == "$" and i + 1 < len(text):
            cur.append(text[i + 1])
            i += 2
            continue
        if c == " ":
            if cur:
                words.append("".join(cur))
                cur = []
        else:
            cur.append(c)
        i += 1
    if cur:
        words.append("".join(cur))
    return words


def read_graph(build):
    """Edges as (outputs, rule, inputs), from build.ninja and what it includes."""
    edges = []

    def parse(path):
        with open(path) as f:
            text = f.read().replace("$\n", "")
        for line in text.split("\n"):
            if line.startswith(("include ", "subninja ")):
                parse(os.path.join(build, line.split(None, 1)[1].strip()))
                continue
            if not line.startswith("build "):
                continue
            body = line[len("build "):]
            # The first colon not escaped by `$` ends the outputs.
            m = re.search(r"(?<!\$):", body)
            if not m:
                continue
            outs = [w for w in split_unescaped(body[: m.start()]) if w != "|"]
            rest = split_unescaped(body[m.end():])
            if not rest:
                continue
            rule, ins = rest[0], [w for w in rest[1:] if w not in ("|", "||", "|@")]
            edges.append((outs, rule, ins))

    parse(os.path.join(build, "build.ninja"))
    return edges


def kind_of(path, rule):
    if rule.startswith("CXX_COMPILER") or rule.startswith("C_COMPILER"):
        if path.endswith((".gch", ".pch")) or "cmake_pch" in path:
            return "precompiled header"
        if "_autogen/" in path or "mocs_compilation" in path:
            return "compile: moc output"
        if path.startswith("tests/"):
            return "compile: tests"
        if path.startswith("bench/"):
            return "compile: benchmarks"
        return "compile: libraries and programs"
    if "LINKER" in rule:
        return "link"
    if rule == "CUSTOM_COMMAND" and ("autogen" in path.lower() or "_autogen" in path):
        return "moc / autogen"
    return "other"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build", nargs="?")
    ap.add_argument("--cpu-log")
    ap.add_argument("--junit")
    ap.add_argument("--jobs", type=int, action="append", default=[])
    ap.add_argument("--top", type=int, default=15)
    args = ap.parse_args()
    if args.junit:
        return tests(args)
    if not args.build:
        ap.error("a build folder or --junit")

    cpu = {}
    if args.cpu_log:
        with open(args.cpu_log) as f:
            for line in f:
                parts = line.split(None, 3)
                if len(parts) == 4 and parts[3].strip():
                    try:
                        cpu[parts[3].strip()] = (float(parts[0]) + float(parts[1]), int(parts[2]))
                    except ValueError:
                        pass  # a line of a command that failed

    log = read_log(args.build)
    edges = read_graph(args.build)

    producer = {}
    for i, (outs, _rule, _ins) in enumerate(edges):
        for o in outs:
            producer[o] = i
    dur, first_start = [0.0] * len(edges), [float("inf")] * len(edges)
    timed_cpu = timed_wall = 0.0
    untimed = []
    for i, (outs, _rule, _ins) in enumerate(edges):
        for o in outs:
            if o in log:
                s, e = log[o]
                first_start[i] = s
                if o in cpu:
                    dur[i] = cpu[o][0]
                    timed_cpu += cpu[o][0]
                    timed_wall += (e - s) / 1000.0
                else:
                    dur[i] = (e - s) / 1000.0
                    untimed.append(i)
                break
    # Steps without a CPU record (moc, copies) count their wall time as much
    # stretched as the timed steps' was.
    stretch = timed_cpu / timed_wall if cpu and timed_wall else 1.0
    for i in untimed:
        dur[i] *= stretch
    deps = [sorted({producer[x] for x in ins if x in producer and producer[x] != i})
            for i, (_outs, _rule, ins) in enumerate(edges)]

    ran = [i for i in range(len(edges)) if first_start[i] != float("inf")]
    total = sum(dur[i] for i in ran)
    by_kind = defaultdict(lambda: [0, 0.0])
    for i in ran:
        k = kind_of(edges[i][0][0], edges[i][1])
        by_kind[k][0] += 1
        by_kind[k][1] += dur[i]
    timed = sum(1 for i in ran if any(o in cpu for o in edges[i][0]))
    print(f"{len(ran)} steps, {total:.0f} s summed ({timed} steps by their CPU time, the rest by wall time"
          + (f" x {stretch:.2f}, the CPU share the timed steps got)" if cpu else ")"))
    for k, (n, t) in sorted(by_kind.items(), key=lambda kv: -kv[1][1]):
        print(f"  {k:34s} {n:5d} steps {t:8.0f} s  {100 * t / total if total else 0:5.1f}%")

    print(f"slowest {args.top} steps:")
    for i in sorted(ran, key=lambda i: -dur[i])[: args.top]:
        rss = cpu.get(edges[i][0][0], (0, 0))[1]
        print(f"  {dur[i]:7.1f} s  {rss / 1024:6.0f} MB  {edges[i][0][0]}")

    # Critical path: longest chain by summed duration (edges in a DAG).
    finish, via = {}, {}
    sys.setrecursionlimit(100000)

    def longest(i):
        if i in finish:
            return finish[i]
        best, arg = 0.0, None
        for d in deps[i]:
            f = longest(d)
            if f > best:
                best, arg = f, d
        finish[i], via[i] = best + dur[i], arg
        return finish[i]

    end = max(range(len(edges)), key=longest)
    chain, i = [], end
    while i is not None:
        if dur[i] > 0:
            chain.append(i)
        i = via[i]
    print(f"critical path {finish[end]:.0f} s over {len(chain)} steps; its longest:")
    for i in sorted(chain, key=lambda i: -dur[i])[:6]:
        print(f"  {dur[i]:7.1f} s  {edges[i][0][0]}")

    # Replay on N workers: a step starts once its inputs are built, in the order the build ran them.
    for jobs in args.jobs:
        waiting = {i: len(deps[i]) for i in range(len(edges))}
        users = defaultdict(list)
        for i in range(len(edges)):
            for d in deps[i]:
                users[d].append(i)
        ready = [(first_start[i], i) for i in range(len(edges)) if waiting[i] == 0]
        heapq.heapify(ready)
        running, now, busy = [], 0.0, 0
        while ready or running:
            while ready and busy < jobs:
                _, i = heapq.heappop(ready)
                if dur[i] == 0:
                    heapq.heappush(running, (now, i))
                else:
                    busy += 1
                    heapq.heappush(running, (now + dur[i], i))
            t, i = heapq.heappop(running)
            now = t
            if dur[i] > 0:
                busy -= 1
            for u in users[i]:
                waiting[u] -= 1
                if waiting[u] == 0:
                    heapq.heappush(ready, (first_start[u], u))
        print(f"on {jobs} workers: {now:.0f} s ({now / 60:.1f} min); summed / {jobs} = {total / jobs / 60:.1f} min")


def tests(args):
    import xml.etree.ElementTree as ET
    cases = [(float(c.get("time", 0)), c.get("name"), c.get("status"))
             for c in ET.parse(args.junit).getroot().iter("testcase")]
    total = sum(t for t, _n, _s in cases)
    failed = [n for _t, n, s in cases if s == "fail"]
    print(f"{len(cases)} tests, {total:.0f} s summed, {len(failed)} not passed")
    print(f"slowest {args.top} tests:")
    for t, n, _s in sorted(cases, reverse=True)[: args.top]:
        print(f"  {t:7.1f} s  {n}")
    for jobs in args.jobs:
        workers = [0.0] * jobs
        for t, _n, _s in sorted(cases, reverse=True):
            heapq.heapreplace(workers, workers[0] + t)
        print(f"on {jobs} workers: {max(workers):.0f} s ({max(workers) / 60:.1f} min)")


if __name__ == "__main__":
    main()
