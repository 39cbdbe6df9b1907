"""Adds up the test results of the builds given as arguments.

Each ctest entry is a GoogleTest program that writes an XML report; a program
that crashed before writing one counts as one failed test, one that was
skipped (the host cannot run it) as one skipped test.
"""
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

passed = failed = skipped = 0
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
            if root is None:
                passed += 1
                continue
            total = int(root.get("tests", 0))
            bad = int(root.get("failures", 0)) + int(root.get("errors", 0))
            off = int(root.get("disabled", 0)) + int(root.get("skipped", 0))
            skipped_cases = sum(1 for c in root.iter("testcase") if c.get("result") == "skipped")
            off = max(off, skipped_cases)
            if status == "fail" and bad == 0:
                bad = 1  # the program failed after its tests had passed
            failed += bad
            skipped += off
            passed += max(total - bad - off, 0)
        elif status in ("notrun", "disabled") or case.find("skipped") is not None:
            print(f"{build.name}: {name} skipped")
            skipped += 1
        else:
            print(f"{build.name}: {name} failed without a report")
            failed += 1

line = f"{passed} passed, {failed} failed"
if skipped:
    line += f", {skipped} skipped"
print(line)
sys.exit(1 if failed else 0)
