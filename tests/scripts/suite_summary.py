#!/usr/bin/env python3
"""One suite's line in dev.sh's summary, from CTest's JUnit results: passed, failed, skipped,
time and log, then every failure and every skip with its reason. Exits 1 if anything failed."""
import re
import sys
import xml.etree.ElementTree as ElementTree

SKIPPED_BY_TEST = "SKIP_REGULAR_EXPRESSION_MATCHED"


def skip_reason(output):
    """The reason a GoogleTest case gave for its skip: the lines after 'file:line: Skipped'."""
    match = re.search(r"Skipped\n(.*?)\n*\[  SKIPPED \]", output, re.S)
    if match and match.group(1).strip():
        return " ".join(match.group(1).split())
    match = re.search(r"^SKIP[: ]+(.*)$", output, re.M)  # a script's own skip line
    return match.group(1).strip() if match else ""


def failed_in(output):
    """Whether a run's output shows a failure: GoogleTest's, or a sanitizer's report. CTest counts
    any run whose output holds '[  SKIPPED ]' as a skip, a failed one too: GoogleTest reports
    every test as skipped where a global set-up fails, and a test that skips may fail after."""
    return bool(re.search(r"^(\S+:\d+: Failure|\[  FAILED  \] .*|==\d+==ERROR: .*)$", output, re.M))


def failure_reason(case, output):
    """The first line of what went wrong: a failed expectation, a timeout, a missing program."""
    lines = output.splitlines()
    for at, line in enumerate(lines):
        where = re.match(r"^(\S+:\d+): Failure$", line)
        if not where:
            continue
        # A GoogleTest expectation: where, the test's own words (its last line), what was compared
        block = []
        for line_after in lines[at + 1:at + 9]:
            if not line_after.strip() or line_after.startswith("[") or re.match(r"^\S+:\d+: ", line_after):
                break
            block.append(line_after.strip())
        if not block:
            return where.group(1)
        said, compared = block[-1], " ".join(block[:-1])
        return (f"{where.group(1)}: {said}" + (f" ({compared})" if compared else ""))[:240]
    for pattern in (r"^==\d+==ERROR: .*$", r"^.*(?:Error|error:|not ok).*$", r"^.*[Ff]ailed.*$"):
        match = re.search(pattern, output, re.M)
        if match:
            return match.group(0).strip()[:200]
    skipped = case.find("skipped")
    if skipped is not None:
        return skipped.get("message", "not run")
    return "see the log"


def main():
    suite, status, seconds, junit, log = sys.argv[1:6]
    status, seconds = int(status), int(seconds)
    passed, failed, skipped = [], [], []
    try:
        cases = ElementTree.parse(junit).getroot().iter("testcase")
    except (OSError, ElementTree.ParseError):
        cases = []
    for case in cases:
        name = case.get("name", "?").split("  # GetParam()")[0]
        output = case.findtext("system-out") or ""
        skip = case.find("skipped")
        if case.get("status") == "run":
            passed.append(name)
        elif skip is not None and skip.get("message") == SKIPPED_BY_TEST and failed_in(output):
            failed.append((name, failure_reason(case, output)))
        elif skip is not None and skip.get("message") == SKIPPED_BY_TEST:
            # A skip says what this system lacks; one that does not may hide a failure.
            reason = skip_reason(output)
            if reason:
                skipped.append((name, reason))
            else:
                failed.append((name, "skipped without a reason"))
        elif case.get("status") == "disabled":  # CTest's DISABLED, GoogleTest's DISABLED_
            skipped.append((name, "disabled: runs only when asked for by name"))
        else:
            failed.append((name, failure_reason(case, output)))
    minutes = f"{seconds // 60}:{seconds % 60:02d}"
    counts = [str(len(found)) for found in (passed, failed, skipped)]
    if not (passed or failed or skipped):
        counts = ["-"] * 3  # a step without tests (the build), or one that never reached them
    print(f"{suite:<9} {counts[0]:>7} {counts[1]:>7} {counts[2]:>8} {minutes:>7}  {log}")
    for name, reason in failed:
        print(f"    failed:  {name}: {reason}")
    for name, reason in skipped:
        print(f"    skipped: {name}: {reason}")
    if status != 0 and not failed:
        step = "its build or set-up" if not passed else "a step after its tests"
        step = "it" if suite == "build" else step
        print(f"    {step} failed (exit status {status}): see the log")
    return 1 if status != 0 or failed else 0


if __name__ == "__main__":
    sys.exit(main())
