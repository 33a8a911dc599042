#!/usr/bin/python3
# The count check of a test phase: every test that the build lists for the
# phase (ctest --show-only=json-v1 with the phase's labels, taken once the
# phase's ctest has written every list it found out of date) must be in the
# phase's JUnit report, whatever its outcome (ctest reports a disabled test
# too, as "disabled"). A ctest that read a test list while another was writing
# it ran fewer tests and said nothing: a run that left tests out must not
# pass. Prints the phase's count; exits 1, naming the phase and the tests
# missing, when some are.
#   scripts/phase_count.py <phase> <listing (json)> <report (JUnit xml)>
import json
import sys
import xml.etree.ElementTree as ET


def listed(path):
    """The names of the listing's tests that are not disabled."""
    with open(path, encoding="utf-8", errors="replace") as listing:
        info = json.load(listing)
    names = []
    for test in info.get("tests", []):
        properties = {p.get("name"): p.get("value") for p in test.get("properties", [])}
        if properties.get("DISABLED") is not True:
            names.append(test.get("name"))
    return names


def reported(path):
    """The names of the report's tests (a disabled test is there too, with
    the status "disabled")."""
    return [case.get("name") for case in ET.parse(path).getroot().iter("testcase")]


def main():
    if len(sys.argv) != 4:
        print("usage: phase_count.py <phase> <listing> <report>", file=sys.stderr)
        return 2
    phase, listing, report = sys.argv[1:]
    try:
        expected = listed(listing)
    except (OSError, ValueError) as error:
        print(f"test: {phase}: the build's list of tests could not be read ({error})")
        return 1
    try:
        ran = set(reported(report))
    except (OSError, ET.ParseError) as error:
        print(f"test: {phase}: no report of the tests it ran ({error}); the build lists {len(expected)}")
        return 1
    missing = [name for name in expected if name not in ran]
    count = len(expected) - len(missing)
    if not missing:
        print(f"{phase}: ran {count} of the {len(expected)} tests the build lists")
        return 0
    print(f"test: {phase}: ran only {count} of the {len(expected)} tests the build lists; "
          f"missing: {', '.join(missing[:10])}{' and more' if len(missing) > 10 else ''}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
