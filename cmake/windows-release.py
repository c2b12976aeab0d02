#!/usr/bin/env python3
"""A Windows release from a cross build's game folder: what a player gets, signed when asked, as
a ZIP and as an NSIS installer, with the same bytes from the same build and time.

  windows-release.py --game <build>/windows-<arch>/game --arch x86_64|i686 --settings release.conf
                     --out <folder> [--sign KEY.pem CERT.pem | --pkcs12 FILE [--password-file F]]
                     [--timestamp URL]

Writes Selka-windows-<arch>.zip, Selka-Setup-<arch>.exe and Selka-tools-windows-<arch>.zip.
SOURCE_DATE_EPOCH (required) is the archives' entry time and the installed files' time; with it
the signatures carry it as their signing time. The programs keep the link time the build gave them.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))

# What a player's installation holds of ours. Everything else of the game folder that is not a
# DLL these import (Qt, libcurl, libcrypto, the compiler's runtime) nor one of the files below
# stays out: the engine, channel-SDK and client stand-ins, and the publisher's tools.
DELIVERABLES = ["Tolvane.exe", "Hastor.exe", "corvessaSDK2.dll", "corvessaSDK.dll", "Vantrel.dll",
                "TolvaneNoticeText.dll"]
QT_PLUGINS = ["platforms/qwindows.dll", "imageformats/qgif.dll", "imageformats/qico.dll",
              "imageformats/qjpeg.dll", "sqldrivers/qsqlite.dll"]
ALSO_SHIPPED = ["qt.conf", "system/skin"]
# Ours for testing, never a player's; the release checks refuse them (tests/windows/release).
STAND_INS = ["GrallicGXExecutive.dll", "GrallicFileStorage.dll", "CoreSDK.dll", "SELKAClient.exe"]
TOOLS = ["patchtool.exe"]


def read_settings(path):
    settings = {}
    folder = os.path.dirname(os.path.abspath(path))
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if not line or line.startswith("#") or "=" not in line:
                continue
            key, value = line.split("=", 1)
            settings[key] = value
    for key in ("ICON", "PAYLOAD"):
        settings[key] = os.path.normpath(os.path.join(folder, settings[key]))
    return settings


def pe_imports(triple, path):
    out = subprocess.run([f"{triple}-objdump", "-p", path], check=True, capture_output=True, text=True).stdout
    return [line.split("DLL Name:", 1)[1].strip() for line in out.splitlines() if "DLL Name:" in line]


def pe_link_time(path):
    with open(path, "rb") as f:
        data = f.read(4096)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<I", data, pe + 8)[0]


def with_imports(game, triple, names):
    """The names and, transitively, every DLL of the game folder they import (never a stand-in)."""
    lower = {entry.lower(): entry for entry in os.listdir(game)}
    chosen, pending = [], list(names)
    while pending:
        name = pending.pop(0)
        if name in chosen:
            continue
        chosen.append(name)
        if name.lower().endswith((".exe", ".dll")):
            for dll in pe_imports(triple, os.path.join(game, name)):
                found = lower.get(dll.lower())
                if found and found not in STAND_INS and found not in chosen:
                    pending.append(found)
    return chosen


def copy(source, target):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if os.path.isdir(source):
        shutil.copytree(source, target, dirs_exist_ok=True)
    else:
        shutil.copyfile(source, target)


def files_below(folder):
    result = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            result.append(os.path.relpath(os.path.join(root, name), folder).replace(os.sep, "/"))
    return sorted(result)


def strip(triple, path):
    # The linker wrote the release's time into the header; strip would put its own clock there.
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(pe_link_time(path)))
    subprocess.run([f"{triple}-strip", "--strip-debug", path], check=True, env=env)


class Signer:
    def __init__(self, args, product, epoch):
        self.args, self.product, self.epoch = args, product, epoch

    def command(self, source, target):
        args = self.args
        command = ["osslsigncode", "sign", "-h", "sha256", "-n", self.product, "-time", str(self.epoch)]
        if args.pkcs12:
            command += ["-pkcs12", args.pkcs12]
            if args.password_file:
                command += ["-readpass", args.password_file]
        else:
            command += ["-key", args.sign[0], "-certs", args.sign[1]]
        if args.timestamp:
            command += ["-ts", args.timestamp]
        return command + ["-in", source, "-out", target]

    def sign(self, path):
        signed = path + ".signed"
        subprocess.run(self.command(path, signed), check=True, stdout=subprocess.DEVNULL)
        os.replace(signed, path)

    def script(self, folder):
        """A program signing the file it is given, for NSIS's !finalize and !uninstfinalize."""
        path = os.path.join(folder, "sign-one.sh")
        with open(path, "w") as f:
            f.write("#!/bin/sh\nset -e\n")
            f.write(" ".join(shell_quote(part) for part in self.command('"$1"', '"$1.signed"')) + " >/dev/null\n")
            f.write('mv "$1.signed" "$1"\n')
        os.chmod(path, 0o755)
        return path


def shell_quote(text):
    if text.startswith('"$1'):
        return text
    return "'" + text.replace("'", "'\\''") + "'"


