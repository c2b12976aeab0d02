#!/usr/bin/env python3
"""The layering check (cmake/check-layers.py) on small fixtures: source trees whose forms name
their custom widgets' headers, link graphs as the build records them, and a small CMake build.
Usage: check_layers_test.py [CMAKE_COMMAND] [unittest arguments]"""
import copy
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CHECK = os.path.join(ROOT, "cmake", "check-layers.py")
FIXTURES = os.path.join(HERE, "layering")
CMAKE = "cmake"


def target(folder, links=(), interface=None, kind="STATIC_LIBRARY"):
    """A target as cmake/LinkGraph.cmake records it; a static library passes all it links on."""
    if interface is None:
        interface = list(links) if kind == "STATIC_LIBRARY" else []
    return {"type": kind, "folder": folder, "links": list(links), "interface": list(interface)}


# The libraries as they are meant to be built, with a test program and stand-ins beside them.
LAYOUT = {
    "platform": target("platform", ["dl"]),
    "platform_window": target("platform", ["platform", "$<LINK_ONLY:Qt5::Gui>", "X11::X11"]),
    "network": target("network", ["platform", "CURL::libcurl"]),
    "patch_engine": target("patch", ["network", "ZLIB::ZLIB"]),
    "tolvane_logic": target("launcher", ["patch_engine"]),
    "tolvane_ui": target("launcher", ["tolvane_logic", "platform_window", "Qt5::Widgets"]),
    "Tolvane": target("launcher", ["tolvane_ui"], kind="EXECUTABLE"),
    "hastor_logic": target("hastor", ["platform"]),
    "Hastor": target("hastor", ["hastor_logic"], kind="EXECUTABLE"),
    "sdk_core": target("sdk/core", ["network", "Qt5::Network"]),
    "sdk_widgets": target("sdk/widgets", ["sdk_core", "platform_window", "Qt5::Widgets"]),
    "sdk_login": target("sdk/login", ["sdk_widgets"]),
    "sdk_payment": target("sdk/payment", ["sdk_widgets", "$<LINK_ONLY:sdk_core>"]),
    "sdk_recovery": target("sdk/recovery", ["sdk_widgets"]),
    "sdk_api": target("sdk/api", ["sdk_login", "sdk_payment", "sdk_recovery"]),
    "corvessaSDK2": target("sdk/api", ["sdk_api"], kind="SHARED_LIBRARY"),
    "vantrel_logic": target("adapter", ["platform", "CoreSDK"]),
    "Vantrel": target("adapter", ["vantrel_logic"], kind="SHARED_LIBRARY"),
    "CoreSDK": target("outside/channelsdk", ["Qt5::Core"], kind="SHARED_LIBRARY"),
    "sdk_sandbox_logic": target("outside/sdkservice", ["Qt5::Core"]),
    "sdk_tests": target("tests/sdk", ["sdk_login", "sdk_recovery", "sdk_sandbox_logic", "CURL::libcurl"],
                        kind="EXECUTABLE"),
}


def links(name, *added):
    """A change to the layout: `name` links `added` too."""
    def change(graph):
        graph[name]["links"] += added
        graph[name]["interface"] += added
    return change


def without(*names):
    def change(graph):
        for name in names:
            del graph[name]
        for info in graph.values():
            info["links"] = [link for link in info["links"] if link not in names]
    return change


def added(name, folder):
    def change(graph):
        graph[name] = target(folder, ["platform"])
    return change


