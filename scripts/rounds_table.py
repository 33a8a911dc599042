#!/usr/bin/python3
# Prints the many-rounds check's table from what each round left in
# build/rounds/<round>/: the phases' JUnit reports (<phase>.xml), the list of
# reports the round should have written (expected, one phase a line) and the
# round's log (log.txt). One line per test that failed, was skipped or did not
# run in some round, with the rounds (a test that skipped itself in some rounds
# and ran in others names those too), one per missing or unreadable report,
# then the totals per build. Exits 0 exactly when every round has every report
# it should, no test failed or did not run, and no round's log names a failure
# the reports miss.
#   scripts/rounds_table.py [folder of rounds (build/rounds)]
import collections
import os
import re
import sys
import xml.etree.ElementTree as ET


# What ctest writes into <skipped message=...> for a test that skipped itself
# by its exit status: "SKIP_RETURN_CODE=<code>". The game's tests exit with
# their skip return code exactly when GoogleTest reports them skipped and not
# failed (tests/support/test_main.cpp). "SKIP_REGULAR_EXPRESSION_MATCHED", a
# skip read from what a test printed, is no skip here: a failure whose message
# quotes another run's "[  SKIPPED ]" line matches such an expression too, and
# its test may have failed. Like any other message (the executable is missing,
# the set-up failed) it counts as a test that did not run.
def skipped_itself(message):
    return bool(re.fullmatch(r"SKIP_RETURN_CODE=-?\d+", message))


def build_of(phase):
    return "sanitizer" if phase.startswith("asan") else "release"


def round_key(name):
    return (0, int(name)) if name.isdigit() else (1, name)


