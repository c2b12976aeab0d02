#!/usr/bin/env python3
"""The release of one architecture, as a publisher ships it: built twice from the same build with
a signing certificate made here, both runs byte for byte the same; then every PE file of the ZIP,
the tools ZIP and the installer checked (subsystem, manifest, version information, icon, link
time, signature); no stand-in and no tool in what a player gets.

  check-release.py <native build folder> <arch> <full: ON|OFF> <release settings> <output folder>

The first run's files stay in <output folder>/a for the installer's tests under Wine."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_files  # noqa: E402

build, arch, full, settings_path, out = sys.argv[1:6]
full = full == "ON"
source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
failures = []


def fail(text):
    failures.append(text)
    print("FAIL:", text)


def cache_value(name):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    raise SystemExit(f"{name} not in the build's cache")


settings = {}
with open(settings_path, encoding="utf-8") as f:
    for line in f:
        if "=" in line and not line.startswith("#"):
            key, value = line.rstrip("\n").split("=", 1)
            settings[key] = value
version = ".".join((settings["VERSION"].split(".") + ["0"] * 4)[:4])
epoch = int(cache_value("SELKA_SOURCE_DATE_EPOCH"))

# What a player's installation must hold, and with which subsystem the programs run.
programs = {"Hastor.exe": "gui"}
libraries = []
if full:
    programs["Tolvane.exe"] = "gui"
    libraries = ["corvessaSDK2.dll", "corvessaSDK.dll", "Vantrel.dll", "TolvaneNoticeText.dll"]
tools = {"patchtool.exe": "console"}
never_shipped = {"grallicgxexecutive.dll", "grallicfilestorage.dll", "coresdk.dll", "selkaclient.exe",
                 "patchtool.exe", "packtool.exe", "gamebox-standin.exe", "win_probe.exe"}
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
COMMON_CONTROLS = "Microsoft.Windows.Common-Controls"

with tempfile.TemporaryDirectory(prefix="selka-release-check-") as work:
    # The certificate stays beside the runs: the installer's tests check the uninstaller with it.
    os.makedirs(out, exist_ok=True)
    key, cert = os.path.join(work, "key.pem"), os.path.join(out, "test-cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=Selka release check", "-addext", "extendedKeyUsage=codeSigning"],
                   check=True, capture_output=True)
    runs = [os.path.join(out, "a"), os.path.join(out, "b")]
    # Both runs at once: each spends most of its time compressing on one processor.
    processes = []
    for run in runs:
        shutil.rmtree(run, ignore_errors=True)
        processes.append(subprocess.Popen([sys.executable, os.path.join(source, "cmake", "windows-release.py"),
                                           "--game", os.path.join(build, f"windows-{arch}", "game"), "--arch", arch,
                                           "--settings", settings_path, "--out", run, "--sign", key, cert],
                                          env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch))))
    if any(process.wait() != 0 for process in processes):
        raise SystemExit("the release script failed")
    names = [f"Selka-windows-{arch}.zip", f"Selka-tools-windows-{arch}.zip", f"Selka-Setup-{arch}.exe"]
    for name in names:
        with open(os.path.join(runs[0], name), "rb") as a, open(os.path.join(runs[1], name), "rb") as b:
            if a.read() != b.read():
                fail(f"two runs gave different {name}")

    def verify_signature(path):
        result = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", path],
                                capture_output=True, text=True)
        if result.returncode != 0 or "Signature verification: ok" not in result.stdout:
            fail(f"{os.path.basename(path)}: osslsigncode verify: {result.stdout[-300:]}{result.stderr[-300:]}")

    def check_ours(path, subsystem):
        name = os.path.basename(path)
        pe = pe_files.PeFile(path)
        if pe.link_time != epoch:
            fail(f"{name}: link time {pe.link_time}, not the release's {epoch}")
        if not pe.has_icon():
            fail(f"{name}: no icon")
        info = pe.version_info()
        if info is None:
            fail(f"{name}: no version information")
        else:
            fixed_file, fixed_product, strings = info
            wanted = {"CompanyName": settings["COMPANY_NAME"], "ProductName": settings["PRODUCT_NAME"],
                      "FileVersion": version, "ProductVersion": version}
            if name != "corvessaSDK.dll":  # the copy under the adapter's base name
                wanted["OriginalFilename"] = name
            for field, value in wanted.items():
                if strings.get(field) != value:
                    fail(f"{name}: {field} {strings.get(field)!r}, not {value!r}")
            if fixed_file != version or fixed_product != version:
                fail(f"{name}: fixed versions {fixed_file}, {fixed_product}, not {version}")
        if subsystem is None:
            return
        if pe.subsystem != subsystem:
            fail(f"{name}: subsystem {pe.subsystem}, not {subsystem}")
        manifest = pe.manifest()
        if manifest is None:
            fail(f"{name}: no manifest")
            return
        levels = [e.get("level") for e in manifest.iter() if e.tag.endswith("requestedExecutionLevel")]
        if levels != ["asInvoker"]:
            fail(f"{name}: execution level {levels}")
        if WINDOWS_10 not in [e.get("Id") for e in manifest.iter() if e.tag.endswith("supportedOS")]:
            fail(f"{name}: Windows 10/11 not among the supported systems")
        dpi = [e.text for e in manifest.iter() if e.tag.endswith("}dpiAware")]
        if dpi != ["true/pm"]:
            fail(f"{name}: dpiAware {dpi}")
        if [e.text for e in manifest.iter() if e.tag.endswith("longPathAware") and e.text == "true"]:
            fail(f"{name}: declares long paths, which the code does not take")
        controls = [e for e in manifest.iter() if e.tag.endswith("assemblyIdentity") and e.get("name") == COMMON_CONTROLS]
        if (name == "Tolvane.exe") != bool(controls):
            fail(f"{name}: Common Controls 6 dependency {'missing' if name == 'Tolvane.exe' else 'unexpected'}")

    def check_archive(zip_path, prefix, ours):
        unpacked = os.path.join(work, os.path.basename(zip_path))
        with zipfile.ZipFile(zip_path) as archive:
            entries = archive.infolist()
            if [e.filename for e in entries] != sorted(e.filename for e in entries):
                fail(f"{os.path.basename(zip_path)}: entries not sorted")
            stamp = time.gmtime(epoch)[:6]
            stamp = stamp[:5] + (stamp[5] - stamp[5] % 2,)  # ZIP keeps even seconds
            for entry in entries:
                if entry.date_time != stamp:
                    fail(f"{entry.filename}: entry time {entry.date_time}")
                    break
            archive.extractall(unpacked)
        names = {e.filename[len(prefix):] for e in entries}
        for name, subsystem in ours.items():
            if name not in names:
                fail(f"{os.path.basename(zip_path)}: {name} missing")
            else:
                check_ours(os.path.join(unpacked, prefix, name), subsystem)
        for name in names:
            if name.lower().endswith((".exe", ".dll")):
                verify_signature(os.path.join(unpacked, prefix, name))
        return names

    shipped = check_archive(os.path.join(runs[0], names[0]), "Selka/",
                            dict(programs, **{name: None for name in libraries}))
    for name in shipped:
        if os.path.basename(name).lower() in never_shipped:
            fail(f"the release holds {name}, which is no player's")
    for wanted in ["SelkaVerInfo.ver", "system/setting.cfg"] + (["qt.conf", "platforms/qwindows.dll"] if full else []):
        if wanted not in shipped:
            fail(f"the release lacks {wanted}")
    check_archive(os.path.join(runs[0], names[1]), "", tools)
    setup = os.path.join(runs[0], names[2])
    verify_signature(setup)
    info = pe_files.PeFile(setup).version_info()
    if not info or info[2].get("ProductName") != settings["PRODUCT_NAME"] or info[2].get("ProductVersion") != version:
        fail(f"{names[2]}: version information {info}")

print(f"release {arch}: {len(failures)} failures; {', '.join(names)} in {runs[0]}")
sys.exit(1 if failures else 0)
