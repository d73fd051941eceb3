#!/usr/bin/env python3
"""A set-up that every test of a harness shares and that cannot start (an Xvfb that exits at once,
first on PATH) fails the test with its reason, in CTest and in dev.sh's summary, never a skip.

Usage: setup_failure_test.py CTEST TESTS_DIR TEST...: each TEST, as this build's CTest has it
(TESTS_DIR/CTestTestfile.cmake), run by a CTest of its own in a temporary directory."""
import os
import re
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

SUMMARY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "suite_summary.py")
CTEST, TESTS_DIR, TESTS = sys.argv[1], sys.argv[2], sys.argv[3:]


def run_without_xvfb(directory, test):
    """CTest's output, status and JUnit result of `test`, where Xvfb only exits with status 1."""
    fake = os.path.join(directory, "bin")
    os.mkdir(fake)
    with open(os.path.join(fake, "Xvfb"), "w", encoding="utf-8") as out:
        out.write("#!/bin/sh\nexit 1\n")
    os.chmod(os.path.join(fake, "Xvfb"), 0o755)
    # NOTE: a CTest of its own: one in the build directory would write over the log of the CTest
    # that runs this test.
    with open(os.path.join(directory, "CTestTestfile.cmake"), "w", encoding="utf-8") as out:
        out.write(f'include("{TESTS_DIR}/CTestTestfile.cmake")\n')
    junit = os.path.join(directory, "results.xml")
    environment = dict(os.environ, PATH=fake + os.pathsep + os.environ["PATH"])
    # -FA: not the tests that a fixture needs first (the Windows build), which the set-up never
    # reaches.
    done = subprocess.run([CTEST, "--test-dir", directory, "-R", "^" + re.escape(test) + "$",
                           "-FA", ".*", "--no-tests=error", "--output-junit", junit],
                          env=environment, capture_output=True, text=True, check=False)
    return done, junit


class SharedSetUpFailure(unittest.TestCase):
    def test_fails_with_the_reason(self):
        self.assertTrue(TESTS, "no test named")
        for test in TESTS:
            with self.subTest(test=test), tempfile.TemporaryDirectory() as directory:
                done, junit = run_without_xvfb(directory, test)
                said = done.stdout + done.stderr
                self.assertIn("1/1 Test", said)
                self.assertIn("***Failed", said)
                self.assertNotIn("Skipped", said)
                self.assertNotEqual(done.returncode, 0, said)
                case = next(ElementTree.parse(junit).getroot().iter("testcase"))
                self.assertEqual(case.get("status"), "fail")
                self.assertIn("Xvfb did not start", case.findtext("system-out") or "")
                summary = subprocess.run(
                    [sys.executable, SUMMARY, "default", str(done.returncode), "1", junit, "log"],
                    capture_output=True, text=True, check=False)
                self.assertRegex(summary.stdout,
                                 r"failed: +" + re.escape(test) + r": .*Xvfb did not start")
                self.assertEqual(summary.returncode, 1, summary.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
