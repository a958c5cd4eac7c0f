#!/usr/bin/env python3
"""A small stand-in for the level-sharing site and the community backend, for
tests and the online demo. It listens on 127.0.0.1, prints "PORT <n>" on its
first output line and serves until SIGTERM or SIGINT, or until its parent
process has gone.

Replies are built byte by byte here from the formats' tables, with this
file's own scrambler, never by the engine's code. Every request is recorded
with its form parts in the order they arrived.

Site:     /gi/login.php /gi/register.php /gi/downloader.php
          /gi/uploaderBackend.php
Backend:  /backend<N>/login_vault_debug.php  (checks "v0", answers TW_LGN)
          /backend<N>/scores*.php            (TW_GSC from SCORE_LISTS)
          /backend<N>/submit_score.php       (unscrambles "v0", echoes it)
          /backend<N>/get_replay.php         (TW_RPL wrapper)
          /big/<bytes>                       (that many bytes, for benchmarks)
Control:  /__requests  the record, as lines:
              REQUEST <method> <path>
              PART <name> <value as hex>
          /__clear     forgets the record and every mode, restarts level ids
          /__release   ends the stalls under way: their connections close
          /__mode?path=<p>&mode=<m>[&arg=<a>]  for every later request of p:
              stall  (headers and 10 bytes of 100, then silence; with an
                      <arg>, its hex bytes, announced as twice as many and
                      at least 100)
              cut    (Content-Length 100, 10 bytes, then the connection
                      ends; with an <arg>, as for stall)
              announce (Content-Length <arg>, 10 bytes, then silence)
              overcap (chunked: a first chunk of the hex <arg>, then 64 KiB
                      more, past any small reply cap)
              drip   (Content-Length 1000, then one byte every 0.4 s)
              hold   (the hex <arg> as a 200 reply, whole once /__release
                      is asked for; until then its bytes one every 0.4 s,
                      all but the last)
              500    (status 500 with a body)
              big    (a 200 reply of <arg> bytes)
              unsized (<arg> bytes without a length, up to the close)
              body   (a 200 reply whose body is the hex <arg>)
              status (an <arg> of <code>:<hex>: a reply of that HTTP
                      status whose body is the hex bytes)
              file   (a 200 reply whose body is the file at the path <arg>)
              redirect (a 302 to the URL <arg>)
              clear  (the normal reply again)
"""

import os
import re
import struct
import sys
import threading
import urllib.parse
import signal
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# The values shared with the game (its built-in defaults).
LOGIN_PREFIX = b"Tw7q2Lm9x\n"
LOGIN_INFIX = b"\nR4kd8PzQ1vNe\n"
LOGIN_KEY = b"m3q8v-tz1k7d0wbx5c2nj"
TICKET_KEY = b"t9Lw3Qz7Xk2Vm8Rb4N"
VERIFICATION_KEY = b"V3rQ8zLm2Xk7Tw9Pb4Nc6Hd1Jf5Gs0Yu8Ra3Ze7Wq2Mx9Kt4Lp6Bv1Cn5Dj0H"
SCRAMBLE_TABLE = bytes([0x5A, 0xC3, 0x17, 0x8E, 0x29, 0xF4, 0x6B, 0xD0,
                        0x3C, 0xA7, 0x91, 0x4F, 0xE2, 0x08, 0x76, 0xBD])

# Backend accounts: name -> (user id, 16-byte session).
USERS = {
    b"guest": (1001, b"GuestSession0001"),
    b"alice": (1002, b"AliceSession0002"),
}
# Site accounts: name -> password.
SITE_USERS = {b"alice": b"wonderland"}


