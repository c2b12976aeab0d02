#!/usr/bin/env python3
"""Fails when a folder includes a folder above it, or a library links one it may not.

Includes. The layers, each using only those to its left:
  platform <- network <- patch <- launcher      (hastor: platform only)
  platform <- network <- sdk/core <- sdk/widgets <- sdk modules <- sdk/api <- adapter
An SDK module (sdk/login, sdk/payment, ...) includes no other module. The adapter declares the
channel SDK's interface itself (adapter/ChannelSdkInterface.h) and includes nothing of outside/.
Tests follow the code they test: tests/X may include what X may, plus tests/support, tests/X
itself, the test support of the layers X uses (tests/Y for each Y X may include) and the stand-ins
under outside/ they run against. Includes of a file's own moc output ("Name.moc") are generated
and skipped. A Designer form (.ui) includes, through the code uic makes of it, the headers of its
custom widgets and its local includes: they count as includes of the form's folder.

Links. With the build folder, the check also reads what each target links, as CMake recorded it
at configure time (BUILD/layering/links.json, written by cmake/LinkGraph.cmake), against
ALLOWED_LINKS below: a shipped library or program links only the libraries its row allows, and
those they allow in turn; libcurl is linked by the network library alone; the windowless Hastor
gets no X11 on its link line; nothing shipped links a stand-in from outside/ but the adapter the
channel SDK's library. A shipped target without a row fails, so a new library gets one; a row
whose library is not built (yet) is no failure.

Usage: check-layers.py [SOURCE_ROOT [BUILD_DIR]]"""
import json
import os
import re
import sys

FOLDERS = ("platform", "network", "patch", "launcher", "hastor", "sdk", "adapter", "tests")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]*)"', re.MULTILINE)
# What a form makes uic include: its custom widgets' headers and its own <includes>, unless
# marked global (then uic writes <...>, a system include).
UI_INCLUDE = re.compile(r'<(header|include)(\s[^>]*)?>([^<]*)</\1>')

# Today's exceptions, one line each; each goes when the code it names has moved.
FORM_EXCEPTIONS = set()


def allowed_for(path):
    """What the quoted includes of the file at `path` may name: a list of folder prefixes, or
    None when the file is not checked."""
    parts = path.split("/")
    top = parts[0]
    if top == "platform":
        return ["platform"]
    if top == "network":
        return ["platform", "network"]
    if top == "patch":
        return ["platform", "network", "patch"]
    if top == "launcher":
        return ["platform", "network", "patch", "launcher"]
    if top == "hastor":
        return ["platform", "hastor"]
    if top == "sdk" and len(parts) > 1:
        below = ["platform", "network", "sdk/core"]
        if parts[1] == "core":
            return below
        if parts[1] == "widgets":
            return below + ["sdk/widgets"]
        if parts[1] == "api":
            return ["platform", "network", "sdk"]
        if len(parts) > 2:
            return below + ["sdk/widgets", "sdk/" + parts[1]]
        return None
    if top == "adapter":
        return ["platform", "sdk", "adapter"]
    if top == "tests" and len(parts) > 2:
        layer = parts[1]
        if layer == "support":
            return ["tests/support"]
        base = ["platform", "network", "sdk"] if layer == "sdk" else allowed_for(layer + "/x")
        if base is None:
            return None
        # Tests run the code against the stand-ins of what lives outside the system.
        below = ["tests/" + part for part in base if not part.startswith("outside/")]
        return base + ["outside", "tests/support", "tests/" + layer] + below
    return None


def includes_of(path, text):
    """The quoted includes the file at `path` makes, directly or through the code uic writes."""
    if not path.endswith(".ui"):
        return INCLUDE.findall(text)
    folder = os.path.dirname(path)
    return [name.strip() for _, attributes, name in UI_INCLUDE.findall(text)
            if "global" not in (attributes or "") and (folder, name.strip()) not in FORM_EXCEPTIONS]


def check_includes():
    files = []
    for folder in FOLDERS:
        for root, _, names in os.walk(folder):
            files += [os.path.join(root, n) for n in names if n.endswith((".h", ".cpp", ".in", ".ui"))]
    problems = []
    for path in sorted(files):
        allowed = allowed_for(path)
        if allowed is None:
            continue
        with open(path, encoding="utf-8", errors="replace") as source:
            includes = includes_of(path, source.read())
        for include in includes:
            if "/" not in include:
                if include.endswith(".moc"):
                    continue
                # uic's header of a Designer form beside the including file, in the build tree.
                if include.startswith("ui_") and include.endswith(".h") and os.path.isfile(
                        os.path.join(os.path.dirname(path), include[3:-2] + ".ui")):
                    continue
            if not any(include.startswith(prefix + "/") for prefix in allowed):
                problems.append(f'{path} includes "{include}" (allowed: {" ".join(allowed)})')
    return problems


