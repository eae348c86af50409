"""The structure of the compressed movies the tests damage: the boxes of an
mp4 (ISO base media file), the elements of a Matroska file and the packets
of an MPEG transport stream, each as a list of places in a valid file that
a test may change. Reads valid files only; trusts them."""

import struct

# mp4 boxes that hold boxes.
MP4_CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts", b"dinf", b"udta", b"mvex"}
# Sample tables: full boxes whose first field after version and flags is
# their entry count (stsz: the sample size, then the count).
MP4_TABLES = {b"stts", b"stsc", b"stco", b"co64", b"stss", b"ctts", b"stsz", b"elst"}


def mp4_boxes(data):
    """Every box of a valid mp4: dicts of off, type, size, parents (indexes),
    and for a track's boxes the track's handler ('vide', 'soun')."""
    boxes = []

    def walk(start, end, parents):
        pos = start
        while pos + 8 <= end:
            size, kind = struct.unpack_from(">I4s", data, pos)
            header = 8
            if size == 1:
                size = struct.unpack_from(">Q", data, pos + 8)[0]
                header = 16
            elif size == 0:
                size = end - pos
            if size < header or pos + size > end:
                return
            boxes.append({"off": pos, "type": kind, "size": size, "header": header, "parents": parents})
            if kind in MP4_CONTAINERS:
                walk(pos + header, pos + size, parents + [len(boxes) - 1])
            pos += size

    walk(0, len(data), [])
    # Each track's handler, for the boxes inside it.
    def track_of(b):
        return next((p for p in b["parents"] if boxes[p]["type"] == b"trak"), None)

    handlers = {track_of(b): bytes(data[b["off"] + 16:b["off"] + 20]) for b in boxes if b["type"] == b"hdlr"}
    for b in boxes:
        b["handler"] = handlers.get(track_of(b))
    return boxes


def mp4_box(data, kind, handler=None):
    """The first box of that type (in the track of that handler)."""
    for b in mp4_boxes(data):
        if b["type"] == kind and (handler is None or b["handler"] == handler):
            return b
    raise LookupError("no %s box%s" % (kind.decode(), " in the %s track" % handler.decode() if handler else ""))


def mp4_count_at(box):
    """The offset of a sample table's entry count."""
    return box["off"] + box["header"] + (8 if box["type"] == b"stsz" else 4)


def patch_mp4_count(data, kind, handler, value):
    """A copy of the mp4 with the entry count of one sample table set."""
    out = bytearray(data)
    struct.pack_into(">I", out, mp4_count_at(mp4_box(data, kind, handler)), value & 0xFFFFFFFF)
    return bytes(out)


def mp4_fields(data):
    """(offset, bytes, what) of the fields worth breaking: every box's size
    and type, the sample tables' counts and their first entries, the
    track and media headers' timescales and durations."""
    fields = []
    for b in mp4_boxes(data):
        kind = b["type"].decode("latin-1")
        where = "%s%s" % (kind, "/" + b["handler"].decode("latin-1") if b["handler"] else "")
        fields.append((b["off"], 4, where + " size"))
        fields.append((b["off"] + 4, 4, where + " type"))
        if b["type"] in MP4_TABLES:
            count = mp4_count_at(b)
            fields.append((count, 4, where + " count"))
            for k in range(1, 5):
                if count + 4 * k + 4 <= b["off"] + b["size"]:
                    fields.append((count + 4 * k, 4, where + " entry word %d" % k))
        elif b["type"] in (b"mdhd", b"mvhd", b"tkhd"):
            version = data[b["off"] + 8]
            if version == 0:
                # mdhd/mvhd: timescale at 20, duration at 24; tkhd: duration at 28.
                at = {b"mdhd": (20, 24), b"mvhd": (20, 24), b"tkhd": (28,)}[b["type"]]
                fields += [(b["off"] + a, 4, where + " field@%d" % a) for a in at]
        elif b["type"] == b"stsd":
            fields.append((b["off"] + 12, 4, where + " count"))
    return fields


# -- Matroska -------------------------------------------------------------------

EBML_MASTERS = {0x1A45DFA3, 0x18538067, 0x114D9B74, 0x1549A966, 0x1654AE6B, 0xAE, 0x1F43B675, 0xA0,
                0x1C53BB6B, 0xBB, 0xB7, 0x1254C367, 0x7373, 0x63C0, 0x67C8, 0xE0, 0xE1, 0x6D80, 0x6240,
                0x5034, 0x4DBB}


def vint(data, pos, keep_marker):
    """An EBML variable-size integer: (value, length), or None."""
    if pos >= len(data) or data[pos] == 0:
        return None
    first = data[pos]
    length = 1
    while not first & (0x80 >> (length - 1)):
        length += 1
    if pos + length > len(data):
        return None
    value = first if keep_marker else first & (0xFF >> length)
    for k in range(1, length):
        value = (value << 8) | data[pos + k]
    return value, length


def mkv_elements(data):
    """Every element of a valid Matroska file: dicts of off, id, id_len,
    size_len, size, data (the payload's offset)."""
    elements = []

    def walk(start, end):
        pos = start
        while pos < end:
            ident = vint(data, pos, True)
            if ident is None:
                return
            size = vint(data, pos + ident[1], False)
            if size is None:
                return
            payload = pos + ident[1] + size[1]
            unknown = size[0] == (1 << (7 * size[1])) - 1
            length = end - payload if unknown else size[0]
            elements.append({"off": pos, "id": ident[0], "id_len": ident[1], "size_len": size[1],
                             "size": length, "data": payload})
            if ident[0] in EBML_MASTERS:
                walk(payload, min(end, payload + length))
            pos = payload + length

    walk(0, len(data))
    return elements


def mkv_fields(data):
    """(offset, bytes, what): every element's id and size, and the first
    bytes of small payloads (numbers such as track numbers, sizes, times)."""
    fields = []
    for e in mkv_elements(data):
        what = "element %X" % e["id"]
        fields.append((e["off"], e["id_len"], what + " id"))
        fields.append((e["off"] + e["id_len"], e["size_len"], what + " size"))
        if e["id"] not in EBML_MASTERS and 0 < e["size"] <= 8:
            fields.append((e["data"], e["size"], what + " value"))
        elif e["id"] in (0xA3, 0xA1):  # SimpleBlock, Block: track number, timecode, flags
            fields.append((e["data"], 4, what + " block header"))
    return fields


# -- MPEG transport stream -------------------------------------------------------

def ts_fields(data):
    """(offset, bytes, what): each packet's sync byte and header, and the
    first bytes of the tables (PAT, PMT) and of each PES header."""
    fields = []
    for at in range(0, len(data) - 187, 188):
        pid = ((data[at + 1] & 0x1F) << 8) | data[at + 2]
        fields.append((at, 1, "packet %d sync" % (at // 188)))
        fields.append((at + 1, 3, "packet %d header, pid %d" % (at // 188, pid)))
        start = data[at + 1] & 0x40
        if start:
            body = at + 4 + (1 + data[at + 4] if data[at + 3] & 0x20 else 0)
            if body + 16 <= at + 188:
                fields.append((body, 8, "packet %d payload start, pid %d" % (at // 188, pid)))
                fields.append((body + 8, 8, "packet %d payload header, pid %d" % (at // 188, pid)))
    return fields


def movie_fields(data, kind):
    return {"mp4": mp4_fields, "mkv": mkv_fields, "ts": ts_fields}[kind](data)
