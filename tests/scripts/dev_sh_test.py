#!/usr/bin/env python3
"""Tests of dev.sh's own behaviour, on a copy of it with fake sudo, apt and cmake first on PATH:
no root, no network, nothing installed or built. Help and usage errors, the line in place of a
password prompt nobody can answer, the frontend passed through sudo, busy and invalid ports for
web (tried with perl, or python3), the build's tools and libraries named where there is no dpkg,
the hint without a display, the demos and the package built without the tests or any of their
libraries, and a suite that fails leaving the later suites to run and the summary to tell."""
import fcntl
import fnmatch
import os
import pty
import re
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import termios
import unittest

DEV_SH = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "dev.sh")
SUITE_SUMMARY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "suite_summary.py")
# Far beyond any of these runs, which never build or install: a run still going then has hung.
DEADLINE_SECONDS = 120
COMMANDS = ["demo", "trail", "test [SUITE...]", "build", "package", "pictures", "web [PORT]",
            "windows", "packages COMMAND"]
DPKG_TOOLS = ["dpkg-query", "apt-get", "apt-cache"]

# Every call of a fake program goes to $RECORD, one line each: its name and arguments.
RECORD = '{ printf "%s" "$(basename "$0")"; printf " %s" "$@"; echo; } >>"$RECORD"\n'
# dpkg-query saying every package is installed but those in $MISSING.
DPKG_QUERY = 'case " $MISSING " in *" $3 "*) exit 1 ;; esac\nprintf "install ok installed"\n'
# apt-get is only ever run through sudo, and here never for real.
APT_GET = RECORD + "exit 99\n"
# cmake stops the run where the build would begin.
CMAKE = RECORD + "exit 3\n"
# An account that is not root.
ID = 'case "$1" in -u) echo 1000 ;; -un) echo newcomer ;; *) exec {id} "$@" ;; esac\n'
# sudo for a user without rights: no password works, on a terminal or not.
SUDO_NO_RIGHTS = RECORD + 'case "$1" in -n) echo "sudo: a password is required" >&2 ;;\n' \
    '  *) echo "Sorry, user newcomer may not run sudo on this machine." >&2 ;; esac\nexit 1\n'
# sudo for a user with rights and a password, which it asks for only on a terminal.
SUDO_PASSWORD = RECORD + 'case "$1" in -n) echo "sudo: a password is required" >&2; exit 1 ;;\n' \
    '  -v) (: </dev/tty) 2>/dev/null && exit 0\n' \
    '    echo "sudo: a terminal is required to read the password" >&2; exit 1 ;; esac\n'
# sudo that needs no password.
SUDO_NO_PASSWORD = RECORD
# pkg-config without the module in $HIDDEN_MODULE.
PKG_CONFIG = ('[ "$1" = --exists ] && [ "$2" = "$HIDDEN_MODULE" ] && exit 1\n'
              'exec {pkg_config} "$@"\n')
# The demo where no display is set: its one line, status 1.
DEMO_WITHOUT_DISPLAY = ('echo "zirkulon: cannot open the display: no display" >&2\n'
                        'exit 1\n')

# The one line for a port another server holds, whichever program tried it.
BUSY_PORT_LINE = (r"^dev.sh: cannot serve on 127.0.0.1:{busy_port}: Address already in use "
                  r"\(another port: \./dev\.sh web PORT\)\n$")

# ctest whose run of the suite named in $FAILING_SUITE has one test fail; every other run passes
# its one test. Either writes its JUnit results where asked, as CTest does.
CTEST = RECORD + r"""preset= junit=
while [ $# -gt 0 ]; do
  case "$1" in --preset) preset=$2; shift ;; --output-junit) junit=$2; shift ;; esac
  shift
done
if [ "$preset" = "$FAILING_SUITE" ]; then
  printf '<testsuite><testcase name="clock_test" status="fail"><failure message="Failed"/>'\
'<system-out>clock_test.cpp:7: Failure\nthe clock stood still\n</system-out></testcase>'\
'</testsuite>\n' >"$junit"
  exit 8
fi
printf '<testsuite><testcase name="icon_test" status="run"/></testsuite>\n' >"$junit"
"""

