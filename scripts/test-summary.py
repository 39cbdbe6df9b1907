"""Adds up the test results of the builds given as arguments.

An entry whose command asks for a GoogleTest report is a GoogleTest program:
it fails when it leaves no report or its report lists no test, whatever its
exit status (a program that called exit, or whose cases were all filtered
away, ran nothing). Any other entry is a plain script and counts as one test.
Under KEL_GTEST_FILTER (scripts/run-tests hands it to GoogleTest on purpose)
an entry that no case of the filter matches is named as skipped, the list of
cases that must run is not checked, and a run in which no case ran at all
fails. A whole entry may
skip only where the host cannot be asked to run its build: win32 where the
kernel runs no 32-bit code, win64 on a host that is not x86-64 Linux (which
scripts/setup gives 64-bit Wine); it then counts as one skipped test, and
anywhere else as a failed one. Every skipped entry and test case is named. A
case listed in tests/must-run.txt fails the run when it did not run although
its entry did: the host could run it and it skipped.
"""
import functools
import json
import os
import platform
import subprocess
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

top = Path(__file__).resolve().parent.parent


@functools.cache
def why_build_cannot_run(preset):
    """Why this host runs none of the preset's tests, or None where it must run them."""
    if preset == "win32":
        probe = subprocess.run([str(top / "scripts" / "kernel-runs-32bit")])
        return "this kernel runs no 32-bit code" if probe.returncode == 1 else None
    if preset == "win64":
        if sys.platform.startswith("linux") and platform.machine() == "x86_64":
            return None
        return "this host is not x86-64 Linux, where 64-bit Wine runs"
    return None


@functools.cache
def googletest_entries(build):
    """The build's entries that are GoogleTest programs, as ctest lists them."""
    listing = subprocess.run(["ctest", "--test-dir", str(build), "--show-only=json-v1"],
                             capture_output=True, text=True)
    if listing.returncode != 0:
        sys.exit(f"{build}: ctest cannot list the entries: {listing.stderr.strip()}")
    return {test["name"] for test in json.loads(listing.stdout).get("tests", [])
            if any(arg.startswith("--gtest_output=xml:") for arg in test.get("command", []))}


def must_run():
    """(preset, entry, case) of the cases that a host running their entry runs."""
    wanted = set()
    listing = top / "tests" / "must-run.txt"
    for line in listing.read_text().splitlines():
        line = line.split("#", 1)[0].split()
        if len(line) == 3:
            wanted.add(tuple(line))
    return wanted


def skip_reason(case):
    skipped = case.find("skipped")
    message = skipped.get("message", "") if skipped is not None else ""
    return message.strip().splitlines()[0] if message.strip() else "no reason given"


filtered = os.environ.get("KEL_GTEST_FILTER", "")
passed = failed = skipped = 0
cases_run = 0   # GoogleTest cases that ran, skips left out
skips = []      # what did not run, each named
ran_cases = {}  # (preset, entry) -> {case: ran}


def whole_entry_off(build, name, why, failure):
    """An entry that ran none of its cases: skipped for a known reason, else failed."""
    global skipped, failed
    if why:
        skips.append(f"{build.name} {name}: the whole entry ({why})")
        skipped += 1
    else:
        print(failure)
        failed += 1


for build in map(Path, sys.argv[1:]):
    results = build / "test-results"
    ctest = results / "ctest.xml"
    if not ctest.exists():
        print(f"{build}: no test results")
        failed += 1
        continue
    for case in ET.parse(ctest).getroot().iter("testcase"):
        name, status = case.get("name"), case.get("status")
        report = results / f"{name}.xml"
        if status == "run" or (status == "fail" and report.exists()):
            root = ET.parse(report).getroot() if report.exists() else None
            googletest = name in googletest_entries(build)
            if root is None:
                if googletest:
                    print(f"{build.name}: {name} ended with success but left no GoogleTest report")
                    failed += 1
                else:
                    passed += 1
                continue
            total = int(root.get("tests", 0))
            if total == 0 and googletest:
                whole_entry_off(build, name, filtered and f"no case matches KEL_GTEST_FILTER={filtered}",
                                f"{build.name}: {name} ran no test")
                continue
            bad = int(root.get("failures", 0)) + int(root.get("errors", 0))
            cases = ran_cases.setdefault((build.name, name), {})
            skipped_cases = 0
            for test in root.iter("testcase"):
                full = f"{test.get('classname')}.{test.get('name')}"
                off = test.get("result") == "skipped" or test.get("status") == "notrun"
                cases[full] = not off
                if off:
                    skipped_cases += 1
                    skips.append(f"{build.name} {name} {full}: {skip_reason(test)}")
            off = max(int(root.get("disabled", 0)) + int(root.get("skipped", 0)), skipped_cases)
            if status == "fail" and bad == 0:
                bad = 1  # the program failed after its tests had passed
            failed += bad
            skipped += off
            passed += max(total - bad - off, 0)
            cases_run += max(total - off, 0)
        elif status in ("notrun", "disabled") or case.find("skipped") is not None:
            whole_entry_off(build, name, why_build_cannot_run(build.name),
                            f"must run on this host but skipped: {build.name} {name} (the whole entry)")
        else:
            print(f"{build.name}: {name} failed without a report")
            failed += 1

for line in skips:
    print(f"skipped: {line}")

if filtered:
    print(f"the cases that must run were not checked: the run was filtered by KEL_GTEST_FILTER={filtered}")
    if cases_run == 0:
        print(f"no case matches KEL_GTEST_FILTER={filtered}")
        failed += 1
for preset, entry, case in [] if filtered else sorted(must_run()):
    cases = ran_cases.get((preset, entry))
    if cases is None:
        continue  # the entry itself did not run on this host
    if not cases.get(case, False):
        how = "skipped" if case in cases else "missing"
        print(f"must run on this host but {how}: {preset} {entry} {case}")
        failed += 1

line = f"{passed} passed, {failed} failed"
if skipped:
    line += f", {skipped} skipped"
print(line)
sys.exit(1 if failed else 0)
