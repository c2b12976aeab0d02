#!/usr/bin/env python3
"""Usage: check_zip_records.py ARCHIVE

Opens a patch archive with Python's zipfile and walks its records itself, holding each one to
the ZIP64 rules of the PKWARE format as patch archives apply them:

- a classic field holds 0xFFFFFFFF (0xFFFF for entry counts) exactly when its value does not
  fit below that, and the value then sits in the entry's ZIP64 extra field (original size,
  compressed size, local header offset, in that order, nothing else) or in the ZIP64 end record;
- a local header whose entry has a size of 4 GiB or more carries both sizes in a ZIP64 extra
  field, with 0xFFFFFFFF in both classic fields;
- entries with a ZIP64 field need (and were made by) version 4.5, all others 2.0;
- the ZIP64 end record and its locator sit right after the central directory, and only where
  the entry count or the directory's size or offset needs them;
- entries' local headers and data lie one after another, before the central directory.

Entries of at most 64 MiB are read through zipfile (which checks their CRC-32). Prints one line
per entry that uses ZIP64 and a closing summary; exits 1 naming the first rule broken.
"""
import struct
import sys
import zipfile

MAX32 = 0xFFFFFFFF
MAX16 = 0xFFFF
READ_LIMIT = 64 << 20


class Broken(Exception):
    pass


def require(condition, text):
    if not condition:
        raise Broken(text)


def read_at(f, offset, size):
    f.seek(offset)
    data = f.read(size)
    require(len(data) == size, "archive ends early at %d" % offset)
    return data


def extra_fields(extra, where):
    fields = {}
    pos = 0
    while pos < len(extra):
        require(pos + 4 <= len(extra), where + ": extra field cut short")
        tag, length = struct.unpack_from("<HH", extra, pos)
        require(pos + 4 + length <= len(extra), where + ": extra field longer than its room")
        require(tag not in fields, where + ": extra field %04x twice" % tag)
        fields[tag] = extra[pos + 4 : pos + 4 + length]
        pos += 4 + length
    return fields


def end_records(f, size):
    """The central directory's entry count, size and offset, and whether ZIP64 gave them."""
    require(size >= 22, "no end record")
    end = size - 22
    (sig, disk, cd_disk, count_disk, count, cd_size, cd_offset, comment) = struct.unpack(
        "<IHHHHIIH", read_at(f, end, 22))
    require(sig == 0x06054B50 and comment == 0, "no end record without comment at the end")
    require(disk == 0 and cd_disk == 0 and count_disk == count, "end record: one disk expected")
    zip64 = end >= 20 and read_at(f, end - 20, 4) == b"PK\x06\x07"
    if not zip64:
        require(cd_offset + cd_size == end, "central directory does not end at the end record")
        require(count < MAX16 and cd_size < MAX32 and cd_offset < MAX32,
                "end record holds a ZIP64 marker but there is no ZIP64 end record")
        return count, cd_size, cd_offset, False
    _, locator_disk, record_offset, disks = struct.unpack("<IIQI", read_at(f, end - 20, 20))
    require(locator_disk == 0 and disks == 1, "ZIP64 locator: one disk expected")
    require(record_offset + 56 == end - 20, "ZIP64 locator does not point right before itself")
    (sig, rest, made_by, needed, disk, cd_disk, count_disk, count64, cd_size64,
     cd_offset64) = struct.unpack("<IQHHIIQQQQ", read_at(f, record_offset, 56))
    require(sig == 0x06064B50, "no ZIP64 end record where the locator points")
    require(rest == 44, "ZIP64 end record size %d, 44 expected" % rest)
    require(made_by & 0xFF == 45 and needed == 45, "ZIP64 end record versions %d/%d" % (made_by, needed))
    require(disk == 0 and cd_disk == 0 and count_disk == count64, "ZIP64 end record: one disk expected")
    require(cd_offset64 + cd_size64 == record_offset, "central directory does not end at the ZIP64 end record")
    require(count64 >= MAX16 or cd_size64 >= MAX32 or cd_offset64 >= MAX32,
            "ZIP64 end record where the classic one would do")
    for classic, value, limit, what in ((count, count64, MAX16, "entry count"),
                                        (cd_size, cd_size64, MAX32, "directory size"),
                                        (cd_offset, cd_offset64, MAX32, "directory offset")):
        require(classic == min(value, limit), "end record %s %d for %d" % (what, classic, value))
    return count64, cd_size64, cd_offset64, True


