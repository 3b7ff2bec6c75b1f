#!/usr/bin/env python3
"""Takes the README's pictures of the progress window from the real installer.

Starts the installer on a virtual X display (through xvfb-run when no display
is set) in a Windows-like profile of its own, then:
- downloads a pack from the local fake Drive service, served slowly so the
  live line has something to show, and photographs the window mid-download;
- extracts a damaged .zip picked in the file dialog and photographs the
  failure.

Usage: scripts/take-screenshots.py INSTALLER_BINARY [PICTURES_FOLDER]
       (the folder defaults to docs/)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests"))

from end_to_end import (FIXTURES, PROGRESS_TITLE, FakeDrive, Installer, Machine,  # noqa: E402
                        make_pack, wait_for, zip_folder)
import end_to_end  # noqa: E402

# Seconds between the 64 KiB pieces the fake service sends on each connection:
# the 40 MB pack, fetched in pieces over several, then takes a few seconds, and
# two seconds in the speed and time left have settled, with the download still
# under way.
PACING = "pause=0.05"


def progress_window():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{PROGRESS_TITLE}$"],
                           capture_output=True, text=True).stdout.split()
    return found[0] if found else None


def photograph(window, picture):
    subprocess.run(["import", "-window", window, picture], check=True)
    print("wrote", picture)


def leave(installer):
    installer.process.kill()
    installer.finish()


def download_in_progress(machine, pictures):
    served = machine.folder("served")
    pack = make_pack(os.path.join(machine.root, "sources", "Pack"))
    with open(os.path.join(pack, "mods", "big-mod.jar"), "wb") as jar:
        jar.write(os.urandom(40_000_000))
    zip_folder(pack, os.path.join(served, "Pack.zip"))
    machine.folder("profile", "curseforge", "minecraft", "Instances")
    drive = FakeDrive(served)
    try:
        machine.environment["MODPACK_INSTALLER_DRIVE_HOST"] = drive.host
        machine.environment["SSL_CERT_FILE"] = os.path.join(FIXTURES, "test_ca.pem")
        installer = Installer(machine)
        installer.type(f"https://{drive.host}/file/d/flaky-Pack.zip&{PACING}/view")
        installer.choose_launcher(tabs=3, downs=0)
        window = wait_for(progress_window, "the progress window")
        time.sleep(2)
        photograph(window, os.path.join(pictures, "progress-download.png"))
        leave(installer)
    finally:
        drive.stop()


def damaged_archive(machine, pictures):
    archive = os.path.join(machine.folder("sources"), "Pack abîmé.zip")
    with open(archive, "wb") as damaged:
        damaged.write(b"PK\x03\x04 this is not the rest of an archive")
    machine.folder("roaming", "com.modrinth.theseus", "profiles")
    installer = Installer(machine)
    installer.keys("Tab", "Tab", "space")
    installer.answer_file_dialog(archive)
    installer.choose_launcher(tabs=1, downs=1)
    window = wait_for(progress_window, "the progress window")
    wait_for(lambda: "Échec" in installer.console_so_far(), "the failure")
    time.sleep(0.5)  # the queued repaint behind the console line
    photograph(window, os.path.join(pictures, "progress-failure.png"))
    leave(installer)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    if not os.environ.get("DISPLAY"):
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24",
                               sys.executable, *sys.argv])
    end_to_end.INSTALLER = os.path.abspath(sys.argv[1])
    pictures = os.path.abspath(sys.argv[2] if len(sys.argv) == 3 else os.path.join(ROOT, "docs"))
    for scene in (download_in_progress, damaged_archive):
        root = tempfile.mkdtemp(prefix="installer-screenshots-")
        try:
            scene(Machine(root), pictures)
        finally:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
