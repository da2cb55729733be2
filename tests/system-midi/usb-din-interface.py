#!/usr/bin/env python3
"""A USB MIDI interface with a DIN cable to a unit, as the host's kernel sees
one: a full-speed USB MIDI 1.0 class device attached to the USB/IP virtual
host controller (vhci-hcd), whose other end is this program. Its DIN side is a
device program (mivo-device-sim --stdio) on a pipe.

A real interface takes a USB packet from the host only once its cable has
room, so a slow cable holds the host back: the host's USB MIDI driver keeps at
most a few packets in flight and the rest of a long message waits in the raw
MIDI device's buffer. Here every bulk OUT transfer is completed, and its bytes
handed to the unit, only after the cable's time for them (--baud). The USB
MIDI gadget of the other cases cannot do that: it takes whatever comes.

--hold-at-message N --hold-seconds S holds the cable still for S seconds once
the N-th SysEx message (counted by its F0) has begun to reach the unit; the
log says when, so that a case can stop the updater while the rest of that
message waits on the host.

Usage: usb-din-interface.py --product NAME --baud RATE --log FILE
           [--hold-at-message N --hold-seconds S] -- PROGRAM [ARGUMENT...]
Runs until SIGINT or SIGTERM; then detaches, ends PROGRAM and writes the
number of bytes the unit received in all, and after the hold began, to the
log. Needs vhci-hcd loaded and root."""
import argparse
import os
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

VHCI = "/sys/devices/platform/vhci_hcd.0"
FULL_SPEED = 2  # the kernel's USB_SPEED_FULL
DEVICE_ID = (1 << 16) | 1  # any: USB/IP names the device by it

CMD_SUBMIT, CMD_UNLINK, RET_SUBMIT, RET_UNLINK = 1, 2, 3, 4
DIR_OUT, DIR_IN = 0, 1
EPIPE, ECONNRESET = 32, 104  # a stall; an unlinked transfer
HEADER = 48
OUT_ENDPOINT, IN_ENDPOINT = 1, 2
MAX_PACKET = 64  # full speed, as most USB MIDI units have

# USB MIDI event packets: the MIDI bytes each code index number carries.
CIN_BYTES = [0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1]


def usb_string(text):
    encoded = text.encode("utf-16-le")
    return bytes([2 + len(encoded), 3]) + encoded


def descriptors(product):
    device = struct.pack("<BBHBBBBHHHBBBB", 18, 1, 0x0200, 0, 0, 0, 64, 0x1D6B, 0x0104, 0x0100, 1, 2, 3, 1)
    jacks = (bytes([6, 0x24, 2, 1, 1, 0]) + bytes([6, 0x24, 2, 2, 2, 0])  # IN jacks: embedded 1, external 2
             + bytes([9, 0x24, 3, 1, 3, 1, 2, 1, 0]) + bytes([9, 0x24, 3, 2, 4, 1, 1, 1, 0]))  # OUT jacks 3, 4
    streaming = (bytes([9, 4, 1, 0, 2, 1, 3, 0, 0])
                 + struct.pack("<BBBHH", 7, 0x24, 1, 0x0100, 7 + len(jacks)) + jacks
                 + struct.pack("<BBBBHBBB", 9, 5, OUT_ENDPOINT, 2, MAX_PACKET, 0, 0, 0) + bytes([5, 0x25, 1, 1, 1])
                 + struct.pack("<BBBBHBBB", 9, 5, 0x80 | IN_ENDPOINT, 2, MAX_PACKET, 0, 0, 0)
                 + bytes([5, 0x25, 1, 1, 3]))
    control = bytes([9, 4, 0, 0, 0, 1, 1, 0, 0]) + struct.pack("<BBBHHBB", 9, 0x24, 1, 0x0100, 9, 1, 1)
    body = control + streaming
    config = struct.pack("<BBHBBBBB", 9, 2, 9 + len(body), 2, 1, 0, 0x80, 50) + body
    strings = [bytes([4, 3, 0x09, 0x04]), usb_string("Mivo"), usb_string(product), usb_string("0001")]
    return device, config, strings