def check(path):
    archive = zipfile.ZipFile(path)
    infos = archive.infolist()
    lines = []
    spans = []
    zip64_entries = 0
    read = 0
    with open(path, "rb") as f:
        f.seek(0, 2)
        count, cd_size, cd_offset, end64 = end_records(f, f.tell())
        require(count == len(infos), "zipfile lists %d entries of %d" % (len(infos), count))
        cd = read_at(f, cd_offset, cd_size)
        pos = 0
        for info in infos:
            require(cd[pos : pos + 4] == b"PK\x01\x02", "central record %d missing" % len(spans))
            (made_by, needed, flags, method, crc, csize32, size32, name_len, extra_len, comment_len,
             offset32) = struct.unpack_from("<HHHHxxxxIIIHHHxxxxxxxxI", cd, pos + 4)
            name = cd[pos + 46 : pos + 46 + name_len].decode("cp437")
            where = "entry " + name
            central = extra_fields(cd[pos + 46 + name_len : pos + 46 + name_len + extra_len], where)
            pos += 46 + name_len + extra_len + comment_len
            require(name == info.filename, where + ": zipfile reads another name")

            # The classic fields, then the ZIP64 values for the marked ones.
            values = {"size": size32, "compressed": csize32, "offset": offset32}
            big = []
            data = central.get(1, b"")
            for key in ("size", "compressed", "offset"):
                if values[key] == MAX32:
                    require(len(data) >= 8, where + ": ZIP64 field lacks the " + key)
                    (values[key],) = struct.unpack_from("<Q", data)
                    data = data[8:]
                    require(values[key] >= MAX32, where + ": ZIP64 used for a %s that fits" % key)
                    big.append(key)
            require(data == b"", where + ": ZIP64 field holds more than the marked values")
            require(1 not in central or big, where + ": empty ZIP64 field")
            require((values["size"], values["compressed"], values["offset"]) ==
                    (info.file_size, info.compress_size, info.header_offset),
                    where + ": zipfile reads other sizes or offset")

            local = read_at(f, values["offset"], 30)
            (sig, local_needed, local_flags, local_method, local_crc, local_csize, local_size,
             local_name_len, local_extra_len) = struct.unpack("<IHHHxxxxIIIHH", local)
            require(sig == 0x04034B50, where + ": no local header at its offset")
            require((local_flags, local_method, local_crc) == (flags, method, crc),
                    where + ": local header differs from the central record")
            tail = read_at(f, values["offset"] + 30, local_name_len + local_extra_len)
            require(tail[:local_name_len].decode("cp437") == name, where + ": local name differs")
            local_fields = extra_fields(tail[local_name_len:], where + " (local)")
            large = values["size"] >= MAX32 or values["compressed"] >= MAX32
            if 1 in local_fields:
                require((local_size, local_csize) == (MAX32, MAX32),
                        where + ": local sizes not marked for ZIP64")
                require(local_fields[1] == struct.pack("<QQ", values["size"], values["compressed"]),
                        where + ": local ZIP64 field is not both sizes")
            else:
                require(not large, where + ": local header lacks the ZIP64 sizes")
                require((local_size, local_csize) == (values["size"], values["compressed"]),
                        where + ": local sizes differ")

            uses_zip64 = bool(big) or 1 in local_fields
            version = 45 if uses_zip64 else 20
            require(needed == version and local_needed == version and made_by == version,
                    where + ": versions %d/%d/%d, %d expected" % (made_by, needed, local_needed, version))
            if uses_zip64:
                zip64_entries += 1
                lines.append("zip64 %s central=%s local=%s" % (
                    name, ",".join(big) or "none", "sizes" if 1 in local_fields else "none"))
            start = values["offset"]
            spans.append((start, start + 30 + local_name_len + local_extra_len + values["compressed"], name))
            if info.file_size <= READ_LIMIT:
                with archive.open(info) as entry:
                    while entry.read(1 << 20):
                        pass
                read += 1
        require(pos == len(cd), "central directory holds more than its records")
    spans.sort()
    for (_, end, first), (start, _, second) in zip(spans, spans[1:]):
        require(end <= start, "entries %s and %s overlap" % (first, second))
    require(not spans or spans[-1][1] <= cd_offset, "entry data runs into the central directory")
    lines.append("entries=%d zip64-entries=%d end64=%s read=%d" % (
        len(infos), zip64_entries, "yes" if end64 else "no", read))
    return lines


def main():
    try:
        lines = check(sys.argv[1])
    except (Broken, zipfile.BadZipFile, OSError, UnicodeDecodeError) as error:
        print("broken: %s" % error)
        return 1
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
