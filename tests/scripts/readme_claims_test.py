#!/usr/bin/env python3
"""Checks the claims of the README and docs/ that drift with the code against the build itself:
the files an install writes and the commands that remove them, the versions in file names, the
Windows zip's contents, the npm packages and their count, dev.sh's commands and suites, the
summary docs/testing.md shows, the tests its ctest examples pick and the package list packagers
are given.

Usage: readme_claims_test.py SOURCE_DIR BUILD_DIR [WINDOWS_BUILD_DIR] [unittest options]"""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = BUILD = WINDOWS_BUILD = None
WINDOWS_BUILD_GIVEN = len(sys.argv) > 3 and not sys.argv[3].startswith("-")


def read(path):
    with open(os.path.join(SOURCE, path), encoding="utf-8") as file:
        return file.read()


def section(text, heading):
    """The text under a '## ' heading, up to the next one."""
    match = re.search(r"^## " + re.escape(heading) + r"\n(.*?)(?=^## |\Z)", text, re.M | re.S)
    if not match:
        raise AssertionError(f"the README has no section '## {heading}'")
    return match.group(1)


def subsection(text, heading):
    """The text under a '### ' heading, up to the next heading."""
    match = re.search(r"^### " + re.escape(heading) + r"\n(.*?)(?=^##|\Z)", text, re.M | re.S)
    if not match:
        raise AssertionError(f"no section '### {heading}'")
    return match.group(1)


def table_rows(text):
    """The cells of each row of the Markdown tables in text, the header and rule rows left out."""
    rows = [[cell.strip() for cell in line.strip().strip("|").split(" | ")]
            for line in text.split("\n") if line.startswith("| ")]
    return [row for row in rows if not all(set(cell) <= set("-") for cell in row)][1:]


def code_lines(text):
    """The lines of the indented code blocks, without their indent."""
    return [line[4:] for line in text.split("\n") if line.startswith("    ") and line.strip()]


def code_blocks(text):
    """The indented code blocks, each a list of its lines without their indent."""
    blocks, block = [], []
    for line in text.split("\n") + [""]:
        if line.startswith("    "):
            block.append(line[4:])
        elif block:
            blocks.append(block)
            block = []
    return blocks


def backticked(text):
    return re.findall(r"`([^`]+)`", text)


def files_under(root):
    found = set()
    for directory, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(directory, name), root))
    return found


def path_pattern(claimed):
    """A path of the install table as a pattern: NxN for any icon size, a trailing / for a folder."""
    pattern = re.escape(claimed).replace("NxN", r"\d+x\d+")
    return re.compile(pattern + (".+" if claimed.endswith("/") else ""))


def pages():
    """The README and the pages in docs/."""
    docs = sorted(name for name in os.listdir(os.path.join(SOURCE, "docs")) if name.endswith(".md"))
    return ["README.md", *(f"docs/{name}" for name in docs)]


def dev_sh(*arguments):
    return subprocess.run([os.path.join(SOURCE, "dev.sh"), *arguments], capture_output=True,
                          text=True, timeout=60)


def dev_sh_commands():
    """What `./dev.sh --help` offers, each with its arguments: 'demo', 'web [PORT]', ..."""
    helped = dev_sh("--help")
    if helped.returncode != 0:
        raise AssertionError(f"./dev.sh --help failed:\n{helped.stderr}")
    offered = re.findall(r"^  ([a-z]+(?: [A-Z\[]\S*)*)  ", helped.stdout, re.M)
    if not offered:
        raise AssertionError(f"no commands in dev.sh's help:\n{helped.stdout}")
    return offered


def dev_sh_suites():
    """The suites `./dev.sh test` takes, in the order it runs them, as its refusal of another names
    them: 'no such suite: X (default, sanitize, web or windows)'."""
    refused = dev_sh("test", "no-such-suite")
    named = re.search(r"no such suite: no-such-suite \(([^)]*)\)", refused.stderr)
    if refused.returncode != 2 or not named:
        raise AssertionError(f"./dev.sh test no-such-suite named no suites:\n{refused.stderr}")
    return re.split(r", | or ", named.group(1))


