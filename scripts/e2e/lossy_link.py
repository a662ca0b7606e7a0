#!/usr/bin/env python3
"""A lossy, slow link in user space, for kernels without netem.

  lossy_link.py checksums-off IFACE
      Turns off the transmit checksum offload of IFACE (and with it
      segmentation offload), so that frames read from a raw socket on the
      link are complete and can be sent on unchanged.
  lossy_link.py relay INNER OUTER LOSS_PERCENT DELAY_MS
      Forwards Ethernet frames between INNER and OUTER. Frames from INNER
      are dropped at random with the given share and delayed by the given
      time while the impairment is on; SIGUSR1 switches it on and off (it
      starts off; "relaying" on standard output tells that it listens, and
      each switch back tells how many frames were dropped, and how many the
      kernel dropped besides because the relay fell behind). Frames from
      OUTER pass at once, as netem on INNER's side would let them. SIGUSR2
      cuts the link in both directions and joins it again: while cut, every
      frame is dropped, also those still delayed.
"""
import array
import collections
import fcntl
import random
import select
import signal
import socket
import struct
import sys
import time

SIOCETHTOOL = 0x8946
SOL_PACKET = 263
PACKET_STATISTICS = 6
ETHTOOL_STXCSUM = 0x17
ETH_P_ALL = 0x0003
# Not in Python's socket module; root may exceed the net.core limits with them.
SO_SNDBUFFORCE = 32
SO_RCVBUFFORCE = 33
# Room for a burst that arrives while the interpreter is busy or descheduled
# (tens of milliseconds at a loopback speed): with the default 208 KiB the
# kernel dropped frames of a TCP copy at 70 MB/s, a loss nobody asked for.
RAW_SOCKET_BUFFER = 32 * 1024 * 1024


def checksums_off(iface):
    value = array.array("I", [ETHTOOL_STXCSUM, 0])
    address, _ = value.buffer_info()
    request = struct.pack("16sP", iface.encode(), address).ljust(40, b"\0")
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        fcntl.ioctl(s.fileno(), SIOCETHTOOL, request)


def raw_socket(iface):
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
    s.bind((iface, 0))
    s.setsockopt(socket.SOL_SOCKET, SO_RCVBUFFORCE, RAW_SOCKET_BUFFER)
    s.setsockopt(socket.SOL_SOCKET, SO_SNDBUFFORCE, RAW_SOCKET_BUFFER)
    s.setblocking(False)
    return s


def kernel_drops(s):
    """Frames the kernel dropped for the socket since the last call."""
    _, drops = struct.unpack("II", s.getsockopt(SOL_PACKET, PACKET_STATISTICS, 8))
    return drops


def relay(inner_name, outer_name, loss, delay):
    inner, outer = raw_socket(inner_name), raw_socket(outer_name)
    impaired = False
    passed = dropped = 0  # frames from INNER while impaired

    def toggle(*_):
        nonlocal impaired, passed, dropped
        impaired = not impaired
        overflowed = kernel_drops(inner) + kernel_drops(outer)
        if impaired:
            passed = dropped = 0
            print("impaired", flush=True)
        else:
            print(f"clear again: dropped {dropped} of {passed + dropped} frames, the kernel {overflowed} more",
                  flush=True)

    cut = False

    def toggle_cut(*_):
        nonlocal cut
        cut = not cut
        delayed.clear()
        print("cut" if cut else "joined again", flush=True)

    signal.signal(signal.SIGUSR1, toggle)
    signal.signal(signal.SIGUSR2, toggle_cut)
    print("relaying", flush=True)
    delayed = collections.deque()  # (time due, frame), in the order they go out
    while True:
        timeout = max(0.0, delayed[0][0] - time.monotonic()) if delayed else None
        ready, _, _ = select.select([inner, outer], [], [], timeout)
        for s in ready:
            while True:
                try:
                    frame, address = s.recvfrom(65536)
                except BlockingIOError:
                    break
                if address[2] == socket.PACKET_OUTGOING:
                    continue  # what this relay itself sent
                if cut:
                    continue
                if s is outer:
                    inner.send(frame)
                elif not impaired and not delayed:
                    outer.send(frame)
                elif impaired and random.random() < loss:
                    dropped += 1
                else:
                    passed += 1 if impaired else 0
                    # Never ahead of the frames still waiting.
                    at = time.monotonic() + (delay if impaired else 0)
                    delayed.append((max(at, delayed[-1][0]) if delayed else at, frame))
        now = time.monotonic()
        while delayed and delayed[0][0] <= now:
            outer.send(delayed.popleft()[1])


def main(args):
    if len(args) == 2 and args[0] == "checksums-off":
        checksums_off(args[1])
    elif len(args) == 5 and args[0] == "relay":
        relay(args[1], args[2], float(args[3]) / 100, float(args[4]) / 1000)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
