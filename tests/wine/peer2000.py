#!/usr/bin/env python3
"""A scripted type-2000 controller for the Wine tests, on loopback TCP or on
a pseudo-terminal. It answers the search frame with its rejection reply and
the collect frame with the accepting reply, RECORDS record replies and the
end reply. Prints "tcp PORT" or "pty PATH" once it listens, then serves
until killed (or --seconds pass)."""
import argparse
import os
import random
import select
import socket
import sys
import time
import tty

RECORD = bytes([0x91, 0x06, 0x03, 0x0D, 0x09, 0x11, 0x1E, 0x05]) + bytes(8)


def frame(*head):
    b = bytearray(16)
    b[: len(head)] = bytes(head)
    b[15] = sum(b[:15]) & 0xFF
    return bytes(b)


class Controller:
    def __init__(self, station, records):
        self.station = station
        self.records = records
        self.pending = b""

    def feed(self, data):
        """Returns a list of (delay_seconds, reply bytes)."""
        self.pending += data
        out = []
        while True:
            # Converter control packets FF FF FF 15 m come before the frames.
            if self.pending.startswith(b"\xff\xff\xff\x15"):
                if len(self.pending) < 5:
                    break
                self.pending = self.pending[5:]
                continue
            if len(self.pending) < 16:
                break
            f, self.pending = self.pending[:16], self.pending[16:]
            if f[0] != self.station:
                continue
            if f[1] == 0xF0 and f[2:15] == bytes(13):  # search
                out.append((0, frame(0x99, self.station)))
            elif f[1] == 0xF4:  # collect
                out.append((0, frame(0xF8)))
                replies = b"".join(RECORD for _ in range(self.records)) + frame(0x92)
                out.append((0.05, replies))
            else:
                out.append((0, frame(0xF8)))
                out.append((0.02, frame(0xFA)))
        return out


def serve_tcp(args):
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    # The request buffer holds four digits of TCP port.
    for port in [args.port] if args.port else random.sample(range(1024, 10000), 200):
        try:
            srv.bind(("127.0.0.1", port))
            break
        except OSError:
            continue
    srv.listen(4)
    print("tcp", srv.getsockname()[1], flush=True)
    end = time.time() + args.seconds
    while time.time() < end:
        r, _, _ = select.select([srv], [], [], 0.5)
        if not r:
            continue
        conn, _ = srv.accept()
        conn.settimeout(0.2)
        ctl = Controller(args.station, args.records)
        with conn:
            while time.time() < end:
                try:
                    data = conn.recv(256)
                except socket.timeout:
                    continue
                except OSError:
                    break
                if not data:
                    break
                for delay, reply in ctl.feed(data):
                    time.sleep(delay)
                    conn.sendall(reply)


def serve_pty(args):
    master, slave = os.openpty()
    tty.setraw(slave)
    path = os.ttyname(slave)
    print("pty", path, flush=True)
    ctl = Controller(args.station, args.records)
    end = time.time() + args.seconds
    while time.time() < end:
        r, _, _ = select.select([master], [], [], 0.5)
        if not r:
            continue
        try:
            data = os.read(master, 256)
        except OSError:
            time.sleep(0.05)  # no one has the other end open
            continue
        for delay, reply in ctl.feed(data):
            time.sleep(delay)
            os.write(master, reply)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=["tcp", "pty"])
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--station", type=int, default=1)
    p.add_argument("--records", type=int, default=3)
    p.add_argument("--seconds", type=float, default=240)
    args = p.parse_args()
    serve_tcp(args) if args.mode == "tcp" else serve_pty(args)


if __name__ == "__main__":
    sys.exit(main())