def run_check(source_root, build_dir=None):
    command = [sys.executable, CHECK, source_root] + ([build_dir] if build_dir else [])
    result = subprocess.run(command, capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


class LinkGraphTest(unittest.TestCase):
    # (what the case is, the change to the layout, the lines the check prints; none: it passes)
    CASES = [
        ("the layout as meant", None, []),
        ("libraries not built yet (today's SDK in one library)",
         without("network", "sdk_widgets", "sdk_login", "sdk_recovery"), []),
        ("a module linking another module", links("sdk_payment", "sdk_login"),
         ["sdk_payment links sdk_login (allowed: network network_websocket platform platform_window sdk_core "
          "sdk_widgets)"]),
        ("a module linking another through a generator expression",
         links("sdk_recovery", "$<LINK_ONLY:sdk_payment>"), ["sdk_recovery links sdk_payment"]),
        ("a module linking another on one platform",
         links("sdk_login", "$<$<PLATFORM_ID:Linux>:sdk_payment>"), ["sdk_login links sdk_payment"]),
        ("the engine linking the launcher above it", links("patch_engine", "tolvane_logic"),
         ["patch_engine links tolvane_logic (allowed: network platform)"]),
        ("the shared widgets linking a module", links("sdk_widgets", "sdk_login"),
         ["sdk_widgets links sdk_login"]),
        ("a module linking libcurl", links("sdk_login", "CURL::libcurl"),
         ["sdk_login links libcurl (CURL::libcurl): only the network library does"]),
        ("the shared widgets linking libcurl found by pkg-config", links("sdk_widgets", "PkgConfig::libcurl"),
         ["sdk_widgets links libcurl (PkgConfig::libcurl)"]),
        ("the launcher linking libcurl by its file",
         links("tolvane_logic", "/usr/lib/x86_64-linux-gnu/libcurl.so.4"), ["tolvane_logic links libcurl"]),
        ("the helper's logic linking X11", links("hastor_logic", "$<LINK_ONLY:X11::X11>"),
         ["Hastor gets X11 (X11::X11) on its link line through hastor_logic",
          "hastor_logic gets X11 (X11::X11) on its link line directly"]),
        ("the helper linking the window library", links("Hastor", "platform_window"),
         ["Hastor links platform_window (allowed: hastor_logic platform)",
          "Hastor gets X11 (X11::X11) on its link line through platform_window"]),
        ("shipped code linking a stand-in", links("sdk_core", "sdk_sandbox_logic"),
         ["sdk_core links sdk_sandbox_logic, a stand-in from outside/sdkservice/"]),
        ("a new shipped library without a row", added("sdk_mailbox", "sdk/mailbox"),
         ["sdk_mailbox (sdk/mailbox) has no row in ALLOWED_LINKS"]),
    ]

    def test_links(self):
        tree = os.path.join(FIXTURES, "tree")
        for name, change, expected in self.CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as build:
                graph = copy.deepcopy(LAYOUT)
                if change:
                    change(graph)
                os.makedirs(os.path.join(build, "layering"))
                with open(os.path.join(build, "layering", "links.json"), "w") as record:
                    json.dump(graph, record)
                status, output = run_check(tree, build)
                if not expected:
                    self.assertEqual((status, output.strip()),
                                     (0, "layering: every include points down, every link is allowed"))
                    continue
                self.assertEqual(status, 1, output)
                lines = output.splitlines()
                self.assertEqual(len(lines), len(expected), output)
                for line, start in zip(sorted(lines), sorted(expected)):
                    self.assertTrue(line.startswith("layering: " + start), output)

    def test_a_build_folder_without_a_record_fails(self):
        with tempfile.TemporaryDirectory() as build:
            status, output = run_check(os.path.join(FIXTURES, "tree"), build)
        self.assertEqual(status, 1)
        self.assertIn("links.json is missing", output)


class FormHeaderTest(unittest.TestCase):
    def test_forms_name_headers_of_their_own_layers(self):
        status, output = run_check(os.path.join(FIXTURES, "tree"))
        self.assertEqual((status, output.strip()), (0, "layering: every include points down"))

    def test_a_form_naming_another_modules_widget_fails(self):
        with tempfile.TemporaryDirectory() as work:
            tree = os.path.join(work, "tree")
            shutil.copytree(os.path.join(FIXTURES, "tree"), tree)
            shutil.copytree(os.path.join(FIXTURES, "sideways"), tree, dirs_exist_ok=True)
            status, output = run_check(tree)
        self.assertEqual(status, 1)
        self.assertEqual(output.strip(), 'layering: sdk/payment/PayForm.ui includes "sdk/login/AgreementWidget.h" '
                         "(allowed: platform network sdk/core sdk/widgets sdk/payment)")


class CMakeBuildTest(unittest.TestCase):
    """The record a real configure writes, read by the check."""

    def configure(self, build, payment_links):
        subprocess.run([CMAKE, "-S", os.path.join(FIXTURES, "project"), "-B", build,
                        "-DSELKA_CMAKE_DIR=" + os.path.join(ROOT, "cmake"),
                        "-DSDK_PAYMENT_LINKS=" + ";".join(payment_links)],
                       check=True, capture_output=True)
        return run_check(os.path.join(FIXTURES, "tree"), build)

    def test_a_module_linking_another_module_fails(self):
        with tempfile.TemporaryDirectory() as build:
            self.assertEqual(self.configure(build, []),
                             (0, "layering: every include points down, every link is allowed\n"))
            status, output = self.configure(build, ["sdk_login", "curl"])
        self.assertEqual(status, 1)
        self.assertEqual(output.splitlines(), [
            "layering: sdk_payment links sdk_login (allowed: network network_websocket platform platform_window "
            "sdk_core sdk_widgets)",
            "layering: sdk_payment links libcurl (curl): only the network library does"])


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        CMAKE = sys.argv.pop(1)
    unittest.main()