# Number words up to ten, as a page spells small counts.
NUMBER_WORDS = dict(zip("one two three four five six seven eight nine ten".split(), range(1, 11)))


def count_of(word):
    return int(word) if word.isdigit() else NUMBER_WORDS.get(word.lower(), -1)


class InstallClaims(unittest.TestCase):
    def setUp(self):
        self.readme = read("README.md")
        self.install = section(self.readme, "Install and uninstall")
        self.work = tempfile.mkdtemp(prefix="zirkulon-readme-")
        self.addCleanup(shutil.rmtree, self.work)
        # The README's commands write the build's install_manifest.txt: whatever a real install
        # left there is put back.
        manifest = os.path.join(BUILD, "install_manifest.txt")
        if os.path.exists(manifest):
            kept = os.path.join(self.work, "kept_manifest")
            shutil.copy2(manifest, kept)
            self.addCleanup(shutil.copy2, kept, manifest)
        else:
            self.addCleanup(lambda: os.path.exists(manifest) and os.remove(manifest))

    def run_readme_line(self, line, prefix):
        """One of the README's commands, on this build and into the given prefix."""
        command = line.replace("~/.local", prefix).replace("build/default", BUILD)
        result = subprocess.run(["bash", "-c", command], cwd=SOURCE, capture_output=True, text=True,
                                timeout=120)
        self.assertEqual(result.returncode, 0, f"the README's '{line}' failed:\n{result.stderr}")

    def test_the_table_names_every_installed_file_and_nothing_else(self):
        prefix = os.path.join(self.work, "usr")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                       capture_output=True, timeout=120)
        installed = files_under(prefix)
        claimed = [path for row in re.findall(r"^\| (.*?) \|", self.install, re.M)
                   for path in backticked(row)]
        self.assertTrue(claimed, "the install table names no path")
        patterns = {path: path_pattern(path) for path in claimed}
        for path, pattern in patterns.items():
            with self.subTest(claimed=path):
                self.assertTrue(any(pattern.fullmatch(file) for file in installed),
                                f"the README names {path}, which the install does not write")
        for file in sorted(installed):
            with self.subTest(installed=file):
                self.assertTrue(any(p.fullmatch(file) for p in patterns.values()),
                                f"the install writes {file}, which the README's table omits")

    def test_the_uninstall_commands_remove_what_the_install_wrote(self):
        prefix = os.path.join(self.work, "home", ".local")
        lines = code_lines(self.install)
        install = [line for line in lines if line.startswith("cmake --install")]
        uninstall = [line for line in lines if "install_manifest.txt" in line or
                     line.startswith("rmdir")]
        self.assertEqual(len(install), 1, "the README gives no one prefix install")
        self.assertTrue(uninstall, "the README gives no commands to uninstall")
        self.run_readme_line(install[0], prefix)
        self.assertIn(os.path.join("bin", "zirkulon"), files_under(prefix))
        for line in uninstall:
            self.run_readme_line(line, prefix)
        self.assertEqual(files_under(prefix), set(), "files left after the README's uninstall")
        left = [os.path.relpath(os.path.join(directory, name), prefix)
                for directory, names, _ in os.walk(prefix) for name in names if "zirkulon" in name]
        self.assertEqual(left, [], "the project's own folders left after the README's uninstall")


