#!/usr/bin/env python3
"""Installs a modpack three ways through the real installer, as a player would.

Runs under an X server (xvfb-run) and drives the window with xdotool: a folder
and a .zip through Qt's file dialogs, and a Drive link typed into the entry
against the local fake Drive service. Each install must land in the launcher's
instances folder, open the launcher's shortcut and end with status 0.

Usage: end_to_end.py INSTALLER_BINARY
"""

import ctypes
import ctypes.util
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
INSTALLER = None
WINDOW_TITLE = "Venthorn - Quillmere"
PROGRESS_TITLE = "Tranfère du modpack"
DOWNLOAD_FOLDER_PREFIX = "modpack-installer-download-"
START_MENU = ["Microsoft", "Windows", "Start Menu", "Programs"]


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True).stdout


def wait_for(predicate, what, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def ask_window_to_close(window):
    """What a window manager's close button does: send WM_DELETE_WINDOW."""
    xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(XEvent)]
    xlib.XFlush.argtypes = xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(window)
    event.xclient.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    xlib.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    xlib.XFlush(display)
    xlib.XCloseDisplay(display)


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


class Installer:
    """The real binary, its window and its console."""

    def __init__(self, machine):
        self.console_path = os.path.join(machine.root, "console.txt")
        self.console = open(self.console_path, "wb")
        # Kept out of the machine's folder, whose files the tests account for.
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen([INSTALLER], env=machine.environment, stdout=self.console,
                                        stderr=self.errors, stdin=subprocess.DEVNULL)
        try:
            # A sanitizer build starting while other tests load both cores can
            # take a good while to show its window.
            self.window = wait_for(self.find_window, "the installer's window", seconds=120)
        except AssertionError:
            self.process.kill()
            self.process.wait()
            self.console.close()
            self.errors.close()
            raise
        xdotool("windowfocus", "--sync", self.window)

    def find_window(self):
        if self.process.poll() is not None:
            self.errors.seek(0)
            errors = self.errors.read().decode("utf-8", "replace")
            raise AssertionError(f"the installer ended with status {self.process.returncode}:\n"
                                 + errors[-4000:])
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", WINDOW_TITLE],
                               capture_output=True, text=True).stdout.split()
        return found[0] if found else None

    def keys(self, *names):
        for name in names:
            xdotool("key", "--clearmodifiers", name)
            time.sleep(0.15)

    def type(self, text):
        xdotool("type", "--delay", "15", text)
        time.sleep(0.3)

    def answer_file_dialog(self, path):
        wait_for(lambda: xdotool("getwindowfocus", "getwindowname").strip() != WINDOW_TITLE,
                 "the file dialog")
        self.type(path)
        self.keys("Return")
        wait_for(lambda: xdotool("getwindowfocus", "getwindowname").strip() == WINDOW_TITLE,
                 "the dialog to close")

    def choose_launcher(self, tabs, downs):
        # Focus order: entry, folder button, zip button, drop-down. The open
        # menu starts on its first entry, so CurseForge takes no Down.
        self.keys(*(["Tab"] * tabs))
        windows_before = len(self.visible_windows())
        self.keys("F4")
        wait_for(lambda: len(self.visible_windows()) > windows_before, "the drop-down's menu")
        self.keys(*(["Down"] * downs), "Return")

    def console_so_far(self):
        with open(self.console_path, encoding="utf-8") as console:
            return console.read()

    def progress_windows(self):
        return subprocess.run(
            ["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.process.pid),
             "--name", f"^{PROGRESS_TITLE}$"], capture_output=True, text=True).stdout.split()

    def cancel_from_progress_window(self):
        """Presses Annuler, the progress window's one button, which has its focus."""
        progress = wait_for(self.progress_windows, "the progress window")
        xdotool("windowfocus", "--sync", progress[0])
        self.keys("space")

    def visible_windows(self):
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)],
                              capture_output=True, text=True).stdout.split()

    def finish(self):
        try:
            status = self.process.wait(timeout=60)
        finally:
            if self.process.poll() is None:
                self.process.kill()
            self.console.close()
            self.errors.close()
        with open(self.console_path, encoding="utf-8") as console:
            return status, console.read().splitlines()


class FakeDrive:
    def __init__(self, files_dir):
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(FIXTURES, "fake_drive_server.py"), "--files", files_dir],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        first = self.process.stdout.readline().split()
        assert first and first[0] == "PORT", first
        self.host = f"127.0.0.1:{first[1]}"

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)
        self.process.stdout.close()


def windows_path(base, *components):
    """The installer's own join: one backslash between components."""
    return "\\".join([base, *components])


def make_pack(folder):
    os.makedirs(os.path.join(folder, "mods"), exist_ok=True)
    os.makedirs(os.path.join(folder, "config"), exist_ok=True)
    with open(os.path.join(folder, "mods", "a.jar"), "wb") as jar:
        jar.write(os.urandom(300_000))
    with open(os.path.join(folder, "config", "b.toml"), "w") as config:
        config.write("enabled = true\n")
    return folder


def zip_folder(folder, archive):
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as output:
        for base, _, files in os.walk(folder):
            for name in files:
                path = os.path.join(base, name)
                output.write(path, os.path.relpath(path, folder))
    return archive