# A user without rights, with one build package missing.
NO_ROOT = {"id": ID, "dpkg-query": DPKG_QUERY, "apt-get": APT_GET, "cmake": CMAKE}


def admin_line(package):
    return re.escape("  sudo apt-get install --no-install-recommends " + package)


ADMIN_LINE = admin_line("libxtst-dev")
# The packages of the tests' and benchmarks' libraries, which a user's build never needs, and the
# pkg-config modules they hold.
TEST_LIBRARIES = {"libgtest-dev": ["gtest", "gtest_main"], "googletest": [],
                  "libbenchmark-dev": ["benchmark"], "libpng-dev": ["libpng"],
                  "libxcb-present-dev": ["xcb-present"], "libxdamage-dev": ["xdamage"],
                  "libxtst-dev": ["xtst"], "libdbus-1-dev": ["dbus-1"]}
# A list of packages that names the programs' own libraries and none of the tests'.
WITHOUT_TEST_LIBRARIES = (r"^(?=.* libx11-dev )(?=.* libdecor-0-dev )(?!.* ("
                          + "|".join(re.escape(name) for name in TEST_LIBRARIES)
                          + r")( |$))g\+\+ cmake .*\n$")
# The build users get (demo, trail, package), in its own folder.
PROGRAMS = "programs"
# A system without dpkg, whose pkg-config is asked for every module.
NO_DPKG = {"pkg-config": PKG_CONFIG, "cmake": CMAKE}


def fakes(base, **more):
    merged = dict(base)
    merged.update(more)
    return merged