class NameClaims(unittest.TestCase):
    def test_versions_in_file_names_are_the_project_version(self):
        version = re.search(r"project\(zirkulon VERSION (\S+)", read("CMakeLists.txt")).group(1)
        for page in ["README.md", "docs/platforms.md", "docs/testing.md"]:
            for named in re.findall(r"zirkulon[_-](\d+\.\d+\.\d+)[_-]", read(page)):
                with self.subTest(page=page):
                    self.assertEqual(named, version, f"{page} names version {named}")

    def test_the_npm_packages_are_those_the_lock_file_pins(self):
        readme = read("README.md")
        # "... fetches three pinned packages from npm for the browser tests (`a`, `b` and `c`),
        # 83 packages in all with their dependencies"
        named = re.search(r"\b(\w+) pinned\s+packages\s+from\s+npm\b[^(]*\(([^)]*)\)", readme)
        in_all = re.search(r"\b(\w+) packages\s+in\s+all\s+with\s+their\s+dependencies\b", readme)
        self.assertIsNotNone(named, "the README names no pinned packages from npm")
        self.assertIsNotNone(in_all, "the README does not count the npm packages with their own")
        pinned = json.loads(read("tests/e2e/web/package.json"))["devDependencies"]
        self.assertEqual(set(backticked(named.group(2))), set(pinned))
        self.assertEqual(count_of(named.group(1)), len(pinned),
                         f"the README counts '{named.group(1)}' pinned packages")
        # What `npm ci` installs: every package of the lock file but the project itself, links,
        # and those for another system.
        lock = json.loads(read("tests/e2e/web/package-lock.json"))
        self.assertEqual(lock["packages"][""].get("devDependencies"), pinned,
                         "package-lock.json pins other packages than package.json")
        installed = [path for path, entry in lock["packages"].items()
                     if path and not entry.get("link") and "linux" in entry.get("os", ["linux"])
                     and "x64" in entry.get("cpu", ["x64"])]
        self.assertEqual(count_of(in_all.group(1)), len(installed),
                         f"the README counts {in_all.group(1)} npm packages in all")

    def test_every_dev_sh_command_named_is_one_it_offers(self):
        offered = {command.split()[0] for command in dev_sh_commands()}
        for page in pages():
            for named in sorted(set(re.findall(r"`\./dev\.sh ([a-z]+)", read(page)))):
                with self.subTest(page=page, command=named):
                    self.assertIn(named, offered, f"{page} names ./dev.sh {named}, which it lacks")

    def test_the_command_table_lists_exactly_what_dev_sh_offers(self):
        commands = subsection(section(read("README.md"), "Quick start"), "All the commands")
        # help itself is named above the table, as what lists them.
        self.assertIn("`./dev.sh help`", commands)
        listed = [named[len("./dev.sh "):] for row in table_rows(commands)
                  for named in backticked(row[0]) if named.startswith("./dev.sh ")]
        self.assertTrue(listed, "the README's command table lists no command")
        self.assertEqual(sorted(set(listed)), sorted(listed), "the table lists a command twice")
        offered = set(dev_sh_commands()) - {"help"}
        self.assertEqual(offered - set(listed), set(), "dev.sh offers these; the table lacks them")
        self.assertEqual(set(listed) - offered, set(), "the table lists these; dev.sh offers none")
        # The suites the test row names are those dev.sh takes.
        test_rows = [row for row in table_rows(commands) if "`./dev.sh test [SUITE...]`" in row[0]]
        self.assertEqual(len(test_rows), 1, "the table has no one row for the tests")
        self.assertEqual(backticked(test_rows[0][1]), dev_sh_suites())

    def test_the_video_recipe_names_the_encoder_dev_sh_leaves_out(self):
        pictures = section(read("README.md"), "Pictures and videos without a display")
        self.assertTrue(any(re.match(r"(.*\| *)?ffmpeg ", line.strip())
                            for line in code_lines(pictures)), "the README has no video recipe")
        # "With ffmpeg installed (Debian's `ffmpeg`, which `dev.sh` does not install)"
        self.assertIn("With ffmpeg installed (Debian's `ffmpeg`, which `dev.sh` does not install)",
                      " ".join(pictures.split()), "the README does not say where ffmpeg comes from")
        for command in ["demo", "build", "test"]:
            listed = dev_sh("packages", command)
            self.assertEqual(listed.returncode, 0, listed.stderr)
            self.assertNotIn("ffmpeg", listed.stdout.split(), f"./dev.sh {command} installs ffmpeg")

    def test_packagers_are_given_the_packages_dev_sh_installs_for_a_build(self):
        building = section(read("docs/platforms.md"), "Building without the helper")
        lines = [line for line in code_lines(building) if line.startswith("sudo apt-get install")]
        self.assertEqual(len(lines), 1, "docs/platforms.md gives no one apt-get line")
        given = set(lines[0].split()[3:])
        listed = dev_sh("packages", "build")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual(given, set(listed.stdout.split()))
        # The README sends packagers there rather than keeping a copy that can differ.
        self.assertNotIn("apt-get install g++", read("README.md"))


