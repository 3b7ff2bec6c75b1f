#!/usr/bin/env python3
"""Installs a modpack through the real Windows installer under Wine, as a player would.

Runs under an X server (xvfb-run) and drives the window with xdotool: a folder
and a .zip through the native file dialog, and a Drive link typed into the
entry against the local fake Drive service; the launcher is chosen from the
opened list with the keyboard. Wine's heap warnings must stay silent. The launcher folders are the Wine profile's own, found through
Windows' real environment, and the shortcuts are real .lnk files whose target
leaves a mark when the shell starts it.

Usage: end_to_end_wine.py INSTALLER.exe --prefix WINEPREFIX --make-shortcut make_shortcut.exe
       [--screenshot PICTURE.png]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "fixtures"))

from end_to_end_support import (PROGRESS_TITLE, START_MENU, TEST_CA, Installer,  # noqa: E402
                                add_curseforge_instance_file, add_large_mod, check_cancelled,
                                drive_settings, make_pack, same_tree, serving_pack, slow_link,
                                wait_for, warned_link, xdotool, zip_folder)
from run_under_wine import ensure_prefix  # noqa: E402

OPTIONS = None
# The windows platform draws line edits' text only with FreeType under Wine.
DESKTOP_SETTINGS = {"QT_QPA_PLATFORM": "windows:fontengine=freetype"}


def windows_name(unix_path):
    return "Z:" + unix_path.replace("/", "\\")


class WineMachine:
    """The Wine profile's real folders, and marks left by started shortcuts."""

    def __init__(self, root):
        self.environment = ensure_prefix(OPTIONS.prefix, DESKTOP_SETTINGS)
        self.environment["DISPLAY"] = os.environ["DISPLAY"]
        # The heap's warnings name frees of blocks already freed, or of
        # pointers read from freed memory: an install must cause none.
        self.environment["WINEDEBUG"] = "warn+heap"
        self.variables = self.windows_variables()
        self.root = root
        self.made = []

    def windows_variables(self):
        listing = subprocess.run(["wine", "cmd", "/c", "set"], env=self.environment,
                                 stdin=subprocess.DEVNULL, capture_output=True).stdout
        pairs = (line.split("=", 1) for line in listing.decode("utf-8", "replace").splitlines()
                 if "=" in line)
        return {name.upper(): value for name, value in pairs}

    def unix_path(self, windows_path):
        """C:\\users\\x -> PREFIX/drive_c/users/x."""
        drive, rest = windows_path.split(":", 1)
        return os.path.join(OPTIONS.prefix, "drive_" + drive.lower(),
                            *[part for part in rest.split("\\") if part])

    def folder(self, variable, *parts):
        windows = "\\".join([self.variables[variable], *parts])
        path = self.unix_path(windows)
        os.makedirs(path, exist_ok=True)
        self.made.append(self.unix_path("\\".join([self.variables[variable], parts[0]])))
        return windows, path

    def shortcut(self, variable, subfolder, name):
        """A real shortcut starting cmd.exe, which writes the mark file."""
        windows_folder = "\\".join([self.variables[variable], *START_MENU,
                                     *([subfolder] if subfolder else [])])
        os.makedirs(self.unix_path(windows_folder), exist_ok=True)
        windows = windows_folder + "\\" + name
        # The Start Menu stays; what the test adds to it goes.
        self.made.append(self.unix_path(windows_folder if subfolder else windows))
        mark = os.path.join(self.root, "opened-" + name + ".txt")
        arguments = '/c echo opened> "%s"' % windows_name(mark)
        subprocess.run(["wine", OPTIONS.make_shortcut, windows,
                        self.variables["SYSTEMROOT"] + "\\system32\\cmd.exe", arguments],
                       env=self.environment, stdin=subprocess.DEVNULL, check=True,
                       capture_output=True)
        return windows, mark

    def todays_modrinth_app(self):
        """Today's Modrinth App as the installer finds it: its data folder
        holding its database."""
        _, data = self.folder("APPDATA", "ModrinthApp")
        with open(os.path.join(data, "app.db"), "wb") as database:
            database.write(b"SQLite format 3\0")

    def register_pack_program(self, mark):
        """Registers cmd.exe for .mrpack files, writing the file it is given
        into the mark, as the app's installer registers the app. In the
        classes root: Wine does not merge the user's classes into it."""
        command = '%s\\system32\\cmd.exe /c echo %%1> "%s"' % (self.variables["SYSTEMROOT"],
                                                               windows_name(mark))
        for key, value in ((r"HKCR\.mrpack", "ModpackTest.Pack"),
                           (r"HKCR\ModpackTest.Pack\shell\open\command", command)):
            subprocess.run(["wine", "reg", "add", key, "/ve", "/d", value, "/f"],
                           env=self.environment, stdin=subprocess.DEVNULL, check=True,
                           capture_output=True)
        self.registered = True

    def clean(self):
        if getattr(self, "registered", False):
            for key in (r"HKCR\.mrpack", r"HKCR\ModpackTest.Pack"):
                subprocess.run(["wine", "reg", "delete", key, "/f"], env=self.environment,
                               stdin=subprocess.DEVNULL, capture_output=True)
        for path in self.made:
            if os.path.isdir(path):
                shutil.rmtree(path, ignore_errors=True)
            elif os.path.exists(path):
                os.remove(path)