# name, arguments, fake programs, hidden programs (shell patterns), extra environment, terminal,
# expected status, stream ("out" or "err"), a pattern the stream must match,
# pattern for the fakes' record ("" means nothing may have been called).
CASES = [
    ("help", ["help"], {}, [], {}, False, 0, "out", r"^usage: ", None),
    ("dash h", ["-h"], {}, [], {}, False, 0, "out", r"^usage: ", None),
    ("dash dash help", ["--help"], {}, [], {}, False, 0, "out", r"^usage: ", None),
    ("no command", [], {}, [], {}, False, 2, "err", r"no command given\n(.*\n)*usage: ", None),
    ("bad command", ["tset"], {}, [], {}, False, 2, "err", r"no such command: tset\n(.*\n)*usage: ",
     None),
    # Checked before any suite named earlier gets its packages.
    ("bad suite", ["test", "default", "sanitise"], fakes(NO_ROOT, sudo=SUDO_NO_PASSWORD), [],
     {"MISSING": "xvfb"}, False, 2, "err", r"no such suite: sanitise \(.*\n(.*\n)*usage: ", ""),
    ("no sudo rights, no terminal", ["build"], fakes(NO_ROOT, sudo=SUDO_NO_RIGHTS), [],
     {"MISSING": "libxtst-dev"}, False, 1, "err",
     r"^dev.sh: .*needs root or sudo rights \(sudo wants a password and there is no terminal.*\n"
     + ADMIN_LINE + r"\n$", r"^sudo -n true\n$"),
    ("no sudo rights, on a terminal", ["build"], fakes(NO_ROOT, sudo=SUDO_NO_RIGHTS), [],
     {"MISSING": "libxtst-dev"}, True, 1, "err",
     r"may not run sudo.*\ndev.sh: .*\(sudo refused newcomer\).*\n" + ADMIN_LINE + r"\n$",
     r"^sudo -n true\nsudo -v\n$"),
    ("no sudo", ["demo"], NO_ROOT, ["sudo"], {"MISSING": "libdecor-0-dev"}, False, 1, "err",
     r"^dev.sh: .*\(sudo is not installed\).*\n" + admin_line("libdecor-0-dev") + r"\n$", ""),
    # Rights and a terminal: sudo asks for the password as usual, then installs; the frontend
    # reaches apt only on sudo's command line, as sudo gives apt an environment of its own.
    ("sudo with a password, on a terminal", ["build"], fakes(NO_ROOT, sudo=SUDO_PASSWORD), [],
     {"MISSING": "libxtst-dev"}, True, 3, "err", r"installing libxtst-dev",
     r"^sudo -n true\nsudo -v\nsudo DEBIAN_FRONTEND=noninteractive apt-get .* update -q\n"
     r"sudo DEBIAN_FRONTEND=noninteractive apt-get .* install .*libxtst-dev\ncmake --preset"),
    ("sudo without a password", ["build"], fakes(NO_ROOT, sudo=SUDO_NO_PASSWORD), [],
     {"MISSING": "libxtst-dev"}, False, 3, "err", r"installing libxtst-dev",
     r"^sudo -n true\nsudo DEBIAN_FRONTEND=noninteractive apt-get .* update -q\n"
     r"sudo DEBIAN_FRONTEND=noninteractive apt-get .* install .*libxtst-dev\ncmake --preset"),
    # The port is checked before anything is installed or built (sudo, apt-get and cmake would
    # be in the record): with perl, which every Debian has, and with python3 where perl is not;
    # a minimal system has no python3 until the web build installs it.
    ("web on a busy port", ["web", "{busy_port}"], fakes(NO_ROOT, sudo=SUDO_NO_PASSWORD), [],
     {"MISSING": "emscripten"}, False, 1, "err", BUSY_PORT_LINE, ""),
    ("web on a busy port, no python3", ["web", "{busy_port}"],
     fakes(NO_ROOT, sudo=SUDO_NO_PASSWORD), ["python3*"], {"MISSING": "emscripten python3"}, False,
     1, "err", BUSY_PORT_LINE, ""),
    ("web on a busy port, no perl", ["web", "{busy_port}"], fakes(NO_ROOT, sudo=SUDO_NO_PASSWORD),
     ["perl*"], {"MISSING": "emscripten"}, False, 1, "err", BUSY_PORT_LINE, ""),
    # A free port is no reason to stop: the packages are installed and the build begins.
    ("web on a free port, no python3", ["web", "{free_port}"],
     fakes(NO_ROOT, sudo=SUDO_NO_PASSWORD), ["python3*"], {"MISSING": "emscripten python3"}, False,
     3, "err", r"^dev.sh: installing emscripten python3\n$",
     r"^sudo -n true\nsudo DEBIAN_FRONTEND=noninteractive apt-get .* update -q\n"
     r"sudo DEBIAN_FRONTEND=noninteractive apt-get .* install .*emscripten python3\n"
     r"cmake --preset web "),
    ("web on no port", ["web", "http"], NO_ROOT, [], {}, False, 1, "err",
     r"^dev.sh: not a port: http .*\n$", ""),
    ("web beyond the ports", ["web", "65536"], NO_ROOT, [], {}, False, 1, "err",
     r"^dev.sh: not a port: 65536 .*\n$", ""),
    ("no dpkg, everything there", ["build"], NO_DPKG, DPKG_TOOLS, {}, False, 3, "err", r"^$",
     r"^cmake --preset"),
    ("no dpkg, a library missing", ["demo"], NO_DPKG, DPKG_TOOLS, {"HIDDEN_MODULE": "xrandr"},
     False, 1, "err", r"^dev.sh: no dpkg here, .*missing: pkg-config module xrandr; .*\n$", ""),
    ("no dpkg, a test library missing for the build", ["build"], NO_DPKG, DPKG_TOOLS,
     {"HIDDEN_MODULE": "xtst"}, False, 1, "err",
     r"^dev.sh: no dpkg here, .*missing: pkg-config module xtst; .*\n$", ""),
    ("no dpkg, a tool missing", ["pictures"], NO_DPKG, DPKG_TOOLS + ["ninja"], {}, False, 1, "err",
     r"^dev.sh: no dpkg here, .*missing: program ninja; .*\n$", ""),
    ("no dpkg, no pkg-config", ["trail"], {"cmake": CMAKE}, DPKG_TOOLS + ["pkg-config"], {}, False,
     1, "err",
     r"^dev.sh: no dpkg here, .*missing: program pkg-config \(the libraries cannot be checked.*\n$",
     ""),
    ("no dpkg, the tests", ["test"], NO_DPKG, DPKG_TOOLS, {}, False, 1, "err",
     r"^dev.sh: ./dev.sh test needs Debian or Ubuntu .*\n$", ""),
    # A list for an administrator or a packager: printed, nothing installed, nothing built.
    ("packages of a build", ["packages", "build"], fakes(NO_ROOT, sudo=SUDO_NO_PASSWORD), [],
     {"MISSING": "libxtst-dev"}, False, 0, "out", r"^g\+\+ cmake .*libxtst-dev.*\n$", ""),
    ("packages of no command", ["packages"], NO_ROOT, [], {}, False, 2, "err",
     r"packages takes one command.*\n(.*\n)*usage: ", ""),
    ("windows without dpkg", ["windows"], NO_DPKG, DPKG_TOOLS, {}, False, 1, "err",
     r"^dev.sh: ./dev.sh windows needs Debian or Ubuntu .*\n$", ""),
    # With no display the program's own line, then what to do instead; its status stays.
    ("demo without a display", ["demo"], fakes(NO_ROOT, cmake=RECORD), [], {}, False, 1, "err",
     r"^zirkulon: cannot open the display: .*\ndev.sh: with no display .*"
     r"build/programs/tools/zirkulon-capture --frames 0-255 --output shots zirkulon"
     r".*\./dev.sh web\n$",
     r"^cmake --preset programs\ncmake --build --preset programs --target zirkulon "
     r"zirkulon-capture\n$"),
    ("demo on a display", ["demo"], fakes(NO_ROOT, cmake=RECORD), [], {"DISPLAY": ":99"}, False, 1,
     "err", r"^zirkulon: cannot open the display: [^\n]*\n$", None),
]
# The builds users run: the programs' packages alone are listed and installed, whichever of the
# tests' libraries is missing, or hidden where there is no dpkg; they configure the preset
# without the tests.
for command in ["demo", "trail", "package"]:
    CASES += [
        (f"packages of {command}", ["packages", command], NO_ROOT, [], {}, False, 0, "out",
         WITHOUT_TEST_LIBRARIES, ""),
        (f"{command} with the tests' libraries missing", [command], NO_ROOT, [],
         {"MISSING": " ".join(TEST_LIBRARIES)}, False, 3, "err", r"^$",
         r"^cmake --preset " + PROGRAMS + r"\n$"),
    ]
