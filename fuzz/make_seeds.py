#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets whose input is not a fixture
file of the tests: channel conversations, records and launch addresses.
Run again after changing a record layout; the files are kept in the tree."""
import base64
import struct
from pathlib import Path

top = Path(__file__).resolve().parent
seeds = top / "seeds"
images = top.parent / "tests" / "data" / "applist" / "images"
icon16 = (images / "app16.ico").read_bytes()


def write(target, name, data):
    folder = seeds / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def conversation(*messages):
    """The targets' framing: a 16-bit length before each message."""
    return b"".join(struct.pack("<H", len(m)) + m for m in messages)


def shell(event, content=b"", p1=0, p2=0):
    return b"\x5A\x2E\x07" + struct.pack("<H", event) + content.ljust(256, b"\0")[:256] + struct.pack("<ii", p1, p2)


# Action byte 0 of the shell target: a record in the channel's framing.
write("channel_shell", "events", conversation(*(b"\x00" + m for m in (
    shell(0x4000), shell(0x801), shell(0x1003, b"\x02\0\0\0", 0x00200010, 0x00400030),
    shell(0x9000, b"notepad"), shell(0x4002, b"", 1, 2)))))


def region(*rects):
    body = b"".join(struct.pack("<4i", *r) for r in rects)
    xs = [r[0] for r in rects] + [r[2] for r in rects]
    ys = [r[1] for r in rects] + [r[3] for r in rects]
    return struct.pack("<4I4i", 32, 1, len(rects), len(body), min(xs), min(ys), max(xs), max(ys)) + body


def sml(handle, title, flags, icon=b"", rgn=b"", top=1, style=0x16CF0000, box=(10, 20, 300, 200)):
    head = (b"\x3F\xEE\x03" + struct.pack("<q", handle) + title.ljust(201, b"\0")[:201] +
            struct.pack("<HBIII", flags, top, len(icon), len(rgn), style) + struct.pack("<4h", *box))
    return head + icon + rgn


# Action bytes of the seamless target: 4 and up deliver a record.
write("channel_seamless", "windows", conversation(
    b"\x04" + sml(0x1001, b"Editor", 0x0001, icon16, region((10, 20, 100, 100), (100, 20, 300, 200))),
    b"\x04" + sml(0x1002, b"Menu", 0x0001, style=0x94800000, top=0),
    b"\x04" + sml(0x1001, b"Editor - file", 0x0023),
    b"\x00\x00", b"\x02", b"\x01\x00", b"\x00\x00",
    b"\x04" + sml(0x1001, b"", 0x0010), b"\x02"))


def tray(owner, operation, icon_id, tip, icon=b"", key=0):
    return (b"\x03\xEF\x01" + struct.pack("<IBIHH", owner, operation, icon_id, key, 0) + tip.ljust(64, b"\0")[:64] +
            struct.pack("<H", len(icon)) + b"\0" * 4 + icon)


# Action bytes of the tray target: 0 clicks an icon, 2 delivers a record.
write("channel_tray", "icons", conversation(
    b"\x02" + tray(0x2001, 0, 0x500, b"Volume", icon16, 7),
    b"\x02" + tray(0x2001, 1, 0x500, b"Volume 50%"),
    b"\x00", b"\x04",
    b"\x02" + tray(0x2002, 0, 1, b"Network", icon16),
    b"\x02" + tray(0x2001, 2, 0x500, b"")))


def short(text, capacity):
    return bytes([len(text)]) + text.ljust(capacity, b"\0")


write("records", "traffic", struct.pack("<I", 0x10020) + short(b"3", 40) + short(b"SID12345678", 11) +
      short(b"server-1", 40) + short(b"Notepad", 40) + struct.pack("<6q", 100, 200, 90, 180, 1000, 2000))
write("records", "agent-launch", short(b"app7", 255) + struct.pack("<i", 4))
write("records", "launch", short(b"app7", 255) + short(b"\\\\tsclient\\C\\a.txt", 255) + struct.pack("<i", 4))


def launch_address(plain, start=0x02B7, step=0x0035):
    out, key = bytearray(), start
    for b in plain:
        out.append(b ^ (key & 0xFF))
        key = (key + step) & 0xFFFFFFFF
    return b"KEL://" + base64.b64encode(bytes(out)).hex().upper().encode()


write("launch_address", "address", launch_address(b"farm.example:8080/kel/launch.aspx?AppID=app7&User=u"))
write("launch_address", "launcher-file", launch_address(b"farm.example/kel/launch.aspx?AppID=1")[:30] + b"\r\n" +
      launch_address(b"farm.example/kel/launch.aspx?AppID=1")[30:] + b"/")
write("launch_address", "open", b"KEL://414243 /open \"C:\\Docs\\a b.txt\"")
