#!/usr/bin/env python3
"""Checks the README's claims that drift with the code against the build itself: the files an
install writes and the commands that remove them, the versions in file names, the Windows zip's
contents, the npm packages, dev.sh's commands and the package list packagers are given.

Usage: readme_claims_test.py SOURCE_DIR BUILD_DIR [WINDOWS_BUILD_DIR] [unittest options]"""
import json
import os
import re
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


def code_lines(text):
    """The lines of the indented code blocks, without their indent."""
    return [line[4:] for line in text.split("\n") if line.startswith("    ") and line.strip()]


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


def dev_sh(*arguments):
    return subprocess.run([os.path.join(SOURCE, "dev.sh"), *arguments], capture_output=True,
                          text=True, timeout=60)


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
        # "... from npm for the browser tests (`a`, `b` and `c`)"
        named = re.search(r"\bfrom npm\b[^(]*\(([^)]*)\)", readme)
        self.assertIsNotNone(named, "the README names no packages from npm")
        pinned = json.loads(read("tests/web/package.json"))["devDependencies"]
        self.assertEqual(set(backticked(named.group(1))), set(pinned))

    def test_the_commands_are_those_dev_sh_offers(self):
        quick_start = section(read("README.md"), "Quick start")
        claimed = set(re.findall(r"`\./dev\.sh ([a-z]+)", quick_start))
        helped = dev_sh("--help")
        self.assertEqual(helped.returncode, 0, helped.stderr)
        offered = set(re.findall(r"^  ([a-z]+)", helped.stdout, re.M))
        self.assertTrue(offered, f"no commands in dev.sh's help:\n{helped.stdout}")
        self.assertEqual(claimed - offered, set(), "the README names commands dev.sh lacks")
        # What only maintainers and packagers use is in docs/ instead.
        maintainers = set(re.findall(r"`\./dev\.sh ([a-z]+)",
                                     read("docs/testing.md") + read("docs/platforms.md")))
        self.assertEqual(offered - claimed - maintainers, set(),
                         "dev.sh offers commands neither the README nor docs/ explain")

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