def write_zip(path, folder, top, epoch):
    stamp = max(epoch, 315532800)  # ZIP times start in 1980
    import time
    date_time = time.gmtime(stamp)[:6]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for name in files_below(folder):
            info = zipfile.ZipInfo(f"{top}/{name}" if top else name, date_time)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o100644 << 16
            info.create_system = 0
            with open(os.path.join(folder, name), "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)


def nsis_path(path):
    return path.replace("/", "\\")


def write_installer(stage, out, arch, settings, epoch, signer, work):
    files = files_below(stage)
    folders = sorted({os.path.dirname(name) for name in files} - {""},
                     key=lambda d: (-d.count("/"), d))
    install, remove = [], []
    current = None
    for name in files:
        folder = os.path.dirname(name)
        if folder != current:
            below = "\\" + nsis_path(folder) if folder else ""
            install.append(f'SetOutPath "$INSTDIR{below}"')
            current = folder
        install.append(f'File "/oname={nsis_path(os.path.basename(name))}" "{os.path.join(stage, name)}"')
        remove.append(f'Delete "$INSTDIR\\{nsis_path(name)}"')
    for folder in folders:
        # Only when empty: a folder the player or the launcher put files into stays.
        remove.append(f'RMDir "$INSTDIR\\{nsis_path(folder)}"')
    with open(os.path.join(work, "install-files.nsh"), "w", encoding="utf-8") as f:
        f.write("\n".join(install) + "\n")
    with open(os.path.join(work, "remove-files.nsh"), "w", encoding="utf-8") as f:
        f.write("\n".join(remove) + "\n")
    version_file = os.path.join(stage, "SelkaVerInfo.ver")
    payload_version = ""
    if os.path.exists(version_file):
        with open(version_file, "rb") as f:
            payload_version = f.read(12).split(b"\0")[0].decode("ascii", "replace")
    numbers = (settings["VERSION"].split(".") + ["0"] * 4)[:4]
    defines = {
        "ARCH": arch,
        "PRODUCT_NAME": settings["PRODUCT_NAME"],
        "COMPANY_NAME": settings["COMPANY_NAME"],
        "COPYRIGHT": settings.get("COPYRIGHT", ""),
        "VERSION": ".".join(numbers),
        "INSTALL_FOLDER": settings["INSTALL_FOLDER"],
        "ICON": settings["ICON"],
        "PAYLOAD_VERSION": payload_version,
        "WORK": work,
        "SIZE_KB": str(sum(os.path.getsize(os.path.join(stage, name)) for name in files) // 1024),
        "OUT_FILE": out,
    }
    if signer:
        sign_one = signer.script(work)
        defines["SIGN_COMMAND"] = f'{sign_one} "%1"'
    command = ["makensis", "-V2", "-INPUTCHARSET", "UTF8"]
    command += [f"-D{key}={value}" for key, value in defines.items()]
    command.append(os.path.join(HERE, "windows", "installer.nsi"))
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch))
    subprocess.run(command, check=True, env=env)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--game", required=True)
    parser.add_argument("--arch", required=True, choices=["x86_64", "i686"])
    parser.add_argument("--settings", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--sign", nargs=2, metavar=("KEY", "CERT"))
    parser.add_argument("--pkcs12")
    parser.add_argument("--password-file")
    parser.add_argument("--timestamp")
    args = parser.parse_args()
    # makensis runs the signing program from another folder.
    args.sign = [os.path.abspath(path) for path in args.sign] if args.sign else None
    for name in ("pkcs12", "password_file"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    if "SOURCE_DATE_EPOCH" not in os.environ:
        sys.exit("windows-release: SOURCE_DATE_EPOCH must be set")
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    triple = f"{args.arch}-w64-mingw32"
    settings = read_settings(args.settings)
    game = os.path.abspath(args.game)
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    signer = Signer(args, settings["PRODUCT_NAME"], epoch) if (args.sign or args.pkcs12) else None

    with tempfile.TemporaryDirectory(prefix="selka-release-") as work:
        stage = os.path.join(work, "Selka")
        present = [name for name in DELIVERABLES + QT_PLUGINS if os.path.exists(os.path.join(game, name))]
        for name in with_imports(game, triple, present):
            copy(os.path.join(game, name), os.path.join(stage, name))
        for name in ALSO_SHIPPED:
            if os.path.exists(os.path.join(game, name)):
                copy(os.path.join(game, name), os.path.join(stage, name))
        # The publisher's game: its files win over the build's (its own skin, say).
        copy(settings["PAYLOAD"], stage)
        # The publisher's tools ZIP: patchtool.exe (in the game folder with the tool chain, so
        # that it finds the DLLs, else beside it in tools/) and the DLLs it imports.
        tools = os.path.join(work, "tools")
        os.makedirs(tools)
        for name in TOOLS:
            source = os.path.join(game, name)
            if not os.path.exists(source):
                source = os.path.join(os.path.dirname(game), "tools", name)
            if not os.path.exists(source):
                continue
            copy(source, os.path.join(tools, name))
            for dll in with_imports(game, triple, [os.path.relpath(source, game)])[1:]:
                copy(os.path.join(game, dll), os.path.join(tools, dll))

        for folder in (stage, tools):
            for name in files_below(folder):
                path = os.path.join(folder, name)
                if name.lower().endswith((".exe", ".dll")):
                    strip(triple, path)
                    if signer:
                        signer.sign(path)
                os.utime(path, (epoch, epoch))

        zip_path = os.path.join(out, f"Selka-windows-{args.arch}.zip")
        write_zip(zip_path, stage, "Selka", epoch)
        write_zip(os.path.join(out, f"Selka-tools-windows-{args.arch}.zip"), tools, "", epoch)
        setup = os.path.join(out, f"Selka-Setup-{args.arch}.exe")
        write_installer(stage, setup, args.arch, settings, epoch, signer, work)
    for path in (zip_path, setup):
        print(f"release: {path} ({os.path.getsize(path)} bytes)")


if __name__ == "__main__":
    main()