def failed_in_log(path):
    """The tests a round's log lists under ctest's "The following tests
    FAILED:", by build, and the round's closing line: "passed", "some tests
    failed", or anything else when the round stopped early."""
    named = set()
    if not os.path.exists(path):
        return named, None
    build = "release"
    in_list = False
    with open(path, encoding="utf-8", errors="replace") as log:
        lines = log.read().splitlines()
    for line in lines:
        if line.startswith("== tests ("):
            build = "sanitizer" if "sanitizer build" in line else "release"
            in_list = False
        elif line.startswith("The following tests FAILED:"):
            in_list = True
        elif in_list:
            match = re.match(r"\s+\d+ - (\S+) \(", line)
            if match:
                named.add((build, match.group(1)))
            else:
                in_list = False
    return named, next((line for line in reversed(lines) if line.strip()), "")


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else "build/rounds"
    if not os.path.isdir(top):
        print(f"no rounds in {top}")
        return 1
    runs = collections.Counter()               # (build, test) -> rounds it ran in
    ran = collections.defaultdict(set)         # (build, test) -> rounds it ran in, not skipped
    outcomes = collections.defaultdict(list)   # (kind, build, test) -> rounds
    phase_faults = []                          # (round, phase, what)
    log_faults = []                            # (round, what)
    seen = collections.defaultdict(set)        # (build, phase) -> tests seen in any round
    present = collections.defaultdict(set)     # (round, build, phase) -> tests there
    rounds = collections.defaultdict(set)      # build -> rounds
    round_names = sorted((n for n in os.listdir(top) if os.path.isdir(os.path.join(top, n))), key=round_key)
    for round_name in round_names:
        folder = os.path.join(top, round_name)
        try:
            with open(os.path.join(folder, "expected"), encoding="utf-8") as f:
                expected = [line.strip() for line in f if line.strip()]
        except OSError as error:
            phase_faults.append((round_name, "expected", f"no list of expected reports ({error.strerror})"))
            expected = []
        reports = {name[:-4] for name in os.listdir(folder) if name.endswith(".xml")}
        failed_here = set()
        for phase in sorted(set(expected) | reports):
            build = build_of(phase)
            rounds[build].add(round_name)
            path = os.path.join(folder, phase + ".xml")
            if phase not in reports:
                phase_faults.append((round_name, phase, "report missing"))
                continue
            try:
                root = ET.parse(path).getroot()
            except (ET.ParseError, OSError) as error:
                phase_faults.append((round_name, phase, f"report unreadable ({error})"))
                continue
            if phase not in expected:
                phase_faults.append((round_name, phase, "report not expected in this round"))
            for case in root.iter("testcase"):
                name = case.get("name")
                key = (build, name)
                seen[(build, phase)].add(name)
                present[(round_name, build, phase)].add(name)
                runs[key] += 1
                skipped = case.find("skipped")
                if case.get("status") == "fail" or case.find("failure") is not None:
                    outcomes[("failed", build, name)].append(round_name)
                    failed_here.add(key)
                elif case.get("status") == "disabled":
                    outcomes[("disabled", build, name)].append(round_name)
                elif case.get("status") == "notrun":
                    message = skipped.get("message", "") if skipped is not None else ""
                    if skipped_itself(message):
                        outcomes[("skipped", build, name)].append(round_name)
                    else:
                        outcomes[("not run", build, name)].append(round_name)
                        failed_here.add(key)
                if case.get("status") in ("run", "fail"):
                    ran[key].add(round_name)
        named, closing = failed_in_log(os.path.join(folder, "log.txt"))
        if closing is None:
            log_faults.append((round_name, "no log.txt"))
        elif closing not in ("passed", "some tests failed"):
            log_faults.append((round_name, f"the round stopped early: {closing}"))
        for key in sorted(named - failed_here):
            log_faults.append((round_name, f"the log names {key[1]} ({key[0]}) failed; no report does"))
        if closing == "some tests failed" and not failed_here and not any(f[0] == round_name for f in phase_faults):
            log_faults.append((round_name, "the log says some tests failed; the reports count none"))
        if closing == "passed" and failed_here:
            log_faults.append((round_name, "the log says passed; the reports count failures"))

    # A test that a phase ran in some round but not in another vanished there.
    for (round_name, build, phase), names in list(present.items()):
        for name in sorted(seen[(build, phase)] - names):
            outcomes[("not run", build, name)].append(round_name)
    for build, phase in seen:
        for round_name in rounds[build]:
            if (round_name, build, phase) not in present and not any(
                f[0] == round_name and f[1] == phase for f in phase_faults
            ):
                for name in sorted(seen[(build, phase)]):
                    outcomes[("not run", build, name)].append(round_name)

    print(f"{'build':<10} {'test':<90} {'rounds':>6} {'what':>8}  in rounds")
    for kind, build, name in sorted(outcomes, key=lambda k: (k[1], k[2], k[0])):
        in_rounds = sorted(set(outcomes[(kind, build, name)]), key=round_key)
        # A test that skipped itself in some rounds only: where it ran too.
        ran_too = sorted(ran[(build, name)], key=round_key) if kind == "skipped" else []
        also = f" (ran in {' '.join(ran_too)})" if ran_too else ""
        print(f"{build:<10} {name:<90} {runs[(build, name)]:>6} {kind:>8}  {' '.join(in_rounds)}{also}")
    for round_name, phase, what in phase_faults:
        print(f"round {round_name}: {phase}: {what}")
    for round_name, what in log_faults:
        print(f"round {round_name}: {what}")
    for build in sorted(rounds):
        tests = {key for key in runs if key[0] == build}

        def count(kind):
            return sum(len(set(v)) for (k, b, _), v in outcomes.items() if k == kind and b == build)

        print(
            f"{build}: {len(tests)} tests, {len(rounds[build])} rounds, {sum(runs[k] for k in tests)} runs, "
            f"{count('failed')} failed, {count('not run')} not run, {count('skipped')} skipped, "
            f"{count('disabled')} disabled"
        )
    bad = phase_faults or log_faults or any(kind in ("failed", "not run") for kind, _, _ in outcomes)
    if not round_names:
        print(f"no rounds in {top}")
        bad = True
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
