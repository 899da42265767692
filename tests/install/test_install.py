"""The installed layout: `cmake --install` into a scratch root, and the Debian package made
from the same build. Run by ctest with the build directory in HM_BUILD_DIR."""

import os
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

BUILD = os.environ["HM_BUILD_DIR"]
APP_ID = os.environ["HM_APP_ID"]
PREFIX = os.environ["HM_PREFIX"]


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=600, **kwargs)


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="hm-install-")
        env = dict(os.environ, DESTDIR=cls.root)
        result = run("cmake", "--install", BUILD, env=env)
        if result.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + result.stdout + result.stderr)
        cls.prefix = cls.root + PREFIX

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def path(self, relative):
        return os.path.join(self.prefix, relative)

    def test_every_file_lands_where_the_desktop_looks_for_it(self):
        for relative in ("bin/hollowmere", "bin/hollowmere-cli",
                         f"share/applications/{APP_ID}.desktop",
                         f"share/metainfo/{APP_ID}.metainfo.xml",
                         f"share/icons/hicolor/scalable/apps/{APP_ID}.svg",
                         f"share/icons/hicolor/symbolic/apps/{APP_ID}-symbolic.svg",
                         "share/man/man1/hollowmere.1", "share/man/man1/hollowmere-cli.1",
                         "share/locale/de/LC_MESSAGES/hollowmere-cli.mo"):
            self.assertTrue(os.path.isfile(self.path(relative)), relative)
        self.assertTrue(os.access(self.path("bin/hollowmere"), os.X_OK))
        self.assertTrue(os.access(self.path("libexec/hollowmere/hollowmere-app"), os.X_OK))

    def test_the_command_starts_the_installed_application(self):
        # Found from the command's own folder: the tree here is not where it was configured for.
        result = run(self.path("bin/hollowmere"), "--version")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith("hollowmere "), result.stdout)

    def test_the_desktop_file_is_valid_and_starts_the_installed_program(self):
        desktop = self.path(f"share/applications/{APP_ID}.desktop")
        result = run("desktop-file-validate", desktop)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.strip(), "", "warnings: " + result.stdout)
        with open(desktop, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertIn(f"Exec={PREFIX}/bin/hollowmere", lines)
        self.assertIn(f"Icon={APP_ID}", lines)
        self.assertIn("Categories=Utility;", lines)

    def test_the_appstream_metadata_is_valid(self):
        metainfo = self.path(f"share/metainfo/{APP_ID}.metainfo.xml")
        result = run("appstreamcli", "validate", "--no-net", "--pedantic", metainfo)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        component = ElementTree.parse(metainfo).getroot()
        self.assertEqual(component.findtext("id"), APP_ID)
        self.assertEqual(component.find("launchable").text, f"{APP_ID}.desktop")
        images = [image.text for image in component.iter("image")]
        self.assertTrue(any(image.endswith("/panel-light.png") for image in images), images)
        self.assertTrue(any(image.endswith("/panel-dark.png") for image in images), images)

    def test_the_icons_are_svg_and_the_manual_pages_render_cleanly(self):
        for relative in (f"share/icons/hicolor/scalable/apps/{APP_ID}.svg",
                         f"share/icons/hicolor/symbolic/apps/{APP_ID}-symbolic.svg"):
            root = ElementTree.parse(self.path(relative)).getroot()
            self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg", relative)
        for page in ("hollowmere.1", "hollowmere-cli.1"):
            source = self.path(f"share/man/man1/{page}")
            with open(source, encoding="utf-8") as f:
                self.assertNotIn("@", f.read(), f"{page} has an unexpanded variable")
            result = run("groff", "-man", "-Tutf8", "-ww", "-z", source)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stderr, "", page)

    def test_the_installed_command_line_runs(self):
        result = run(self.path("bin/hollowmere-cli"), "--version")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith("hollowmere-cli "), result.stdout)


@unittest.skipUnless(os.environ.get("HM_TEST_DEB") == "1", "packaging is tested in the plain build")
class DebianPackageTest(unittest.TestCase):
    def test_the_package_holds_the_installed_files_and_computed_dependencies(self):
        with tempfile.TemporaryDirectory(prefix="hm-deb-") as scratch:
            result = run("cpack", "-G", "DEB", "-B", scratch,
                         "--config", os.path.join(BUILD, "CPackConfig.cmake"))
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            packages = [name for name in os.listdir(scratch) if name.endswith(".deb")]
            self.assertEqual(len(packages), 1, packages)
            package = os.path.join(scratch, packages[0])

            depends = run("dpkg-deb", "-f", package, "Depends").stdout
            # Computed from what the programs link, with versions where the libraries say.
            names = {part.split(" (")[0].strip() for part in depends.split(",")}
            for library in ("libqt6widgets6", "libsqlite3-0", "libvips42", "libxcb1"):
                self.assertIn(library, names, depends)
            self.assertRegex(depends, r"libsqlite3-0 \(>= [0-9.]+\)")

            root = os.path.join(scratch, "root")
            result = run("dpkg-deb", "-x", package, root)
            self.assertEqual(result.returncode, 0, result.stderr)
            installed = root + PREFIX
            for relative in ("bin/hollowmere", "bin/hollowmere-cli",
                             f"share/applications/{APP_ID}.desktop",
                             f"share/icons/hicolor/scalable/apps/{APP_ID}.svg"):
                self.assertTrue(os.path.isfile(os.path.join(installed, relative)), relative)
            for program in ("bin/hollowmere", "bin/hollowmere-cli"):
                result = run(os.path.join(installed, program), "--version")
                self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
