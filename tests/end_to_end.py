#!/usr/bin/env python3
"""Installs a modpack three ways through the real installer, as a player would.

Runs under an X server (xvfb-run) and drives the window with xdotool: a folder
and a .zip through Qt's file dialogs, and a Drive link typed into the entry
against the local fake Drive service. Each install must land in the launcher's
instances folder, open the launcher's shortcut and end with status 0.

Usage: end_to_end.py INSTALLER_BINARY
"""

import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "fixtures"))

from end_to_end_support import (START_MENU, WINDOW_TITLE, Installer, add_curseforge_instance_file,  # noqa: E402
                                add_large_mod, ask_window_to_close, check_cancelled, drive_settings,
                                make_pack, same_tree, serving_pack, slow_link, wait_for,
                                warned_link, xdotool, zip_folder)

INSTALLER = None


def files_under(root):
    return sorted(os.path.join(base, name) for base, _, names in os.walk(root) for name in names)


class Machine:
    """A Windows-like profile in a temporary folder, with a recording xdg-open."""

    def __init__(self, root):
        self.root = root
        self.profile = self.folder("profile")
        self.roaming = self.folder("roaming")
        self.program_data = self.folder("programdata")
        self.opened_log = os.path.join(root, "opened.txt")
        bin_dir = self.folder("bin")
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as script:
            script.write('#!/bin/sh\nprintf "%s\\n" "$1" >> "$OPENED_LOG"\n')
        os.chmod(opener, 0o755)
        self.environment = {
            key: value
            for key, value in os.environ.items()
            if key.upper() not in {"USERPROFILE", "APPDATA", "LOCALAPPDATA", "PROGRAMFILES",
                                   "PROGRAMFILES(X86)", "PROGRAMDATA"}
        }
        self.environment.update({
            "USERPROFILE": self.profile,
            "APPDATA": self.roaming,
            "LOCALAPPDATA": self.folder("local"),
            "PROGRAMFILES": self.folder("programfiles"),
            "PROGRAMDATA": self.program_data,
            "PATH": bin_dir + os.pathsep + os.environ["PATH"],
            "OPENED_LOG": self.opened_log,
            # The virtual X server has no session bus; without this, Qt may
            # spend many seconds trying to launch one before showing a window.
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
        })
        self.environment.pop("QT_QPA_PLATFORM", None)

    def folder(self, *parts):
        path = os.path.join(self.root, *parts)
        os.makedirs(path, exist_ok=True)
        return path

    def shortcut(self, start_menu_root, subfolder, name):
        folder = self.folder(start_menu_root, *START_MENU, *([subfolder] if subfolder else []))
        path = os.path.join(folder, name)
        open(path, "w").close()
        return path

    def opened(self):
        if not os.path.exists(self.opened_log):
            return []
        with open(self.opened_log) as log:
            return log.read().splitlines()


class LinuxInstaller(Installer):
    """The Linux program, answering Qt's own file dialogs."""

    def __init__(self, machine):
        super().__init__(machine.root, [INSTALLER], machine.environment)

    def answer_file_dialog(self, path):
        wait_for(lambda: xdotool("getwindowfocus", "getwindowname").strip() != WINDOW_TITLE,
                 "the file dialog")
        self.type(path)
        self.keys("Return")
        wait_for(lambda: xdotool("getwindowfocus", "getwindowname").strip() == WINDOW_TITLE,
                 "the dialog to close")


def windows_path(base, *components):
    """The installer's own join: one backslash between components."""
    return "\\".join([base, *components])