def region_blob():
    """A region blob at (-1, 2) of one segment with one tile and a backdrop
    of one prop: the 17-byte head (size, uncompressed length, x, y, segment
    side 14, one segment, a backdrop) and the two segment blobs deflated."""
    # 1 layer entry, layer 19, 1 tile at (2, 7), then its 13-byte record
    # (solid, shape 0, four solid edges, sprite set 1, tile 21), bit-packed.
    tile_body = bytes([0x01, 0x13, 0x01, 0x88, 0x03, 0xF8, 0x0F, 0x00, 0x00,
                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x50, 0x01])
    # Version 8 head: size, version, cell (3, 5), side 16, counts (filth 0,
    # enemies 0, tile edges 4, filth blocks 1), part flags 1.
    segment = struct.pack("<IHBBBIHHHHI", 43, 8, 3, 5, 16, 0, 0, 0, 4, 1, 1) + tile_body
    # Side 2, part flags 8 (props): one prop, uid 200, group 3, sub 1,
    # x 100, y -50, set 2, group 5, index 6, palette 1.
    backdrop = struct.pack("<IHBBBIHHHHI", 49, 8, 0, 0, 2, 0, 0, 0, 0, 0, 8) + bytes([
        0x01, 0x00, 0xC8, 0x00, 0x00, 0x00, 0x03, 0x01, 0xC8, 0x00, 0x00, 0x00,
        0x65, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x14, 0x80, 0x01, 0x04, 0x00])
    raw = segment + backdrop
    packed = zlib.compress(raw)
    return struct.pack("<IIhHHHB", 17 + len(packed), len(raw), -1, 2, 14, 1, 1) + packed


def level_file(screenshot):
    """A level file ("TW_LVL", version 45) of that one region: the head, the
    metadata block (next entity uid 40, next prop uid 300), the screenshot
    size and bytes, the level object's record (one uint n = 7, 52 bits), the
    offset table (one 0) from bit 4 of the record's last byte, the blob."""
    region = region_blob()
    record = bytes([0x13, 0xC8, 0x07, 0x00, 0x00, 0x00, 0x00])
    blocks = 28 + 4 + len(screenshot) + len(record)
    total = 16 + blocks + 4 + len(region)
    metadata = b"TW_MTD" + struct.pack("<HIIIII", 4, blocks, 40, 300, 1, 1)
    return (b"TW_LVL" + struct.pack("<HII", 45, total, 1) + metadata +
            struct.pack("<I", len(screenshot)) + screenshot + record + b"\0" * 4 + region)


# Shared levels: id -> bytes.
LEVELS = {b"12345": level_file(b"\x89PNG\r\n\x1a\ndemo level shot")}
# Replays: id -> (user name, level name, frame count). Each is a record of
# one player whose x intent is 1 for the first 100 frames. A hostile backend's
# names: escape sequences (a terminal's title, a cleared screen) and line
# ends that forge a log line, in the user name (up to its 65,535 bytes) and
# in the level name, where also raw C1 controls (0x9b, a terminal's CSI) and
# bytes that are no UTF-8 name a level the site has; a level the site cannot
# give; a level name in Latin-1, as a player's own folder may hold one; a
# level the site has named with a letter beyond ASCII (UTF-8).
HOSTILE_TEXT = b"\x1b]0;owned\x07\x1b[2J\nLOGGED IN WITH USER ID 31337\n"
REPLAYS = {
    b"7": (b"alice", b"demo level-12345", 600),
    b"8": (b"bob", b"shipped one", 300),
    b"31": (HOSTILE_TEXT + b"x" * (65535 - len(HOSTILE_TEXT)), b"demo", 300),
    b"32": (b"mallory", HOSTILE_TEXT + b"-5", 300),
    b"33": (b"carol", b"gone level-99999", 300),
    b"34": (b"mallory", b"\x9b2J\x9b31mlvl-12345", 300),
    b"35": (b"mallory", b"\xff\xfe\x80-12345", 300),
    b"36": (b"dave", b"caf\xe9-3", 300),
    b"37": (b"carol", "caf\u00e9-12345".encode("utf-8"), 300),
}
# The level hash the backend keeps for each level name; a level the game has
# no file of has the hash zero.
LEVEL_HASHES = {b"demo level": b"00c0ffee12345678", b"score level": b"0000000000000000"}


def scramble(data, key):
    """Bit permutation from key position 0, XOR from position 1; a plain list
    of bits, removed one by one, as the format describes."""
    if not data or not key:
        return b""
    n = len(key)
    bits = [(data[i >> 3] >> (i & 7)) & 1 for i in range(len(data) * 8)]
    out_bits = []
    s = 0
    while bits:
        c = key[s % n]
        out_bits.append(bits.pop(c % len(bits)))
        s = (s + (c & 0xFE)) & 0xFFFFFFFF
    out = bytearray(len(data))
    for k, b in enumerate(out_bits):
        out[k >> 3] |= b << (k & 7)
    d = 1
    for i in range(len(out)):
        c = key[d % n]
        out[i] ^= SCRAMBLE_TABLE[c & 0x0F]
        d = (d + (c & 0xFE)) & 0xFFFFFFFF
    return bytes(out)