CASES += [(f"{command} with {module} hidden, no dpkg", [command], NO_DPKG, DPKG_TOOLS,
           {"HIDDEN_MODULE": module}, False, 3, "err", r"^$",
           r"^cmake --preset " + PROGRAMS + r"\n$")
          for command in ["demo", "trail"]
          for modules in TEST_LIBRARIES.values() for module in modules]


def write_program(path, body):
    with open(path, "w") as program:
        program.write("#!/bin/sh\n" + body)
    os.chmod(path, stat.S_IRWXU)


# A copy of dev.sh (and of the summary it runs after the suites) in a folder of its own, whose
# PATH holds the fakes, then every program of the real PATH but those hidden.
def make_machine(root, fake_programs, hidden):
    checkout = os.path.join(root, "checkout")
    bin_dir = os.path.join(root, "bin")
    os.makedirs(os.path.join(checkout, "build", PROGRAMS, "programs"))
    os.makedirs(os.path.join(checkout, "tests", "scripts"))
    os.makedirs(bin_dir)
    shutil.copy(DEV_SH, checkout)
    shutil.copy(SUITE_SUMMARY, os.path.join(checkout, "tests", "scripts"))
    write_program(os.path.join(checkout, "build", PROGRAMS, "programs", "zirkulon"),
                  DEMO_WITHOUT_DISPLAY)
    real = {"id": shutil.which("id"), "pkg_config": shutil.which("pkg-config") or "false"}
    for name, body in fake_programs.items():
        write_program(os.path.join(bin_dir, name), body.replace("{id}", real["id"]).replace(
            "{pkg_config}", real["pkg_config"]))
    for directory in os.environ["PATH"].split(os.pathsep):
        if not os.path.isdir(directory):
            continue
        for name in os.listdir(directory):
            target = os.path.join(bin_dir, name)
            if any(fnmatch.fnmatchcase(name, pattern) for pattern in hidden) or \
                    os.path.lexists(target):
                continue
            os.symlink(os.path.join(directory, name), target)
    return checkout, bin_dir


