#!/usr/bin/env python3
"""A test row that ends badly with its servers running (a failed assertion, an abort, CTest's
timeout cutting it off) leaves nothing of theirs once CTest has returned: no process, no display
socket or lock, no scratch folder. Each row of tests/support/session_guard_probe.cpp runs in a CTest of
its own, in a temporary directory, as the suite's tests do (with the session_guards fixture).

Usage: session_guard_test.py CTEST PROBE GUARD_SCRIPT"""
import glob
import os
import socket
import subprocess
import sys
import tempfile
import unittest

CTEST, PROBE, GUARD = sys.argv[1:4]

# Each row of the probe, how CTest tells its end, and its time limit: generous where the row
# fails by itself, short where the limit is what ends it (the servers start well inside it).
ROWS = [
    ("FailsAnAssertion", "***Failed", 120),
    ("Aborts", "Subprocess aborted", 120),
    ("HangsUntilCutOff", "***Timeout", 15),
]


def run_row(directory, row, timeout):
    """CTest's output of the probe's `row`, run with the suite's guard fixture."""
    record = os.path.join(directory, "record")
    with open(os.path.join(directory, "CTestTestfile.cmake"), "w", encoding="utf-8") as out:
        out.write(f'add_test(probe "{PROBE}" --gtest_filter=Probe.{row})\n'
                  f'set_tests_properties(probe PROPERTIES TIMEOUT {timeout} '
                  f'FIXTURES_REQUIRED sessions ENVIRONMENT "ZIRKULON_PROBE_RECORD={record}")\n'
                  f'add_test(session_guards sh "{GUARD}" wait)\n'
                  'set_tests_properties(session_guards PROPERTIES TIMEOUT 120 '
                  'FIXTURES_CLEANUP sessions)\n')
    done = subprocess.run([CTEST, "--test-dir", directory, "--output-on-failure"],
                          capture_output=True, text=True, check=False)
    return done.stdout + done.stderr, record


def read_record(path):
    fields = {}
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            key, _, value = line.strip().partition(" ")
            fields[key] = value
    return fields


def processes_holding(entry):
    """The processes whose environment holds exactly `entry`, with their names."""
    found = []
    for environ in glob.glob("/proc/[0-9]*/environ"):
        try:
            with open(environ, "rb") as data:
                if entry.encode() not in data.read().split(b"\0"):
                    continue
            with open(os.path.join(os.path.dirname(environ), "comm"), encoding="utf-8") as comm:
                found.append(f"{comm.read().strip()} ({os.path.basename(os.path.dirname(environ))})")
        except OSError:
            pass  # ended meanwhile, or not ours to read
    return found


def answers(path):
    """Whether a server answers on the socket at `path` (one that took the display since)."""
    try:
        with socket.socket(socket.AF_UNIX) as client:
            client.connect(path)
        return True
    except ConnectionRefusedError:
        return False


class BadEndLeavesNothing(unittest.TestCase):
    def test_rows(self):
        for row, end, timeout in ROWS:
            with self.subTest(row=row), tempfile.TemporaryDirectory() as directory:
                said, record_path = run_row(directory, row, timeout)
                self.assertIn(end, said)
                self.assertTrue(os.path.exists(record_path), "the probe never ran:\n" + said)
                record = read_record(record_path)
                self.assertIn("up", record, "its servers did not start in time:\n" + said)
                # The X server, openbox and the daemon, and all they started, carry the mark.
                self.assertEqual(processes_holding("ZIRKULON_SESSION=" + record["session"]), [],
                                 "still running once CTest returned:\n" + said)
                lock = f"/tmp/.X{record['display']}-lock"
                if os.path.exists(lock):
                    with open(lock, encoding="utf-8") as holder:
                        self.assertNotEqual(holder.read().strip(), record["server"], lock)
                display_socket = f"/tmp/.X11-unix/X{record['display']}"
                # NOTE: another server may have taken the display since; it answers there.
                self.assertFalse(os.path.exists(display_socket) and not answers(display_socket),
                                 display_socket)
                self.assertFalse(os.path.exists(record["scratch"]), record["scratch"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
