#!/usr/bin/env python3
"""Prints every ALSA sequencer port as alsa-lib reports it: client number,
name, kind and card; port number, name, type bits and capability bits, in
words. /proc/asound/seq/clients and aconnect -l leave the type out."""
import ctypes
import sys

TYPES = [(1 << 0, "specific"), (1 << 1, "midi_generic"), (1 << 2, "midi_gm"), (1 << 3, "midi_gs"),
         (1 << 4, "midi_xg"), (1 << 5, "midi_mt32"), (1 << 6, "midi_gm2"), (1 << 10, "synth"),
         (1 << 11, "direct_sample"), (1 << 12, "sample"), (1 << 16, "hardware"), (1 << 17, "software"),
         (1 << 18, "synthesizer"), (1 << 19, "port"), (1 << 20, "application")]
CAPABILITIES = [(1 << 0, "read"), (1 << 1, "write"), (1 << 2, "sync_read"), (1 << 3, "sync_write"),
                (1 << 4, "duplex"), (1 << 5, "subs_read"), (1 << 6, "subs_write"), (1 << 7, "no_export")]
CLIENT_KINDS = {1: "user", 2: "kernel"}


def words(value, table):
    named = [name for bit, name in table if value & bit]
    rest = value & ~sum(bit for bit, _ in table)
    if rest:
        named.append(f"0x{rest:x}")
    return ",".join(named) or "0"


def main():
    alsa = ctypes.CDLL("libasound.so.2")
    alsa.snd_seq_client_info_get_name.restype = ctypes.c_char_p
    alsa.snd_seq_port_info_get_name.restype = ctypes.c_char_p
    alsa.snd_seq_port_info_get_capability.restype = ctypes.c_uint
    alsa.snd_seq_port_info_get_type.restype = ctypes.c_uint
    seq = ctypes.c_void_p()
    if alsa.snd_seq_open(ctypes.byref(seq), b"default", 3, 0) < 0:
        print("seq-ports: cannot open the sequencer", file=sys.stderr)
        return 1
    client_info = ctypes.c_void_p()
    port_info = ctypes.c_void_p()
    alsa.snd_seq_client_info_malloc(ctypes.byref(client_info))
    alsa.snd_seq_port_info_malloc(ctypes.byref(port_info))
    own = alsa.snd_seq_client_id(seq)
    alsa.snd_seq_client_info_set_client(client_info, -1)
    while alsa.snd_seq_query_next_client(seq, client_info) >= 0:
        client = alsa.snd_seq_client_info_get_client(client_info)
        if client == own:
            continue
        kind = CLIENT_KINDS.get(alsa.snd_seq_client_info_get_type(client_info), "?")
        card = alsa.snd_seq_client_info_get_card(client_info)
        name = alsa.snd_seq_client_info_get_name(client_info).decode(errors="replace")
        print(f"client {client:3} '{name}' {kind}" + (f" card {card}" if card >= 0 else ""))
        alsa.snd_seq_port_info_set_client(port_info, client)
        alsa.snd_seq_port_info_set_port(port_info, -1)
        while alsa.snd_seq_query_next_port(seq, port_info) >= 0:
            port = alsa.snd_seq_port_info_get_port(port_info)
            port_name = alsa.snd_seq_port_info_get_name(port_info).decode(errors="replace")
            port_type = alsa.snd_seq_port_info_get_type(port_info)
            capability = alsa.snd_seq_port_info_get_capability(port_info)
            print(f"  port {client}:{port} '{port_name}' type 0x{port_type:x} ({words(port_type, TYPES)})"
                  f" caps 0x{capability:x} ({words(capability, CAPABILITIES)})")
    alsa.snd_seq_close(seq)
    return 0


if __name__ == "__main__":
    sys.exit(main())
