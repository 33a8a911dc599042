#!/usr/bin/python3
# Prints the many-rounds check's table from the phases' JUnit reports:
# build/rounds/<round>/<phase>.xml. One line per test that failed in some
# round (with the rounds it failed), then the totals per build.
import collections
import os
import sys
import xml.etree.ElementTree as ET

top = sys.argv[1] if len(sys.argv) > 1 else "build/rounds"
runs = collections.Counter()      # (build, test) -> rounds run
failures = collections.defaultdict(list)  # (build, test) -> rounds failed
rounds = collections.defaultdict(set)     # build -> rounds
for round_name in sorted(os.listdir(top), key=lambda n: int(n) if n.isdigit() else 0):
    folder = os.path.join(top, round_name)
    if not os.path.isdir(folder):
        continue
    for report in sorted(os.listdir(folder)):
        if not report.endswith(".xml"):
            continue
        build = "sanitizer" if report.startswith("asan") else "release"
        try:
            root = ET.parse(os.path.join(folder, report)).getroot()
        except ET.ParseError as error:
            print(f"round {round_name}: {report} unreadable ({error})")
            continue
        rounds[build].add(round_name)
        for case in root.iter("testcase"):
            key = (build, case.get("name"))
            runs[key] += 1
            if case.get("status") == "fail" or case.find("failure") is not None:
                failures[key].append(round_name)

print(f"{'build':<10} {'test':<90} {'rounds':>6} {'failed':>6}  in rounds")
for key in sorted(failures):
    build, name = key
    print(f"{build:<10} {name:<90} {runs[key]:>6} {len(failures[key]):>6}  {' '.join(failures[key])}")
for build in sorted(rounds):
    tests = [key for key in runs if key[0] == build]
    failed = sum(len(failures[key]) for key in tests)
    print(f"{build}: {len(tests)} tests, {len(rounds[build])} rounds, {sum(runs[k] for k in tests)} runs, {failed} failures")
sys.exit(1 if failures else 0)
