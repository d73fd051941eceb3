#!/usr/bin/env python3
"""Tests of dev.sh's summary: from CTest's JUnit results of a made-up suite, the counts, each
failure and skip with its reason, and an exit status that fails the run whenever anything failed."""
import os
import subprocess
import sys
import tempfile
import unittest

SUMMARY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "suite_summary.py")

JUNIT = """<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="5" failures="2" skipped="2">
  <testcase name="Wine/Refresh.Rate/Plain144  # GetParam() = Plain144" status="fail">
    <failure message=""/>
    <system-out>[ RUN      ] Wine/Refresh.Rate/Plain144
tests/rate_test.cpp:81: Failure
Expected: (rate.steps_per_second) &gt; (115.2), actual: 60 vs 115.2
the demo stepped at 60 Hz on a 144 Hz monitor
[  FAILED  ] Wine/Refresh.Rate/Plain144</system-out>
  </testcase>
  <testcase name="Hangs.Forever" status="fail"><failure message=""/><system-out></system-out></testcase>
  <testcase name="Gpu.RenderNode" status="notrun">
    <skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
    <system-out>tests/no_gl_driver_test.cpp:50: Skipped
no mount namespace can be made here

[  SKIPPED ] Gpu.RenderNode (0 ms)</system-out>
  </testcase>
  <testcase name="Missing.Program" status="notrun">
    <skipped message="Unable to find executable"/><system-out></system-out>
  </testcase>
  <testcase name="Core.Sine" status="run"><system-out></system-out></testcase>
  <testcase name="Wine.DISABLED_Hangs" status="disabled"><skipped message="Disabled"/>
    <system-out>Disabled</system-out></testcase>
</testsuite>
"""


def summarise(suite, status, junit_text):
    with tempfile.TemporaryDirectory() as directory:
        junit = os.path.join(directory, "suite.xml")
        if junit_text is not None:
            with open(junit, "w", encoding="utf-8") as out:
                out.write(junit_text)
        done = subprocess.run([sys.executable, SUMMARY, suite, str(status), "75", junit, "the.log"],
                              capture_output=True, text=True, check=False)
        return done.returncode, done.stdout


class Summary(unittest.TestCase):
    def test_counts_and_reasons(self):
        code, text = summarise("default", 8, JUNIT)
        lines = text.splitlines()
        self.assertEqual(lines[0].split(), ["default", "1", "3", "2", "1:15", "the.log"])
        self.assertIn("failed:  Wine/Refresh.Rate/Plain144: tests/rate_test.cpp:81: the demo "
                      "stepped at 60 Hz on a 144 Hz monitor", text)
        self.assertIn("failed:  Hangs.Forever: see the log", text)
        # A program CTest could not find is a failure, not a skip.
        self.assertIn("failed:  Missing.Program: Unable to find executable", text)
        self.assertIn("skipped: Gpu.RenderNode: no mount namespace can be made here", text)
        self.assertIn("skipped: Wine.DISABLED_Hangs: disabled", text)
        self.assertEqual(code, 1)

    def test_status_alone_fails_the_suite(self):
        cases = [  # (suite, exit status, JUnit, exit code, a line the summary must hold)
            ("build", 0, None, 0, "build - - - 1:15 the.log"),
            ("build", 1, None, 1, "it failed (exit status 1)"),
            ("sanitize", 2, None, 1, "its build or set-up failed (exit status 2)"),
            ("windows", 1, JUNIT.replace('status="fail"', 'status="run"').replace(
                "Missing.Program\" status=\"notrun\"", "Missing.Program\" status=\"run\""),
             1, "a step after its tests failed (exit status 1)"),
        ]
        for suite, status, junit, code, line in cases:
            with self.subTest(suite=suite, status=status):
                got_code, text = summarise(suite, status, junit)
                self.assertEqual(got_code, code, text)
                self.assertIn(line, " ".join(text.split()) if "-" in line else text)

    def test_a_skip_that_hides_a_failure_is_a_failure(self):
        # CTest counts a run as skipped wherever its output holds "[  SKIPPED ]", a failed one too.
        set_up_failed = """tests/wine_e2e_test.cpp:94: Failure
Value of: StartWineSession(*g_session, "/usr/lib/wine/wine64", true, true, error)
  Actual: false
Expected: true
Xvfb did not start
[ RUN      ] Wine/Scale.Blocks/At100Percent
tests/wine_e2e_test.cpp:509: Skipped

[  SKIPPED ] Wine/Scale.Blocks/At100Percent (0 ms)
[  PASSED  ] 0 tests.
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] Wine/Scale.Blocks/At100Percent
[  FAILED  ] 0 tests, listed below:"""
        leaked = """tests/no_gl_driver_test.cpp:79: Skipped
this machine has a GPU device; GL may be real
[  SKIPPED ] Gpu.NoDriver (0 ms)
==4711==ERROR: LeakSanitizer: detected memory leaks"""
        no_reason = """tests/x11_desktops_test.cpp:44: Skipped

[  SKIPPED ] Depth.Colours (0 ms)"""
        cases = [  # (output, what the summary says of it)
            (set_up_failed, "failed:  Case: tests/wine_e2e_test.cpp:94: Xvfb did not start"),
            (leaked, "failed:  Case: ==4711==ERROR: LeakSanitizer: detected memory leaks"),
            (no_reason, "failed:  Case: skipped without a reason"),
        ]
        for output, line in cases:
            with self.subTest(line=line):
                junit = f"""<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="1" failures="0" skipped="1">
  <testcase name="Case" status="notrun">
    <skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
    <system-out>{output.replace("&", "&amp;").replace("<", "&lt;")}</system-out>
  </testcase>
</testsuite>
"""
                code, text = summarise("default", 0, junit)
                self.assertEqual(text.splitlines()[0].split()[1:4], ["0", "1", "0"], text)
                self.assertIn(line, text)
                self.assertEqual(code, 1, text)


if __name__ == "__main__":
    unittest.main()