def bytes_downloaded(temporary_area):
    """What the download folders in the area hold so far; they may go meanwhile."""
    total = 0
    for folder in os.listdir(temporary_area):
        if folder.startswith(DOWNLOAD_FOLDER_PREFIX):
            try:
                total += sum(entry.stat().st_size
                             for entry in os.scandir(os.path.join(temporary_area, folder)))
            except OSError:
                pass
    return total


def same_tree(left, right):
    listing = lambda root: sorted(
        os.path.relpath(os.path.join(base, name), root)
        for base, _, files in os.walk(root) for name in files)
    if listing(left) != listing(right):
        return False
    for relative in listing(left):
        with open(os.path.join(left, relative), "rb") as a, open(os.path.join(right, relative), "rb") as b:
            if a.read() != b.read():
                return False
    return True


class EndToEnd(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="installer-e2e-")
        self.machine = Machine(self.root)
        self.source = make_pack(os.path.join(self.root, "sources", "My.Pack"))

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_closing_before_a_run_ends_quietly(self):
        before = files_under(self.root)
        installer = Installer(self.machine)
        ask_window_to_close(installer.window)
        status, console = installer.finish()

        self.assertEqual(status, 0)
        self.assertEqual(console, [])
        self.assertEqual(files_under(self.root), sorted(before + [installer.console_path]))

    def test_folder_into_curseforge(self):
        instances = self.machine.folder("profile", "curseforge", "minecraft", "Instances")
        shortcut = self.machine.shortcut(self.machine.program_data, "", "CurseForge.lnk")
        self.machine.shortcut(self.machine.roaming, "", "CurseForge.lnk")

        installer = Installer(self.machine)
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

        installer = Installer(self.machine)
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
        files = self.machine.folder("served")
        # CurseForge's own file, without which the window would stay to say
        # that CurseForge will not list the pack.
        with open(os.path.join(self.source, "minecraftinstance.json"), "w") as f:
            f.write('{"gameVersion": "1.20.1", "baseModLoader": {"name": "forge-47.2.0"}}')
        zip_folder(self.source, os.path.join(files, "Pack.zip"))
        instances = self.machine.folder("profile", "curseforge", "minecraft", "Instances")
        shortcut = self.machine.shortcut(self.machine.program_data, "", "CurseForge.lnk")
        drive = FakeDrive(files)
        try:
            self.machine.environment["MODPACK_INSTALLER_DRIVE_HOST"] = drive.host
            self.machine.environment["SSL_CERT_FILE"] = os.path.join(FIXTURES, "test_ca.pem")
            installer = Installer(self.machine)
            installer.type(f"https://{drive.host}/file/d/warn-Pack.zip/view?usp=sharing")
            installer.choose_launcher(tabs=3, downs=0)
            status, console = installer.finish()
        finally:
            drive.stop()

        self.assertEqual(status, 0)
        self.assertIn("Le fichier existe.", console)
        shortcut_text = windows_path(self.machine.program_data, *START_MENU, "CurseForge.lnk")
        self.assertEqual(console[-2:], ["Checking path: " + shortcut_text, "Opened " + shortcut_text])
        self.assertTrue(same_tree(self.source, os.path.join(instances, "Pack")))
        self.assertEqual(self.machine.opened(), [shortcut])

    def test_drive_download_cancelled(self):
        files = self.machine.folder("served")
        with open(os.path.join(self.source, "mods", "big.jar"), "wb") as jar:
            jar.write(os.urandom(10_000_000))
        zip_folder(self.source, os.path.join(files, "Pack.zip"))
        instances = self.machine.folder("profile", "curseforge", "minecraft", "Instances")
        self.machine.shortcut(self.machine.program_data, "", "CurseForge.lnk")
        temporary_area = self.machine.folder("tmp")
        self.machine.environment["TMPDIR"] = temporary_area
        downloads = lambda: [name for name in os.listdir(temporary_area)
                             if name.startswith(DOWNLOAD_FOLDER_PREFIX)]
        drive = FakeDrive(files)
        try:
            self.machine.environment["MODPACK_INSTALLER_DRIVE_HOST"] = drive.host
            self.machine.environment["SSL_CERT_FILE"] = os.path.join(FIXTURES, "test_ca.pem")
            installer = Installer(self.machine)
            # A slow server: the download is under way once its first bytes are on the disk.
            installer.type(f"https://{drive.host}/file/d/flaky-Pack.zip&pause=0.05/view")
            installer.choose_launcher(tabs=3, downs=0)
            wait_for(lambda: bytes_downloaded(temporary_area) > 0, "the download's first bytes")
            installer.cancel_from_progress_window()
            wait_for(lambda: "Installation annulée." in installer.console_so_far(), "the cancel")
            # Given back, the window ends the program when closed, as before any run.
            ask_window_to_close(installer.window)
            status, console = installer.finish()
        finally:
            drive.stop()

        self.assertEqual(status, 0)
        self.assertEqual(console[-1], "Installation annulée.")
        self.assertEqual(downloads(), [])
        self.assertEqual(os.listdir(instances), [])
        self.assertEqual(self.machine.opened(), [])


if __name__ == "__main__":
    INSTALLER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
