"""What a Windows program or DLL says about itself, read from its PE file with the standard
library only: subsystem, link time, resources (manifest, version information, icons), and whether
it carries an Authenticode signature."""
import struct
import xml.etree.ElementTree as ElementTree

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
SUBSYSTEMS = {2: "gui", 3: "console"}


class PeFile:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        data = self.data
        if data[:2] != b"MZ":
            raise ValueError(f"{path}: no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError(f"{path}: no PE signature")
        self.machine, sections, self.link_time, _, _, optional_size, self.characteristics = \
            struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        self.pe32_plus = magic == 0x20B
        self.subsystem = SUBSYSTEMS.get(struct.unpack_from("<H", data, optional + 68)[0], "other")
        directories = optional + (112 if self.pe32_plus else 96)
        self.resource_rva, _ = struct.unpack_from("<II", data, directories + 2 * 8)
        self.security_offset, self.security_size = struct.unpack_from("<II", data, directories + 4 * 8)
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            _, vsize, vaddr, raw_size, raw_pointer = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((vaddr, max(vsize, raw_size), raw_pointer))
        self.resources = {}
        if self.resource_rva:
            self._walk(self._offset(self.resource_rva), 0, [])

    @property
    def is_dll(self):
        return bool(self.characteristics & 0x2000)

    @property
    def signed(self):
        return self.security_size > 0

    def _offset(self, rva):
        for vaddr, size, raw in self.sections:
            if vaddr <= rva < vaddr + size:
                return raw + rva - vaddr
        raise ValueError(f"RVA {rva:#x} in no section")

    def _walk(self, directory, depth, path):
        base = self._offset(self.resource_rva)
        named, numbered = struct.unpack_from("<HH", self.data, directory + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", self.data, directory + 16 + 8 * i)
            key = name if not name & 0x80000000 else f"name@{name & 0x7FFFFFFF:#x}"
            if target & 0x80000000:
                self._walk(base + (target & 0x7FFFFFFF), depth + 1, path + [key])
            else:
                rva, size = struct.unpack_from("<II", self.data, base + target)
                start = self._offset(rva)
                self.resources.setdefault(path[0], []).append(self.data[start:start + size])

    def manifest(self):
        """The program's manifest as an XML element, or None."""
        texts = self.resources.get(RT_MANIFEST)
        return ElementTree.fromstring(texts[0]) if texts else None

    def has_icon(self):
        return bool(self.resources.get(RT_GROUP_ICON)) and bool(self.resources.get(RT_ICON))

    def version_info(self):
        """(fixed file version, fixed product version, {string name: value}) or None."""
        blocks = self.resources.get(RT_VERSION)
        if not blocks:
            return None
        root = _version_node(blocks[0], 0)
        key, value, children = root
        if key != "VS_VERSION_INFO" or struct.unpack_from("<I", value, 0)[0] != 0xFEEF04BD:
            raise ValueError("malformed VS_VERSION_INFO")
        fms, fls, pms, pls = struct.unpack_from("<IIII", value, 8)
        as_text = lambda ms, ls: f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
        strings = {}
        for child_key, _, tables in children:
            if child_key == "StringFileInfo":
                for _, _, entries in tables:
                    for name, text, _ in entries:
                        strings[name] = text.decode("utf-16-le").rstrip("\0")
        return as_text(fms, fls), as_text(pms, pls), strings


def _align(offset):
    return (offset + 3) & ~3


def _version_node(data, start):
    """One node of a version resource: (key, value bytes, [children])."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, start)
    end = start + length
    key_start = start + 6
    key_end = key_start
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_start:key_end].decode("utf-16-le")
    value_start = _align(key_end + 2)
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = data[value_start:value_start + value_bytes]
    children = []
    child = _align(value_start + value_bytes)
    while child < end:
        node_length = struct.unpack_from("<H", data, child)[0]
        if node_length == 0:
            break
        children.append(_version_node(data, child))
        child = _align(child + node_length)
    return key, value, children