def controlling_terminal():
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def run_dev_sh(root, arguments, fake_programs, hidden, extra_environment, on_terminal):
    checkout, bin_dir = make_machine(root, fake_programs, hidden)
    record = os.path.join(root, "record")
    open(record, "w").close()
    environment = {"PATH": bin_dir, "HOME": root, "LANG": "C.UTF-8", "RECORD": record}
    environment.update(extra_environment)
    terminal = pty.openpty() if on_terminal else None
    try:
        result = subprocess.run(
            [os.path.join(checkout, "dev.sh")] + arguments, env=environment,
            stdin=terminal[1] if terminal else subprocess.DEVNULL, capture_output=True, text=True,
            timeout=DEADLINE_SECONDS, start_new_session=True,
            preexec_fn=controlling_terminal if terminal else None)
    finally:
        if terminal:
            os.close(terminal[0])
            os.close(terminal[1])
    with open(record) as calls:
        return result, calls.read()


class DevShTest(unittest.TestCase):
    def check_case(self, case, ports):
        (name, arguments, fake_programs, hidden, extra, on_terminal, status, stream, pattern,
         record_pattern) = case

        def filled(text):
            for placeholder, port in ports.items():
                text = text.replace("{" + placeholder + "}", port)
            return text

        arguments = [filled(argument) for argument in arguments]
        with tempfile.TemporaryDirectory() as root:
            result, calls = run_dev_sh(root, arguments, fake_programs, hidden, extra, on_terminal)
            # What is hidden is nowhere on the copy's PATH.
            for name in ["python3", "perl"]:
                if any(fnmatch.fnmatchcase(name, pattern) for pattern in hidden):
                    self.assertIsNone(shutil.which(name, path=os.path.join(root, "bin")), name)
        seen = (f"status {result.returncode}\nstdout:\n{result.stdout}\nstderr:\n{result.stderr}"
                f"\ncalls:\n{calls}")
        self.assertEqual(result.returncode, status, seen)
        text, other = ((result.stdout, result.stderr) if stream == "out"
                       else (result.stderr, result.stdout))
        self.assertRegex(text, re.compile(filled(pattern), re.M), seen)
        self.assertEqual(other, "", seen)
        self.assertNotIn("Traceback", result.stderr, seen)
        if record_pattern == "":
            self.assertEqual(calls, "", seen)
        elif record_pattern is not None:
            self.assertRegex(calls, re.compile(record_pattern, re.M), seen)

    def test_cases(self):
        # A port someone else serves on, as another server would hold it.
        busy = socket.socket()
        busy.bind(("127.0.0.1", 0))
        busy.listen()
        # A port nobody holds: one the system just gave out and took back. (Linux hands out odd
        # ports to bind and prefers even ones for connections, so none is likely to take it.)
        with socket.socket() as free:
            free.bind(("127.0.0.1", 0))
            free_port = str(free.getsockname()[1])
        ports = {"busy_port": str(busy.getsockname()[1]), "free_port": free_port}
        try:
            for case in CASES:
                with self.subTest(case[0]):
                    self.check_case(case, ports)
        finally:
            busy.close()

    # The first suite's tests fail: the next suite still runs, the summary tells of both, and the
    # run ends with status 1. The real suite_summary.py reads what the fake ctest wrote.
    def test_a_failed_suite_leaves_the_next_to_run_and_the_summary(self):
        programs = fakes(NO_ROOT, sudo=SUDO_NO_PASSWORD, cmake=RECORD, ctest=CTEST, cpack=RECORD)
        with tempfile.TemporaryDirectory() as root:
            result, calls = run_dev_sh(root, ["test", "default", "windows"], programs, [],
                                       {"FAILING_SUITE": "default"}, False)
        seen = (f"status {result.returncode}\nstdout:\n{result.stdout}\nstderr:\n{result.stderr}"
                f"\ncalls:\n{calls}")
        self.assertEqual(result.returncode, 1, seen)
        self.assertRegex(calls, re.compile(r"^ctest --preset default .*\ncmake --preset windows\n"
                                           r"cmake --build --preset windows\n"
                                           r"ctest --preset windows .*\ncpack --preset windows$",
                                           re.M), seen)
        self.assertRegex(result.stdout, re.compile(
            r"^build +- +- +- +\S+  build/logs/build.log\n"
            r"default +0 +1 +0 +\S+  build/logs/default.log\n"
            r"    failed:  clock_test: clock_test.cpp:7: the clock stood still\n"
            r"windows +1 +0 +0 +\S+  build/logs/windows.log$", re.M), seen)
        self.assertRegex(result.stderr, r"dev.sh: some tests failed: see above\n$", seen)
        self.assertNotIn("Traceback", result.stderr, seen)

    # The preset of the builds users run, configured for real from these sources where the tests'
    # libraries cannot be found: GoogleTest, Benchmark and libpng refused to find_package, their
    # pkg-config modules to pkg-config. It configures no test, and links none of them. The full
    # build, configured the same way, must fail, or the refusals would prove nothing.
    def test_the_programs_preset_needs_none_of_the_tests_libraries(self):
        source = os.path.dirname(DEV_SH)
        refused = "|".join(module + "*" for modules in TEST_LIBRARIES.values()
                           for module in modules)
        with tempfile.TemporaryDirectory() as root:
            pkg_config = os.path.join(root, "pkg-config")
            write_program(pkg_config, f'for word in "$@"; do case "$word" in {refused}) exit 1 ;; '
                          f'esac; done\nexec {shutil.which("pkg-config")} "$@"\n')
            refusing = [f"-DPKG_CONFIG_EXECUTABLE={pkg_config}",
                        *(f"-DCMAKE_DISABLE_FIND_PACKAGE_{name}=ON"
                          for name in ["GTest", "benchmark", "PNG"])]

            def configure(preset):
                build = os.path.join(root, preset)
                return build, subprocess.run(
                    ["cmake", "--preset", preset, "-B", build, *refusing], cwd=source,
                    capture_output=True, text=True, timeout=DEADLINE_SECONDS)

            build, configured = configure(PROGRAMS)
            self.assertEqual(configured.returncode, 0, configured.stdout + configured.stderr)
            self.assertFalse(os.path.exists(os.path.join(build, "CTestTestfile.cmake")),
                             "the programs' build configures tests")
            with open(os.path.join(build, "build.ninja")) as ninja:
                linked = set(re.findall(r"lib(Xtst|Xdamage|xcb-present|dbus-1|gtest\w*|benchmark\w*"
                                        r"|png(?:16)?)\.(?:so|a)\b", ninja.read()))
            self.assertEqual(linked, set(), "the programs' build links the tests' libraries")
            _, full = configure("default")
            self.assertNotEqual(full.returncode, 0, "the full build configured without the tests' "
                                "libraries: the refusals refuse nothing")

    # Each command on a line of its own that says what it does; the header comment names the same.
    def test_help_names_each_command_once(self):
        with tempfile.TemporaryDirectory() as root:
            result, _ = run_dev_sh(root, ["--help"], {}, [], {}, False)
        with open(DEV_SH) as script:
            header = "".join(line for line in script.readlines()[:8] if line.startswith("#"))
        for command in COMMANDS:
            lines = [line for line in result.stdout.splitlines()
                     if re.match(r"^  " + re.escape(command) + r"  +\S", line)]
            self.assertEqual(len(lines), 1, f"{command!r} in:\n{result.stdout}")
            self.assertIn(command, header, "the header comment of dev.sh")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