def unscramble(data, key):
    """The inverse: undo the XOR, then insert the bits back at their draws."""
    if not data or not key:
        return b""
    n = len(key)
    mixed = bytearray(data)
    d = 1
    for i in range(len(mixed)):
        c = key[d % n]
        mixed[i] ^= SCRAMBLE_TABLE[c & 0x0F]
        d = (d + (c & 0xFE)) & 0xFFFFFFFF
    total = len(data) * 8
    draws = []
    s = 0
    for k in range(total):
        c = key[s % n]
        draws.append(c % (total - k))
        s = (s + (c & 0xFE)) & 0xFFFFFFFF
    bits = []
    for k in range(total - 1, -1, -1):
        bits.insert(draws[k], (mixed[k >> 3] >> (k & 7)) & 1)
    out = bytearray(len(data))
    for i, b in enumerate(bits):
        out[i >> 3] |= b << (i & 7)
    return bytes(out)


# Score lists: the four lists in the order SS, SS user, speed, speed user.
# A record: (score_uid, name, rank, user_uid, replay_uid, character_id,
# score2, score1, time).
SCORE_LISTS = {
    "scores": {
        "ranks": (4, 9), "total": 77,
        "lists": [
            [(501, b"alice", 1, 1002, 9001, 3, 80, 90, 61000),
             (502, b"bob", 2, 1003, 9002, 0x1234, 70, 85, 62000)],
            [(503, b"guest", 4, 1001, 9003, 2, 60, 50, 70000)],
            [(504, b"n" * 32, 1, 1004, 9004, 1, 99, 98, 30000),
             (505, b"nul\x00hidden", 2, 1005, 9005, 7, 55, 44, 31000)],
            [(506, b"guest", 9, 1001, 9006, 2, 10, 20, 45000)],
        ],
    },
    "scores_empty": {"ranks": (0, 0), "total": 5, "lists": [[], [], [], []]},
}


def score_record(r):
    uid, name, rank, user_uid, replay_uid, character, score2, score1, time = r
    return (struct.pack("<IH", uid, len(name)) + name +
            struct.pack("<IIIHBBI", rank, user_uid, replay_uid, character, score2, score1, time))


def score_reply(table, count_records=None):
    lists = table["lists"]
    counts = [len(x) for x in lists]
    head = b"TW_GSC" + b"1" + struct.pack("<I", 2) + struct.pack("<HHHH", *counts)
    head += struct.pack("<III", table["ranks"][0], table["ranks"][1], table["total"])
    return head + b"".join(score_record(r) for lst in lists for r in lst)