class TestingPageClaims(unittest.TestCase):
    def summary_line(self, suite, passed, failed, skipped, time):
        """The line tests/scripts/suite_summary.py prints for a suite with these counts (a '-' for a step
        without tests), from CTest results that have them."""
        with tempfile.TemporaryDirectory(prefix="zirkulon-summary-") as work:
            junit = os.path.join(work, "results.xml")
            if passed != "-":
                cases = (['<testcase name="passed" status="run"/>'] * int(passed)
                         + ['<testcase name="failed" status="fail"><system-out>x</system-out>'
                            '</testcase>'] * int(failed)
                         + ['<testcase name="skipped" status="notrun"><skipped message='
                            '"SKIP_REGULAR_EXPRESSION_MATCHED"/><system-out>x.cpp:1: Skipped\n'
                            'not installed\n[  SKIPPED ] skipped (0 ms)</system-out></testcase>']
                         * int(skipped))
                with open(junit, "w", encoding="utf-8") as file:
                    file.write("<testsuite>" + "".join(cases) + "</testsuite>")
            minutes, seconds = time.split(":")
            printed = subprocess.run(
                [sys.executable, os.path.join(SOURCE, "tests", "scripts", "suite_summary.py"), suite,
                 "0" if failed in ("-", "0") else "8", str(int(minutes) * 60 + int(seconds)), junit,
                 f"build/logs/{suite}.log"], capture_output=True, text=True, timeout=60)
        return printed.stdout.split("\n")[0]

    def test_the_summary_example_is_what_dev_sh_prints(self):
        blocks = code_blocks(section(read("docs/testing.md"), "The whole suite"))
        summaries = [block for block in blocks if block[0].startswith("suite ")]
        self.assertEqual(len(summaries), 1, "docs/testing.md shows no one summary")
        # dev.sh's own header line, through its own printf.
        printf = re.search(r"^ *(printf '\\n%-9s[^']*' suite passed failed skipped time log)$",
                           read("dev.sh"), re.M)
        self.assertIsNotNone(printf, "dev.sh prints no summary header")
        printed = subprocess.run(["bash", "-c", printf.group(1)], capture_output=True, text=True)
        self.assertEqual(summaries[0][0], printed.stdout.strip("\n"))
        # Every suite's line of it, and of the examples of such lines beside it.
        row = re.compile(r"^(\S+) +(\d+|-) +(\d+|-) +(\d+|-) +(\d+:\d\d)  (\S+)$")
        rows = [line for block in blocks if re.match(r"^(suite|[a-z]+ +(\d+|-)) ", block[0])
                for line in block if not line.startswith((" ", "suite "))]
        self.assertTrue(rows, "the summary shows no suite")
        suites = dev_sh_suites()
        for line in rows:
            with self.subTest(line=line):
                match = row.match(line)
                self.assertIsNotNone(match, "not a line of the summary")
                # The desktop build's step, then the suites.
                self.assertIn(match.group(1), ["build", *suites])
                self.assertEqual(line, self.summary_line(*match.group(1, 2, 3, 4, 5)))
        # The summary is of a whole run: the build, then every suite in dev.sh's order.
        run = [line.split()[0] for line in summaries[0][1:] if not line.startswith(" ")]
        self.assertEqual(run, ["build", *suites])


def ctest_examples():
    """Each ctest command the README and docs/ show, with the page it is on."""
    for page in pages():
        text = read(page)
        for command in dict.fromkeys(backticked(text) + code_lines(text)):
            command = " ".join(command.split())
            if re.search(r"(^|[ /])ctest ", command):
                yield page, command


def alternatives(pattern):
    """The alternatives of a regular expression at its top level: 'Cage|Labwc' is two."""
    parts, depth, start, at = [], 0, 0, 0
    while at < len(pattern):
        character = pattern[at]
        if character == "\\":  # what it escapes is no bracket and no bar
            at += 2
            continue
        depth += {"(": 1, "[": 1, ")": -1, "]": -1}.get(character, 0)
        if character == "|" and depth == 0:
            parts.append(pattern[start:at])
            start = at + 1
        at += 1
    return parts + [pattern[start:]]