def usb_midi_events(data):
    """The USB MIDI event packets (cable 0) of a complete MIDI byte stream:
    SysEx in threes, every other message in one packet."""
    events = bytearray()
    sysex = bytearray()
    message = bytearray()
    for byte in data:
        if byte == 0xF0 or sysex:
            sysex.append(byte)
            if byte == 0xF7:
                while len(sysex) > 3:
                    events += bytes([0x04]) + sysex[:3]
                    del sysex[:3]
                events += bytes([0x04 + len(sysex)]) + sysex + bytes(3 - len(sysex))
                sysex.clear()
            continue
        if byte >= 0xF8:
            events += bytes([0x0F, byte, 0, 0])
            continue
        if byte & 0x80:
            message = bytearray([byte])
        else:
            message.append(byte)
        needed = 2 if message[0] & 0xE0 == 0xC0 else 3
        if len(message) == needed:
            events += bytes([message[0] >> 4]) + message + bytes(3 - needed)
            message = bytearray([message[0]])
    return bytes(events)


class Interface:
    def __init__(self, arguments, log):
        self.baud = arguments.baud
        self.hold_at = arguments.hold_at_message
        self.hold_seconds = arguments.hold_seconds
        self.log = log
        self.device, self.config, self.strings = descriptors(arguments.product)
        self.lock = threading.Condition()
        self.outgoing = []  # OUT transfers: (seqnum, their length, their MIDI bytes), in order
        self.cable_free_at = 0.0
        self.pending_in = []  # IN transfers waiting for the unit's bytes: (seqnum, length)
        self.replies = bytearray()  # the unit's events, not yet taken
        self.delivered = 0
        self.delivered_at_hold = None
        self.messages_begun = 0
        self.ending = False
        self.ours, self.theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
        self.send_lock = threading.Lock()
        self.unit = subprocess.Popen(arguments.program, stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def say(self, text):
        self.log.write(f"{time.monotonic():.3f} {text}\n")
        self.log.flush()

    # --- the host controller's side ----------------------------------------
    def attach(self):
        port = None
        with open(f"{VHCI}/status") as status:
            for line in status:
                fields = line.split()
                if len(fields) >= 3 and fields[0] == "hs" and fields[2] == "004":
                    port = int(fields[1])
                    break
        if port is None:
            raise SystemExit("usb-din-interface: no free high-speed port on vhci-hcd")
        with open(f"{VHCI}/attach", "w") as attach:
            attach.write(f"{port} {self.theirs.fileno()} {DEVICE_ID} {FULL_SPEED}")
        self.theirs.close()  # the kernel holds its own reference now
        self.say(f"attached to vhci-hcd port {port}")

    def receive(self, count):
        data = bytearray()
        while len(data) < count:
            chunk = self.ours.recv(count - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return bytes(data)

    def answer(self, seqnum, status=0, data=b"", length=None):
        length = len(data) if length is None else length
        header = struct.pack(">IIIII iiiii 8x", RET_SUBMIT, seqnum, 0, 0, 0, status, length, 0, 0, 0)
        with self.send_lock:
            self.ours.sendall(header + data)

    def serve(self):
        try:
            while True:
                command, seqnum, _, direction, endpoint = struct.unpack(">IIIII", self.receive(20))
                rest = self.receive(HEADER - 20)
                if command == CMD_UNLINK:
                    self.unlink(seqnum, struct.unpack(">I", rest[:4])[0])
                    continue
                if command != CMD_SUBMIT:
                    raise EOFError  # not USB/IP as vhci-hcd speaks it: give the link up
                _, length, _, _, _ = struct.unpack(">Iiiii", rest[:20])
                setup = rest[20:28]
                data = self.receive(length) if direction == DIR_OUT and length > 0 else b""
                if endpoint == 0:
                    self.control(seqnum, setup)
                elif endpoint == OUT_ENDPOINT and direction == DIR_OUT:
                    self.take(seqnum, data)
                elif endpoint == IN_ENDPOINT and direction == DIR_IN:
                    with self.lock:
                        self.pending_in.append((seqnum, length))
                        self.hand_replies()
                else:
                    self.answer(seqnum, -EPIPE)
        except (EOFError, OSError):
            pass

    def control(self, seqnum, setup):
        request_type, request, value, _, length = struct.unpack("<BBHHH", setup)
        if request_type == 0x80 and request == 6:  # GET_DESCRIPTOR
            kind, index = value >> 8, value & 0xFF
            found = {1: self.device, 2: self.config}.get(kind)
            if kind == 3 and index < len(self.strings):
                found = self.strings[index]
            if found is None:
                self.answer(seqnum, -EPIPE)
            else:
                self.answer(seqnum, 0, found[:length])
        elif request_type == 0x80 and request == 0:  # GET_STATUS
            self.answer(seqnum, 0, bytes(2)[:length])
        elif request_type in (0x00, 0x01, 0x02) and request in (1, 9, 11):  # CLEAR_FEATURE, SET_CONFIGURATION, SET_INTERFACE
            self.answer(seqnum)
        else:
            self.answer(seqnum, -EPIPE)

    def unlink(self, seqnum, target):
        with self.lock:
            found = any(transfer[0] == target for transfer in self.pending_in + self.outgoing)
            self.pending_in = [transfer for transfer in self.pending_in if transfer[0] != target]
            self.outgoing = [transfer for transfer in self.outgoing if transfer[0] != target]
        header = struct.pack(">IIIII i 24x", RET_UNLINK, seqnum, 0, 0, 0, -ECONNRESET if found else 0)
        with self.send_lock:
            self.ours.sendall(header)

    # --- the cable -----------------------------------------------------------
    def take(self, seqnum, events):
        midi = bytearray()
        for i in range(0, len(events) - 3, 4):
            midi += events[i + 1:i + 1 + CIN_BYTES[events[i] & 0x0F]]
        with self.lock:
            self.outgoing.append((seqnum, len(events), bytes(midi)))
            self.lock.notify_all()

    def carry(self):
        """Hands each OUT transfer to the unit once the cable has carried it,
        and only then tells the host it is done."""
        while True:
            with self.lock:
                while not self.outgoing and not self.ending:
                    self.lock.wait()
                if self.ending:
                    return
                seqnum, length, midi = self.outgoing[0]
                done_at = max(time.monotonic(), self.cable_free_at) + len(midi) * 10 / self.baud
                self.lock.wait_for(lambda: self.ending, max(0.0, done_at - time.monotonic()))
                if self.ending or not self.outgoing or self.outgoing[0][0] != seqnum:
                    continue
                self.outgoing.pop(0)
                self.cable_free_at = done_at
            self.unit.stdin.write(midi)
            self.unit.stdin.flush()
            self.answer(seqnum, 0, b"", length)
            self.count(midi)

    def count(self, midi):
        with self.lock:
            self.delivered += len(midi)
            began = midi.count(0xF0)
            hold = self.hold_at is not None and self.messages_begun < self.hold_at <= self.messages_begun + began
            self.messages_begun += began
            if hold:
                self.delivered_at_hold = self.delivered
        if hold:
            self.say(f"holding the cable for {self.hold_seconds} s: message {self.hold_at} has begun, "
                     f"{self.delivered} bytes received so far")
            with self.lock:
                self.lock.wait_for(lambda: self.ending, self.hold_seconds)
                self.cable_free_at = time.monotonic()
            self.say("the cable moves again")

    # --- the unit's answers --------------------------------------------------
    def listen(self):
        while True:
            data = self.unit.stdout.read1(4096)
            if not data:
                return
            with self.lock:
                self.replies += usb_midi_events(data)
                self.hand_replies()

    def hand_replies(self):
        while self.pending_in and self.replies:
            seqnum, length = self.pending_in.pop(0)
            size = min(length, MAX_PACKET) // 4 * 4
            chunk = bytes(self.replies[:size])
            del self.replies[:size]
            self.answer(seqnum, 0, chunk)

    # --- the end ---------------------------------------------------------------
    def end(self):
        with self.lock:
            self.ending = True
            self.lock.notify_all()
        self.ours.close()  # vhci-hcd sees the link go and detaches the device
        self.unit.stdin.close()
        try:
            self.unit.wait(10)
        except subprocess.TimeoutExpired:
            self.unit.kill()
        after = self.delivered - self.delivered_at_hold if self.delivered_at_hold is not None else 0
        self.say(f"the unit received {self.delivered} bytes in all, {after} after the hold began")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--product", required=True)
    parser.add_argument("--baud", type=int, required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--hold-at-message", type=int)
    parser.add_argument("--hold-seconds", type=float, default=0.0)
    parser.add_argument("program", nargs="+")
    arguments = parser.parse_args()

    stop = threading.Event()
    for signum in (signal.SIGINT, signal.SIGTERM):
        signal.signal(signum, lambda *_: stop.set())
    with open(arguments.log, "w") as log:
        interface = Interface(arguments, log)
        interface.attach()
        for work in (interface.serve, interface.carry, interface.listen):
            threading.Thread(target=work, daemon=True).start()
        while not stop.wait(0.2):
            pass
        interface.end()
    return 0


if __name__ == "__main__":
    sys.exit(main())
