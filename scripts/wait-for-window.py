#!/usr/bin/env python3
"""Waits until the X display shows a normal top-level window with a title.

Usage: scripts/wait-for-window.py TITLE [SECONDS]   (default 60)

Talks the X11 protocol itself over the display's socket, so that nothing but
Python is needed next to Xvfb: a window counts when it is a child of the
root window (a virtual display has no window manager to reparent it), is
mapped and viewable, its WM_NAME or _NET_WM_NAME is TITLE, and its
_NET_WM_WINDOW_TYPE is not a splash screen or dialog. Exit 0 when such a
window showed, 1 when the time ran out, 2 when the display cannot be reached.
"""
import os
import socket
import struct
import sys
import time


def read_xauthority(display_number):
    """The MIT-MAGIC-COOKIE-1 for this display from $XAUTHORITY, or None."""
    path = os.environ.get("XAUTHORITY") or os.path.expanduser("~/.Xauthority")
    try:
        data = open(path, "rb").read()
    except OSError:
        return None
    at = 0

    def field():
        nonlocal at
        (n,) = struct.unpack(">H", data[at:at + 2])
        value = data[at + 2:at + 2 + n]
        at += 2 + n
        return value

    while at + 2 <= len(data):
        at += 2  # family
        field()  # address
        number = field().decode(errors="replace")
        name = field()
        cookie = field()
        if name == b"MIT-MAGIC-COOKIE-1" and number in (str(display_number), ""):
            return cookie
    return None


class X11:
    def __init__(self, display):
        host, _, rest = display.partition(":")
        number = int(rest.split(".")[0])
        if host in ("", "unix"):
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.sock.connect("/tmp/.X11-unix/X%d" % number)
        else:
            self.sock = socket.create_connection((host, 6000 + number))
        cookie = read_xauthority(number)
        name = b"MIT-MAGIC-COOKIE-1" if cookie else b""
        cookie = cookie or b""

        def pad(b):
            return b + b"\0" * (-len(b) % 4)

        self.sock.sendall(struct.pack("<BxHHHHxx", ord("l"), 11, 0, len(name), len(cookie))
                          + pad(name) + pad(cookie))
        head = self.recv(8)
        if head[0] != 1:
            raise OSError("the display refused the connection")
        (extra,) = struct.unpack("<H", head[6:8])
        setup = self.recv(extra * 4)
        vendor_len, = struct.unpack("<H", setup[16:18])
        formats = setup[21]
        at = 32 + vendor_len + (-vendor_len % 4) + 8 * formats
        (self.root,) = struct.unpack("<I", setup[at:at + 4])

    def recv(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise OSError("the display closed the connection")
            data += chunk
        return data

    def request(self, opcode, data1, body):
        length = (4 + len(body)) // 4
        self.sock.sendall(struct.pack("<BBH", opcode, data1, length) + body)
        while True:
            reply = self.recv(32)
            if reply[0] == 1:
                (extra,) = struct.unpack("<I", reply[4:8])
                return reply + self.recv(extra * 4)
            if reply[0] == 0:  # an error: the window went away meanwhile
                return None
            # an event: not asked for, skipped

    def intern(self, name):
        body = struct.pack("<H2x", len(name)) + name + b"\0" * (-len(name) % 4)
        reply = self.request(16, 1, body)  # InternAtom, only if it exists
        return struct.unpack("<I", reply[8:12])[0] if reply else 0

    def children(self, window):
        reply = self.request(15, 0, struct.pack("<I", window))  # QueryTree
        if not reply:
            return []
        (count,) = struct.unpack("<H", reply[16:18])
        return list(struct.unpack("<%dI" % count, reply[32:32 + 4 * count]))

    def viewable(self, window):
        reply = self.request(3, 0, struct.pack("<I", window))  # GetWindowAttributes
        return bool(reply) and reply[26] == 2

    def property(self, window, atom):
        if not atom:
            return b""
        reply = self.request(20, 0, struct.pack("<IIIII", window, atom, 0, 0, 1024))  # GetProperty
        if not reply:
            return b""
        (fmt,) = struct.unpack("<B", reply[1:2])
        (items,) = struct.unpack("<I", reply[16:20])
        return reply[32:32 + items * max(1, fmt // 8)]


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    title = sys.argv[1].encode()
    deadline = time.monotonic() + (float(sys.argv[2]) if len(sys.argv) > 2 else 60)
    display = os.environ.get("DISPLAY", "")
    x = None
    while time.monotonic() < deadline:
        try:
            x = x or X11(display)
            break
        except (OSError, ValueError, IndexError):
            x = None
            time.sleep(0.2)
    if x is None:
        print("wait-for-window: cannot reach the display %r" % display, file=sys.stderr)
        return 2
    net_name = x.intern(b"_NET_WM_NAME")
    wm_type = x.intern(b"_NET_WM_WINDOW_TYPE")
    not_main = {x.intern(b"_NET_WM_WINDOW_TYPE_SPLASH"), x.intern(b"_NET_WM_WINDOW_TYPE_DIALOG")} - {0}
    while time.monotonic() < deadline:
        for w in x.children(x.root):
            if not x.viewable(w):
                continue
            if title not in (x.property(w, 39), x.property(w, net_name)):  # 39: WM_NAME
                continue
            raw = x.property(w, wm_type)
            types = set(struct.unpack("<%dI" % (len(raw) // 4), raw))
            if types & not_main:
                continue
            return 0
        time.sleep(0.1)
    print("wait-for-window: no window %r showed" % title.decode(), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