class WineInstaller(Installer):
    """The real .exe under Wine; the window is found and driven as on Linux."""

    patience = 60

    def __init__(self, machine, extra_environment=None):
        super().__init__(machine.root, ["wine", OPTIONS.installer],
                         dict(machine.environment, **(extra_environment or {})))
        time.sleep(1)

    def visible_windows(self):
        # Wine's windows belong to its own processes, not to the wine starter.
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""],
                              capture_output=True, text=True).stdout.split()

    def progress_windows(self):
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                               f"^{PROGRESS_TITLE}$"],
                              capture_output=True, text=True).stdout.split()

    def type(self, text):
        # Wine drops keys typed as fast as on Linux when both cores are busy.
        xdotool("type", "--delay", "60", text)
        time.sleep(0.5)

    def open_native_file_dialog(self, *keys):
        """Presses the keys that open the dialog, then answers it with a path.
        Without a window manager X's focus stays on the main window, and
        Wine's dialog has no title: it is told by being new."""
        before = set(self.visible_windows())
        self.keys(*keys)
        dialog = wait_for(lambda: [window for window in self.visible_windows()
                                   if window not in before], "the file dialog")
        time.sleep(1)
        xdotool("windowfocus", "--sync", dialog[0])
        return dialog

    def answer_native_file_dialog(self, dialog, windows_path):
        self.type(windows_path)
        self.keys("Return")
        wait_for(lambda: not set(dialog) & set(self.visible_windows()), "the dialog to close")
        xdotool("windowfocus", "--sync", self.window)
        time.sleep(0.5)

    def finish(self):
        """As on Linux, after checking that the heap warned of nothing; an
        installer that does not end leaves a picture of the screen and its
        console lines in the failure."""
        try:
            self.process.wait(timeout=60)
            self.errors.seek(0)
            warnings = [line for line in self.errors.read().decode("utf-8", "replace").splitlines()
                        if ":heap:" in line]
            if warnings:
                raise AssertionError("the heap warned:\n" + "\n".join(warnings[:20]))
        except subprocess.TimeoutExpired:
            picture = os.path.join(tempfile.gettempdir(), "installer-wine-e2e-stuck.png")
            self.screenshot(picture)
            self.process.kill()
            self.console.flush()
            self.errors.seek(0)
            errors = self.errors.read().decode("utf-8", "replace")[-6000:]
            with open(self.console_path, encoding="utf-8", errors="replace") as console:
                raise AssertionError(f"the installer did not end (screen: {picture}); "
                                     f"its console:\n{console.read()}\nits errors:\n{errors}"
                                     ) from None
        return super().finish()

    def screenshot(self, picture):
        subprocess.run(["import", "-window", "root", picture], check=True)