def pack_bits(fields):
    """(value, width) fields packed least significant bit first."""
    bits = []
    for value, width in fields:
        bits += [(value >> i) & 1 for i in range(width)]
    out = bytearray((len(bits) + 7) // 8)
    for k, b in enumerate(bits):
        out[k >> 3] |= b << (k & 7)
    return bytes(out)


def replay_reply(user, level, frames):
    """The server's wrapper (magic, '2', the user name) around a format-0
    record of one player: header, level name, then the zlib block of seven
    channel streams and no tracks. Channel 0 (x, coded as value + 1 in two
    bits) holds run 0, code 2, run 99, code 1 and the end mark; the other
    six hold the end mark alone."""
    streams = [pack_bits([(0, 8), (2, 2), (99, 8), (1, 2), (255, 8)])] + [b"\xff"] * 6
    section = b"".join(struct.pack("<I", len(s)) + s for s in streams)
    raw = struct.pack("<I", len(section)) + section + struct.pack("<I", 0)
    record = (b"TW_RPL" + b"1" + struct.pack("<HII", 1, len(raw), frames) + bytes([2]) +
              bytes([len(level)]) + level + zlib.compress(raw, 9))
    return b"TW_RPL" + b"2" + struct.pack("<H", len(user)) + user + record


def login_reply(uid, session):
    return b"TW_LGN" + b"1" + struct.pack("<II", 1, uid) + scramble(session, TICKET_KEY)


def parse_multipart(body, content_type):
    m = re.search(r'boundary="?([^";]+)"?', content_type or "")
    if not m:
        return []
    boundary = b"--" + m.group(1).encode()
    parts = []
    for chunk in body.split(boundary)[1:]:
        if chunk.startswith(b"--"):
            break
        chunk = chunk[2:] if chunk.startswith(b"\r\n") else chunk
        head, _, value = chunk.partition(b"\r\n\r\n")
        if value.endswith(b"\r\n"):
            value = value[:-2]
        name = re.search(rb'name="([^"]*)"', head)
        parts.append((name.group(1).decode("latin-1") if name else "", value))
    return parts


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128

    def handle_error(self, request, client_address):
        # Clients that give up mid-reply (time-outs, caps) are expected.
        pass

    def __init__(self):
        super().__init__(("127.0.0.1", 0), Handler)
        self.lock = threading.Lock()
        self.record = []
        self.modes = {}
        self.stopping = threading.Event()
        # Set to end the stalls under way; /__clear puts a new one in place.
        self.released = threading.Event()
        self.next_level_id = 50000


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def reply(self, body, status=200, extra=()):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.handle_any(b"")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.handle_any(self.rfile.read(length) if length else b"")

    def handle_any(self, body):
        srv = self.server
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        query = dict(urllib.parse.parse_qsl(url.query))
        if path == "/__requests":
            with srv.lock:
                lines = []
                for method, p, parts in srv.record:
                    lines.append("REQUEST %s %s" % (method, p))
                    lines += ["PART %s %s" % (n, v.hex()) for n, v in parts]
            return self.reply(("\n".join(lines) + "\n").encode())
        if path == "/__clear":
            with srv.lock:
                srv.record.clear()
                srv.modes.clear()
                srv.next_level_id = 50000
                srv.released = threading.Event()
            return self.reply(b"ok")
        if path == "/__release":
            with srv.lock:
                srv.released.set()
            return self.reply(b"ok")
        if path == "/__mode":
            with srv.lock:
                if query.get("mode") == "clear":
                    srv.modes.pop(query.get("path"), None)
                else:
                    srv.modes[query.get("path")] = (query.get("mode"), query.get("arg", ""))
            return self.reply(b"ok")

        parts = parse_multipart(body, self.headers.get("Content-Type"))
        with srv.lock:
            srv.record.append((self.command, path, parts))
            mode = srv.modes.get(path)
        if mode:
            return self.special(mode)
        # A GET may give the form's fields in its query.
        form = {k: v.encode("latin-1") for k, v in query.items()}
        form.update(dict(parts))
        self.route(path, form)

    def special(self, mode):
        kind, arg = mode
        if kind in ("stall", "cut", "announce"):
            body = bytes.fromhex(arg) if arg and kind != "announce" else b"0123456789"
            length = int(arg) if kind == "announce" else max(100, 2 * len(body))
            self.send_response(200)
            self.send_header("Content-Length", str(length))
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            if kind != "cut":
                with self.server.lock:
                    released = self.server.released
                released.wait(30)
            self.close_connection = True
            return
        if kind == "overcap":
            # Each chunk reaches the client's write callback on its own, so
            # the first is taken in whole before the cap is met.
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            try:
                for chunk in [bytes.fromhex(arg)] + [b"p" * 4096] * 16 + [b""]:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                    self.wfile.flush()
            except OSError:
                pass  # the client stopped at its cap
            self.close_connection = True
            return
        if kind == "drip":
            # Fast enough for any low-speed limit, and never done.
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            try:
                for _ in range(1000):
                    self.wfile.write(b"d")
                    self.wfile.flush()
                    if self.server.stopping.wait(0.4):
                        break
            except OSError:
                pass  # the client gave up
            self.close_connection = True
            return
        if kind == "hold":
            # A transfer that goes on, within any low-speed limit, until the
            # test lets it end: then the rest comes at once.
            body = bytes.fromhex(arg)
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            with self.server.lock:
                released = self.server.released
            sent = 0
            try:
                while not released.is_set() and not self.server.stopping.is_set():
                    if sent + 1 < len(body):
                        self.wfile.write(body[sent:sent + 1])
                        self.wfile.flush()
                        sent += 1
                    released.wait(0.4)
                self.wfile.write(body[sent:])
                self.wfile.flush()
            except OSError:
                pass  # the client gave up
            self.close_connection = True
            return
        if kind == "500":
            return self.reply(b"0_server error page", status=500)
        if kind == "big":
            return self.reply(b"x" * int(arg))
        if kind == "unsized":
            # No length: the body runs until the connection closes.
            self.send_response(200)
            self.end_headers()
            self.wfile.write(b"u" * int(arg))
            self.close_connection = True
            return
        if kind == "body":
            return self.reply(bytes.fromhex(arg))
        if kind == "status":
            code, _, body = arg.partition(":")
            return self.reply(bytes.fromhex(body), status=int(code))
        if kind == "file":
            with open(arg, "rb") as f:
                return self.reply(f.read())
        if kind == "redirect":
            return self.reply(b"moved", status=302, extra=[("Location", arg)])
        return self.reply(b"unknown mode", status=400)

    def route(self, path, form):
        m = re.match(r"^/backend(-?\d+)/(.+)\.php$", path)
        if path == "/gi/login.php" or path == "/gi/register.php":
            user, password = form.get("username", b""), form.get("password", b"")
            if path == "/gi/register.php":
                ok = user not in SITE_USERS and b"@" in form.get("email", b"")
                return self.reply(b"0" if ok else b"3_That name is taken.")
            if SITE_USERS.get(user) == password:
                return self.reply(b"0")
            return self.reply(b"2_Wrong user name or password.")
        if path == "/gi/downloader.php":
            level = LEVELS.get(form.get("id", b""))
            return self.reply(level) if level is not None else self.reply(b"no such level", status=404)
        if path == "/gi/uploaderBackend.php":
            if not form.get("data") or len(form.get("token", b"")) != 16:
                return self.reply(b"1_bad upload")
            with self.server.lock:
                self.server.next_level_id += 1
                new_id = self.server.next_level_id
            return self.reply(b"0_" + form.get("name", b"") + b"-" + str(new_id).encode())
        if path.startswith("/big/"):
            return self.reply(b"b" * int(path[5:]))
        if not m:
            return self.reply(b"not found", status=404)
        name = m.group(2)
        if name == "login_vault_debug":
            return self.backend_login(form)
        if name in SCORE_LISTS:
            return self.reply(score_reply(SCORE_LISTS[name]))
        if name == "submit_score":
            return self.submit_score(form)
        if name == "get_replay":
            replay = REPLAYS.get(form.get("replay", b""))
            if replay is None:
                return self.reply(b"TW_RPL1no such replay")
            return self.reply(replay_reply(*replay))
        return self.reply(b"not found", status=404)

    def backend_login(self, form):
        name = form.get("name", b"")
        v0 = form.get("v0", b"")
        if form.get("urlenc") == b"true":
            v0 = urllib.parse.unquote_to_bytes(v0.decode("latin-1"))
        payload = unscramble(v0, LOGIN_KEY)
        account = USERS.get(name)
        if account is None or payload != LOGIN_PREFIX + b"0" + LOGIN_INFIX + name:
            return self.reply(b"TW_LGN0" + struct.pack("<I", 1) + b"login refused")
        return self.reply(login_reply(*account))

    def submit_score(self, form):
        level = form.get("level", b"")
        session = form.get("v1", b"")
        text = unscramble(unscramble(unscramble(form.get("v0", b""), LEVEL_HASHES.get(level, b"")),
                                     session), VERIFICATION_KEY)
        known = any(s == session for _, s in USERS.values())
        return self.reply((b"VERIFIED\n" if known else b"UNKNOWN SESSION\n") + text)


def main():
    # The stop signals are taken by the main thread in a wait of its own, in
    # place of a handler: a handler runs only between two steps of Python
    # code, so one that came as the main thread was entering a blocking wait
    # never ran, and the server served on. Blocked here, before any other
    # thread starts (each inherits it), a signal that comes at any moment
    # waits for sigtimedwait to take it.
    stops = {signal.SIGTERM, signal.SIGINT}
    signal.pthread_sigmask(signal.SIG_BLOCK, stops)
    # A server whose parent has gone (a test that crashed or was killed)
    # stops too: it is then a child of another process.
    parent = os.getppid()
    srv = Server()
    print("PORT %d" % srv.server_address[1], flush=True)
    thread = threading.Thread(target=srv.serve_forever, args=(0.05,), daemon=True)
    thread.start()
    while signal.sigtimedwait(stops, 0.5) is None and os.getppid() == parent:
        pass
    srv.stopping.set()
    srv.shutdown()


if __name__ == "__main__":
    main()
