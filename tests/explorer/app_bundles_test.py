#!/usr/bin/env python3
"""The application bundles the scripts make: the explorer as stage-explorer.sh
stages it and the installer as build-installer.sh wraps it. Each Info.plist
parses, holds what the program says about itself, and the files it names are
in the bundle.

Usage: app_bundles_test.py SOURCE_DIR EXPLORER_DIR INSTALLER_DIR
(the build folders of the two programs, with their bundle tools beside them)
"""
import json
import os
import plistlib
import subprocess
import sys
import tempfile
import unittest

SOURCE, EXPLORER_DIR, INSTALLER_DIR = (None, None, None)


def about(tool):
    return json.loads(subprocess.run([tool, "json"], capture_output=True, text=True, check=True).stdout)


class AppBundles(unittest.TestCase):
    def test_each_bundle_describes_its_program(self):
        explorer_tool = os.path.join(EXPLORER_DIR, "velmorrane-explorer-bundle-info")
        installer_tool = os.path.join(INSTALLER_DIR, "velmorrane-installer-bundle-info")
        with tempfile.TemporaryDirectory() as root:
            bundled = os.path.join(root, "bundled")
            subprocess.run([os.path.join(SOURCE, "scripts", "stage-explorer.sh"), "--built", EXPLORER_DIR, bundled],
                           check=True, capture_output=True)
            installer_app = os.path.join(root, "Velmorrane Installer.app")
            subprocess.run([os.path.join(SOURCE, "scripts", "make-app-bundle.sh"), installer_tool, INSTALLER_DIR,
                            os.path.join(SOURCE, "apps", "installer-gui", "app"), installer_app,
                            os.path.join(INSTALLER_DIR, "resources")], check=True, capture_output=True)
            cases = [
                ("explorer", os.path.join(bundled, "explorer", "Velmorrane.app"), explorer_tool,
                 os.path.join(SOURCE, "apps", "velmorrane-explorer", "app"),
                 ("app.velmorrane.explorer", "Velmorrane", "0.1.0", "velmorrane-explorer")),
                ("installer", installer_app, installer_tool, os.path.join(SOURCE, "apps", "installer-gui", "app"),
                 ("app.velmorrane.installer", "Velmorrane Installer", "0.1.0", "velmorrane-installer-gui")),
            ]
            for name, app, tool, config_dir, identity in cases:
                with self.subTest(name):
                    said = about(tool)
                    self.assertEqual((said["identifier"], said["name"], said["version"], said["executable"]), identity)
                    with open(os.path.join(app, "Contents", "Info.plist"), "rb") as f:
                        plist = plistlib.load(f)
                    self.assertEqual(plist["CFBundleIdentifier"], said["identifier"])
                    self.assertEqual(plist["CFBundleName"], said["name"])
                    self.assertEqual(plist["CFBundleShortVersionString"], said["version"])
                    self.assertEqual(plist["CFBundleVersion"], said["version"])
                    self.assertEqual(plist["CFBundleExecutable"], said["executable"])
                    self.assertEqual(plist["CFBundlePackageType"], "APPL")
                    self.assertEqual(plist["LSMinimumSystemVersion"], "10.13")
                    program = os.path.join(app, "Contents", "MacOS", plist["CFBundleExecutable"])
                    self.assertTrue(os.access(program, os.X_OK), program)
                    self.assertTrue(os.path.isdir(os.path.join(app, "Contents", "MacOS", "webkit-extensions")))
                    icon = os.path.join(app, "Contents", "Resources", plist["CFBundleIconFile"])
                    with open(icon, "rb") as got, open(os.path.join(config_dir, said["icon_source"]), "rb") as want:
                        self.assertEqual(got.read(), want.read())
            with open(os.path.join(bundled, "explorer", "stage-manifest.json")) as f:
                self.assertEqual(json.load(f)["bundle_version"], about(explorer_tool)["version"])
            # The installer finds its resources in the bundle.
            self.assertTrue(os.path.isdir(os.path.join(installer_app, "Contents", "Resources")))
            self.assertEqual(sorted(os.listdir(os.path.join(installer_app, "Contents", "Resources"))),
                             sorted(os.listdir(os.path.join(INSTALLER_DIR, "resources")) + ["icon.icns"]))


if __name__ == "__main__":
    SOURCE, EXPLORER_DIR, INSTALLER_DIR = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