class EndToEnd(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="installer-e2e-")
        self.machine = Machine(self.root)
        self.source = make_pack(os.path.join(self.root, "sources", "My.Pack"))

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_closing_before_a_run_ends_quietly(self):
        before = files_under(self.root)
        installer = LinuxInstaller(self.machine)
        ask_window_to_close(installer.window)
        status, console = installer.finish()

        self.assertEqual(status, 0)
        self.assertEqual(console, [])
        self.assertEqual(files_under(self.root), sorted(before + [installer.console_path]))

    def test_folder_into_curseforge(self):
        instances = self.machine.folder("profile", "curseforge", "minecraft", "Instances")
        shortcut = self.machine.shortcut(self.machine.program_data, "", "CurseForge.lnk")
        self.machine.shortcut(self.machine.roaming, "", "CurseForge.lnk")

        installer = LinuxInstaller(self.machine)
        installer.keys("Tab", "space")
        installer.answer_file_dialog(self.source)
        installer.choose_launcher(tabs=2, downs=0)
        status, console = installer.finish()

        self.assertEqual(status, 0)
        self.assertTrue(same_tree(self.source, os.path.join(instances, "My.Pack")))
        shortcut_text = windows_path(self.machine.program_data, *START_MENU, "CurseForge.lnk")
        self.assertEqual(console, [
            windows_path(self.machine.profile, "curseforge", "minecraft", "Instances"),
            "Checking path: " + shortcut_text,
            "Opened " + shortcut_text,
        ])
        self.assertEqual(self.machine.opened(), [shortcut])

    def test_zip_into_modrinth(self):
        archive = zip_folder(self.source, os.path.join(self.root, "sources", "Pack.1.2.zip"))
        profiles = self.machine.folder("roaming", "com.modrinth.theseus", "profiles")
        shortcut = self.machine.shortcut(self.machine.roaming, "Modrinth App", "Modrinth App.lnk")

        installer = LinuxInstaller(self.machine)
        installer.keys("Tab", "Tab", "space")
        installer.answer_file_dialog(archive)
        installer.choose_launcher(tabs=1, downs=1)
        status, console = installer.finish()

        self.assertEqual(status, 0)
        self.assertTrue(same_tree(self.source, os.path.join(profiles, "Pack.1.2")))
        self.assertTrue(os.path.exists(archive), "the local archive stays in place")
        user_shortcut = windows_path(self.machine.roaming, *START_MENU, "Modrinth App", "Modrinth App.lnk")
        # Today's app is looked for first, in every base, then the old one.
        self.assertEqual(console[:5], [
            windows_path(base, "ModrinthApp")
            for base in (self.machine.profile, self.machine.roaming,
                         self.machine.folder("local"), self.machine.folder("programfiles"),
                         "%ProgramFiles(x86)%")])
        self.assertEqual(console[5:], [
            windows_path(self.machine.profile, "com.modrinth.theseus", "profiles"),
            windows_path(self.machine.roaming, "com.modrinth.theseus", "profiles"),
            "Checking path: " + windows_path(self.machine.program_data, *START_MENU, "Modrinth App",
                                             "Modrinth App.lnk"),
            "Checking path: " + user_shortcut,
            "Opened " + user_shortcut,
        ])
        self.assertEqual(self.machine.opened(), [shortcut])

    def test_drive_link_into_curseforge(self):
        add_curseforge_instance_file(self.source)
        instances = self.machine.folder("profile", "curseforge", "minecraft", "Instances")
        shortcut = self.machine.shortcut(self.machine.program_data, "", "CurseForge.lnk")
        with serving_pack(self.source, self.machine.folder("served")) as host:
            self.machine.environment.update(drive_settings(host))
            installer = LinuxInstaller(self.machine)
            installer.type_drive_link(warned_link(host))
            installer.choose_launcher(tabs=3, downs=0)
            status, console = installer.finish()

        self.assertEqual(status, 0)
        self.assertIn("Le fichier existe.", console)
        shortcut_text = windows_path(self.machine.program_data, *START_MENU, "CurseForge.lnk")
        self.assertEqual(console[-2:], ["Checking path: " + shortcut_text, "Opened " + shortcut_text])
        self.assertTrue(same_tree(self.source, os.path.join(instances, "Pack")))
        self.assertEqual(self.machine.opened(), [shortcut])

    def test_drive_download_cancelled(self):
        add_large_mod(self.source)
        instances = self.machine.folder("profile", "curseforge", "minecraft", "Instances")
        self.machine.shortcut(self.machine.program_data, "", "CurseForge.lnk")
        temporary_area = self.machine.folder("tmp")
        self.machine.environment["TMPDIR"] = temporary_area
        with serving_pack(self.source, self.machine.folder("served")) as host:
            self.machine.environment.update(drive_settings(host))
            installer = LinuxInstaller(self.machine)
            installer.type_drive_link(slow_link(host))
            installer.choose_launcher(tabs=3, downs=0)
            status, console = installer.cancel_once_downloading(temporary_area)

        check_cancelled(self, status, console, temporary_area, instances)
        self.assertEqual(self.machine.opened(), [])


if __name__ == "__main__":
    INSTALLER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