# ctest's options that choose tests: each takes a pattern of names or of labels.
TEST_FILTERS = {"-R": "-R", "--tests-regex": "-R", "-E": "-R", "--exclude-regex": "-R",
                "-L": "-L", "--label-regex": "-L", "-LE": "-L", "--label-exclude": "-L"}


class CtestExamples(unittest.TestCase):
    def ctest_count(self, build, options):
        listed = subprocess.run(["ctest", "--test-dir", build, "-N", *options], capture_output=True,
                                text=True, timeout=120)
        total = re.search(r"^Total Tests: (\d+)$", listed.stdout, re.M)
        self.assertIsNotNone(total, f"ctest -N {options}:\n{listed.stdout}{listed.stderr}")
        return int(total.group(1))

    def test_every_pattern_of_an_example_picks_tests_of_the_build(self):
        checked = 0
        for page, command in ctest_examples():
            words = shlex.split(command)
            for at in [at for at, word in enumerate(words) if os.path.basename(word) == "ctest"]:
                options = []
                for word in words[at + 1:]:
                    if word in ("&&", "||", "|", ";"):
                        break
                    options.append(word)
                filters = [(option, value) for option, value in zip(options, options[1:])
                           if option in TEST_FILTERS]
                if not filters:
                    continue
                named = dict(zip(options, options[1:]))
                build_name = named.get("--preset") or os.path.basename(named.get("--test-dir", ""))
                with self.subTest(page=page, example=command):
                    if build_name == "windows":
                        if not WINDOWS_BUILD:
                            self.skipTest("no Windows build here")
                        build = WINDOWS_BUILD
                    else:
                        # Any folder of its own is a desktop build, as the examples make them.
                        self.assertNotIn(build_name, ["sanitize", "web"], "only examples of the "
                                         "desktop and Windows builds can be checked")
                        build = BUILD
                    # Each alternative of each pattern, so that no half of one is stale.
                    for option, pattern in filters:
                        for alternative in alternatives(pattern):
                            self.assertGreater(
                                self.ctest_count(build, [TEST_FILTERS[option], alternative]), 0,
                                f"{option} {pattern}: {alternative} names no test of {build}")
                    self.assertGreater(self.ctest_count(build, [word for pair in filters
                                                                for word in pair]), 0,
                                       f"the example's filters leave no test of {build}")
                    checked += 1
        self.assertGreater(checked, 0, "no ctest example with a pattern found in the docs")


def cpack_setting(build, name):
    with open(os.path.join(build, "CPackConfig.cmake"), encoding="utf-8") as file:
        return re.search(r'^set\(' + name + r' "([^"]*)"\)', file.read(), re.M).group(1)


@unittest.skipUnless(WINDOWS_BUILD_GIVEN, "no Windows build here")
class ZipClaims(unittest.TestCase):
    def test_the_zip_is_where_and_holds_what_the_readme_says(self):
        windows = section(read("README.md"), "Windows")
        made = re.search(r"writes `([^`]+\.zip)`", windows)
        holds = re.search(r"It holds one folder, `([^`]+)`, with (.*?)\. ", windows, re.S)
        self.assertTrue(made and holds, "the README's Windows section names no zip and contents")
        name = cpack_setting(WINDOWS_BUILD, "CPACK_PACKAGE_FILE_NAME")
        directory = os.path.relpath(cpack_setting(WINDOWS_BUILD, "CPACK_PACKAGE_DIRECTORY"), SOURCE)
        self.assertEqual(made.group(1), f"{directory}/{name}.zip")
        self.assertEqual(holds.group(1), name)
        # The zip is the install tree in that one folder.
        with tempfile.TemporaryDirectory(prefix="zirkulon-zip-") as staged:
            subprocess.run(["cmake", "--install", WINDOWS_BUILD, "--prefix", staged], check=True,
                           capture_output=True, timeout=120)
            installed = files_under(staged)
        self.assertEqual(set(backticked(holds.group(2))), installed)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    SOURCE, BUILD = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    options = sys.argv[3:]
    if WINDOWS_BUILD_GIVEN:
        WINDOWS_BUILD = os.path.abspath(options.pop(0))
    unittest.main(argv=[sys.argv[0], *options])
