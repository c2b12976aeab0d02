#!/usr/bin/env python3
"""The installer of a release under Wine, as a publisher's automation runs it: silently into a
folder with spaces; again over an installation the launcher patched beyond the installer's level
(its files stay) and over an older one (the installer's files return); then the uninstaller, which
removes what was installed and leaves the player's own files.

  install-test.py <release folder of check-release.py> <arch>
WINEPREFIX names the prefix (made by run-under-wine.sh --init)."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

release, arch = sys.argv[1:3]
prefix = os.environ["WINEPREFIX"]
drive_c = os.path.join(prefix, "drive_c")
setup = os.path.join(release, "a", f"Selka-Setup-{arch}.exe")
release_zip = os.path.join(release, "a", f"Selka-windows-{arch}.zip")
cert = os.path.join(release, "test-cert.pem")
env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
loader64 = "/usr/lib/wine/wine64"
failures = []


def fail(text):
    failures.append(text)
    print("FAIL:", text)


with open(setup, "rb") as f:
    head = f.read(4096)
machine = struct.unpack_from("<H", head, struct.unpack_from("<I", head, 0x3C)[0] + 4)[0]
if machine == 0x14C and subprocess.run(["/usr/lib/wine/wine", "--version"], capture_output=True).returncode != 0:
    print("skipped: a 32-bit installer, and this machine runs no 32-bit programs")
    sys.exit(77)



def wine(*arguments, timeout=240):
    """Runs a Windows program; its exit code and output. The output goes through a file: Wine's
    own helper processes inherit a pipe and would hold it open seconds after the program ended."""
    with tempfile.TemporaryFile() as output:
        result = subprocess.run([loader64, *arguments], env=env, stdin=subprocess.DEVNULL, stdout=output,
                                stderr=subprocess.STDOUT, timeout=timeout)
        output.seek(0)
        return result.returncode, output.read().decode("utf-8", "replace")


folder_name = f"Selka Games {arch}"
windows_folder = f"C:\\{folder_name}\\Selka Online"
folder = os.path.join(drive_c, folder_name, "Selka Online")
shutil.rmtree(os.path.join(drive_c, folder_name), ignore_errors=True)
uninstall_key = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Selka Online"
view = "/reg:64" if arch == "x86_64" else "/reg:32"
desktop_link = os.path.join(drive_c, "users", "Public", "Desktop", "Selka Online.lnk")
menu_link = os.path.join(drive_c, "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
                         "Selka Online", "Selka Online.lnk")


def run_setup():
    # NSIS takes /D= unquoted and last, spaces and all; cmd hands the line over as written.
    copy = os.path.join(drive_c, f"selka-setup-{arch}.exe")
    shutil.copyfile(setup, copy)
    code, output = wine("cmd.exe", "/c", f"C:\\selka-setup-{arch}.exe /S /D={windows_folder}")
    os.remove(copy)
    if code != 0:
        fail(f"installer exit code {code}: {output[-500:]}")


def registry(value):
    for line in wine("reg", "query", uninstall_key, "/v", value, view)[1].splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[0] == value:
            return parts[2]
    return None


def installed_files():
    found = set()
    for root, _, files in os.walk(folder):
        for name in files:
            found.add(os.path.relpath(os.path.join(root, name), folder).replace(os.sep, "/"))
    return found


def read(name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def write(name, data):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


with zipfile.ZipFile(release_zip) as archive:
    shipped = {e.filename[len("Selka/"):]: archive.read(e) for e in archive.infolist()}

# 1. Silent installation into a folder with spaces.
run_setup()
if installed_files() != set(shipped) | {"Uninstall.exe"}:
    fail(f"installed {sorted(installed_files() ^ (set(shipped) | {'Uninstall.exe'}))} differently from the release")
for name, data in shipped.items():
    if os.path.exists(os.path.join(folder, name)) and read(name) != data:
        fail(f"{name} installed with other bytes than the release's")
if registry("InstallLocation") != windows_folder:
    fail(f"uninstall entry's InstallLocation {registry('InstallLocation')!r}")
if registry("UninstallString") != f'"{windows_folder}\\Uninstall.exe"':
    fail(f"uninstall entry's UninstallString {registry('UninstallString')!r}")
for link in (desktop_link, menu_link):
    if not os.path.exists(link):
        fail(f"no shortcut {link}")
        continue
    with open(link, "rb") as f:
        data = f.read()
    # The program and, as its working folder, the game folder (the launcher's names are relative).
    target = f"{windows_folder}\\Tolvane.exe"
    if target.encode("utf-16-le") not in data and target.encode("ascii") not in data:
        fail(f"{os.path.basename(link)} does not start {target}")
    if f"{windows_folder}\x00".encode("utf-16-le") not in data and f"{windows_folder}\x00".encode() not in data:
        fail(f"{os.path.basename(link)} does not work in the game folder")
check = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", os.path.join(folder, "Uninstall.exe")],
                       capture_output=True, text=True)
if check.returncode != 0:
    fail("the installed uninstaller's signature does not verify: " + check.stdout[-300:])

# 2. Over an installation the launcher patched to a newer level: its files stay, missing ones return.
level = shipped["SelkaVerInfo.ver"]
cases = [
    # (name, level written, the installer keeps the installation's files)
    ("newer level, same first half", level[:6] + b"%06d" % (int(level[6:12]) + 1), True),
    ("newer level, first half", b"%06d" % (int(level[:6]) + 1) + level[6:12], True),
    ("older level, second half starting with 0", level[:6] + b"090001", False),
    ("same level", level, False),
]
for name, written, kept in cases:
    write("SelkaVerInfo.ver", written)
    write("system/setting.cfg", b"patched\r\n")
    os.remove(os.path.join(folder, "Hastor.exe"))
    run_setup()
    want_level = written if kept else level
    want_setting = b"patched\r\n" if kept else shipped["system/setting.cfg"]
    if read("SelkaVerInfo.ver") != want_level:
        fail(f"{name}: version file {read('SelkaVerInfo.ver')!r}, not {want_level!r}")
    if read("system/setting.cfg") != want_setting:
        fail(f"{name}: setting.cfg {'overwritten' if kept else 'not restored'}")
    if not os.path.exists(os.path.join(folder, "Hastor.exe")):
        fail(f"{name}: a missing file was not installed again")

# 3. The uninstaller: what the player and the launcher wrote stays, nothing else does.
players = {"save/slot1.sav": b"saved game", "SelkaLauncher.log": b"log\r\n", "system/launcher.sav": b"choices",
           "screenshots/shot1.bmp": b"BM"}
for name, data in players.items():
    write(name, data)
wine(os.path.join(folder, "Uninstall.exe"), "/S")
# The uninstaller copies itself away and works on after the first process ended.
deadline = time.time() + 120
while time.time() < deadline and (registry("DisplayName") is not None or os.path.exists(desktop_link)):
    time.sleep(0.5)
if installed_files() != set(players):
    fail(f"after uninstalling the folder holds {sorted(installed_files())}, not the player's {sorted(players)}")
for link in (desktop_link, menu_link, os.path.dirname(menu_link)):
    if os.path.exists(link):
        fail(f"{link} left behind")
if registry("DisplayName") is not None:
    fail("the uninstall entry is left behind")

shutil.rmtree(os.path.join(drive_c, folder_name), ignore_errors=True)
print(f"installer {arch}: {len(failures)} failures")
sys.exit(1 if failures else 0)