class EndToEndUnderWine(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="installer-wine-e2e-")
        self.machine = WineMachine(self.root)
        self.source = make_pack(os.path.join(self.root, "sources", "My.Pack"))
        # Names beyond ASCII inside the pack, written back as they were.
        with open(os.path.join(self.source, "mods", "été œuvre €.jar"), "wb") as jar:
            jar.write(b"accents")
        os.makedirs(os.path.join(self.source, "config", "日本語"))
        with open(os.path.join(self.source, "config", "日本語", "設定.toml"), "wb") as config:
            config.write(b"cjk = true\n")

    def tearDown(self):
        self.machine.clean()
        shutil.rmtree(self.root, ignore_errors=True)

    def serving_pack(self):
        # Schannel under Wine checks the name localhost, not the address.
        return serving_pack(self.source, os.path.join(self.root, "served"), "localhost")

    def test_zip_from_the_native_dialog_into_modrinth(self):
        archive = zip_folder(self.source, os.path.join(self.root, "sources", "Pack.1.2.zip"))
        profiles_windows, profiles = self.machine.folder(
            "APPDATA", "com.modrinth.theseus", "profiles")
        shortcut, mark = self.machine.shortcut("APPDATA", "Modrinth App", "Modrinth App.lnk")

        installer = WineInstaller(self.machine)
        dialog = installer.open_native_file_dialog("Tab", "Tab", "space")
        installer.answer_native_file_dialog(dialog, windows_name(archive))
        if OPTIONS.screenshot:
            installer.screenshot(OPTIONS.screenshot)
        installer.choose_launcher(tabs=1, downs=1)
        status, console = installer.finish()

        self.assertEqual(status, 0)
        self.assertTrue(same_tree(self.source, os.path.join(profiles, "Pack.1.2")))
        self.assertIn(profiles_windows, console)
        self.assertEqual(console[-2:], ["Checking path: " + shortcut, "Opened " + shortcut])
        wait_for(lambda: os.path.exists(mark), "the launcher's shortcut to run", seconds=30)

    def modrinth_pack_from_a_zip(self, name):
        """Picks a CurseForge instance zipped as NAME.zip, chooses Modrinth,
        and gives the installer's status, console and the pack it made."""
        add_curseforge_instance_file(self.source)
        archive = zip_folder(self.source, os.path.join(self.root, "sources", name + ".zip"))
        installer = WineInstaller(self.machine)
        dialog = installer.open_native_file_dialog("Tab", "Tab", "space")
        installer.answer_native_file_dialog(dialog, windows_name(archive))
        installer.choose_launcher(tabs=1, downs=1)
        status, console = installer.finish()
        packs = self.machine.unix_path("\\".join(
            [self.machine.variables["LOCALAPPDATA"], "modpack-installer", "modrinth-packs"]))
        self.machine.made.append(self.machine.unix_path("\\".join(
            [self.machine.variables["LOCALAPPDATA"], "modpack-installer"])))
        return status, console, os.path.join(packs, name + ".mrpack")

    def test_zip_handed_to_the_program_registered_for_modrinth_packs(self):
        self.machine.todays_modrinth_app()
        mark = os.path.join(self.root, "opened-pack.txt")
        self.machine.register_pack_program(mark)

        status, console, pack = self.modrinth_pack_from_a_zip("Pack Enregistré")

        self.assertEqual(status, 0)
        self.assertTrue(zipfile.is_zipfile(pack), pack)
        self.assertTrue(console[-1].startswith("Opened ") and console[-1].endswith(".mrpack"),
                        console[-1])
        wait_for(lambda: os.path.exists(mark), "the registered program to run", seconds=30)
        with open(mark, encoding="utf-8", errors="replace") as f:
            self.assertIn("Pack Enregistr", f.read())

    def test_zip_handed_to_the_shortcut_at_its_new_place(self):
        self.machine.todays_modrinth_app()
        shortcut, mark = self.machine.shortcut("APPDATA", "", "Modrinth App.lnk")

        status, console, pack = self.modrinth_pack_from_a_zip("Pack")

        self.assertEqual(status, 0)
        self.assertTrue(zipfile.is_zipfile(pack), pack)
        self.assertEqual(console[-2:], ["Checking path: " + shortcut, "Opened " + shortcut])
        wait_for(lambda: os.path.exists(mark), "the app's shortcut to run", seconds=30)

    def test_folder_from_the_native_dialog_into_curseforge(self):
        add_curseforge_instance_file(self.source)
        instances_windows, instances = self.machine.folder(
            "USERPROFILE", "curseforge", "minecraft", "Instances")
        shortcut, mark = self.machine.shortcut("PROGRAMDATA", "", "CurseForge.lnk")

        installer = WineInstaller(self.machine)
        dialog = installer.open_native_file_dialog("Tab", "space")
        installer.answer_native_file_dialog(dialog, windows_name(self.source))
        installer.choose_launcher(tabs=2, downs=0)
        status, console = installer.finish()

        self.assertEqual(status, 0)
        self.assertTrue(same_tree(self.source, os.path.join(instances, "My.Pack")))
        self.assertIn(instances_windows, console)
        self.assertEqual(console[-2:], ["Checking path: " + shortcut, "Opened " + shortcut])
        wait_for(lambda: os.path.exists(mark), "the launcher's shortcut to run", seconds=30)

    def test_drive_link_into_curseforge(self):
        add_curseforge_instance_file(self.source)
        instances_windows, instances = self.machine.folder(
            "USERPROFILE", "curseforge", "minecraft", "Instances")
        shortcut, mark = self.machine.shortcut("PROGRAMDATA", "", "CurseForge.lnk")
        with self.serving_pack() as host:
            installer = WineInstaller(self.machine, drive_settings(host, windows_name(TEST_CA)))
            installer.type_drive_link(warned_link(host))
            installer.choose_launcher(tabs=3, downs=0)
            status, console = installer.finish()

        self.assertEqual(status, 0)
        self.assertIn("Le fichier existe.", console)
        self.assertIn(instances_windows, console)
        self.assertEqual(console[-2:], ["Checking path: " + shortcut, "Opened " + shortcut])
        self.assertTrue(same_tree(self.source, os.path.join(instances, "Pack")))
        wait_for(lambda: os.path.exists(mark), "the launcher's shortcut to run", seconds=30)

    def test_drive_download_cancelled(self):
        add_large_mod(self.source)
        _, instances = self.machine.folder("USERPROFILE", "curseforge", "minecraft", "Instances")
        _, mark = self.machine.shortcut("PROGRAMDATA", "", "CurseForge.lnk")
        temporary_area = self.machine.unix_path(self.machine.variables["TEMP"])
        with self.serving_pack() as host:
            installer = WineInstaller(self.machine, drive_settings(host, windows_name(TEST_CA)))
            installer.type_drive_link(slow_link(host))
            installer.choose_launcher(tabs=3, downs=0)
            status, console = installer.cancel_once_downloading(temporary_area)

        check_cancelled(self, status, console, temporary_area, instances)
        self.assertFalse(os.path.exists(mark))


def main():
    global OPTIONS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("installer")
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--make-shortcut", required=True)
    parser.add_argument("--screenshot")
    OPTIONS, rest = parser.parse_known_args()
    OPTIONS.prefix = os.path.abspath(OPTIONS.prefix)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