# The libraries each shipped library or program may link directly, besides those its row's
# libraries may (a library may link anything below it). Libraries from outside the build (Qt,
# zlib, OpenSSL, ...) are free but for the rules on libcurl and X11 below.
SDK_MODULES = ("sdk_login", "sdk_idcard", "sdk_payment", "sdk_usercenter", "sdk_recovery")
CHANNEL_SDK = "CoreSDK"  # the channel SDK's library the adapter links (a stand-in here)
ALLOWED_LINKS = {
    "platform": [],
    "platform_window": ["platform"],
    "network": ["platform"],
    "network_websocket": [],
    "patch_engine": ["network"],
    "patchtool": ["patch_engine"],
    "tolvane_logic": ["patch_engine"],
    "tolvane_ui": ["tolvane_logic", "platform_window"],
    "Tolvane": ["tolvane_ui"],
    "hastor_logic": ["platform"],
    "Hastor": ["hastor_logic"],
    "sdk_core": ["network", "network_websocket", "platform_window"],
    "sdk_widgets": ["sdk_core"],
    **{module: ["sdk_widgets"] for module in SDK_MODULES},
    "sdk_api": list(SDK_MODULES),
    "corvessaSDK2": ["sdk_api"],
    "sdk_image_painter": [],
    "vantrel_logic": ["platform", CHANNEL_SDK],
    "Vantrel": ["vantrel_logic"],
}
CURL = re.compile(r"^(CURL::\w+|PkgConfig::\w*CURL\w*|curl|-lcurl|.*/libcurl\.(so|a)[.0-9]*)$", re.IGNORECASE)
CURL_LINKERS = {"network"}
X11 = re.compile(r"^(X11::.*|X11|-lX11|.*/libX11\.(so|a)[.0-9]*)$")
WINDOWLESS = ("hastor_logic", "Hastor")
SHIPPED = ("platform", "network", "patch", "launcher", "hastor", "sdk", "adapter")


def split_expression(entry):
    """A generator expression "$<HEAD:VALUE>" as (HEAD, VALUE); None for anything else."""
    if not (entry.startswith("$<") and entry.endswith(">")):
        return None
    depth = 0
    for at in range(2, len(entry) - 1):
        if entry.startswith("$<", at):
            depth += 1
        elif entry[at] == ">" and depth:
            depth -= 1
        elif entry[at] == ":" and not depth:
            return entry[2:at], entry[at + 1:-1]
    return None


def link_name(entry):
    """The library a LINK_LIBRARIES entry names, None for one that is not linked in the build
    tree, or the entry itself when it is an expression the check cannot read. A library linked
    under a condition counts: some build links it."""
    if entry.startswith("::@"):
        return None  # CMake's marks around links added from another folder
    expression = split_expression(entry)
    if expression is None:
        return entry
    head, value = expression
    if head in ("INSTALL_INTERFACE", "0"):
        return None
    if head in ("LINK_ONLY", "BUILD_INTERFACE", "TARGET_NAME_IF_EXISTS", "1") or head.startswith("$<"):
        return link_name(value)
    return entry


def names(entries):
    return [name for name in map(link_name, entries) if name is not None]


def below(library, seen=None):
    """Every library `library` may link: its row and, in turn, theirs."""
    seen = set() if seen is None else seen
    for lower in ALLOWED_LINKS.get(library, []):
        if lower not in seen:
            seen.add(lower)
            below(lower, seen)
    return seen


def link_line(graph, target):
    """Everything on the link line of `target`: what it links and what those pass on, as
    (name, the target that brought it in) pairs."""
    found, todo, seen = [], [(name, target) for name in names(graph[target]["links"])], set()
    while todo:
        name, via = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        found.append((name, via))
        if name in graph:
            todo += [(passed, name) for passed in names(graph[name]["interface"])]
    return found


def check_links(graph):
    problems = []
    for target, info in sorted(graph.items()):
        folder = info["folder"]
        if folder.split("/")[0] not in SHIPPED:
            continue
        if target not in ALLOWED_LINKS:
            problems.append(f"{target} ({folder}) has no row in ALLOWED_LINKS of cmake/check-layers.py: "
                            "give it the libraries it may link")
            continue
        allowed = below(target)
        for name in names(info["links"]):
            if name.startswith("$<"):
                problems.append(f"{target} links {name}, an expression the check cannot read")
            elif name in graph:
                home = graph[name]["folder"]
                if home.split("/")[0] == "outside" and name != CHANNEL_SDK:
                    problems.append(f"{target} links {name}, a stand-in from {home}/ (shipped code "
                                    "links none but the channel SDK's library)")
                elif name not in allowed:
                    problems.append(f"{target} links {name} (allowed: {' '.join(sorted(allowed)) or 'none'})")
            elif CURL.match(name) and target not in CURL_LINKERS:
                problems.append(f"{target} links libcurl ({name}): only the network library does")
        if target in WINDOWLESS:
            for name, via in link_line(graph, target):
                if X11.match(name):
                    how = "directly" if via == target else "through " + via
                    problems.append(f"{target} gets X11 ({name}) on its link line {how}: "
                                    "the windowless helper links no X11")
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    build = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
    os.chdir(root)
    problems = check_includes()
    if build is not None:
        record = os.path.join(build, "layering", "links.json")
        if not os.path.isfile(record):
            problems.append(f"{record} is missing: configure the build folder (cmake/LinkGraph.cmake writes it)")
        else:
            with open(record, encoding="utf-8") as links:
                problems += check_links(json.load(links))
    for problem in problems:
        print("layering: " + problem)
    if not problems:
        checked = "every include points down" + (", every link is allowed" if build else "")
        print("layering: " + checked)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
