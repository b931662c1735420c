#!/usr/bin/env python3
"""Asks a native messaging host for the link, as a browser would start it.

  ask_host.py HOST_PROGRAM ARG...

Sends {"ask":"link"} in the browsers' framing (4-byte native-endian length,
then JSON), reads one reply and prints it with the key replaced by a note of
its form, so the key never reaches a log. Exits 1 when no framed reply comes
within 10 s.
"""
import json
import re
import struct
import subprocess
import sys


def main():
    request = json.dumps({"ask": "link"}).encode()
    host = subprocess.Popen(sys.argv[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        out, err = host.communicate(struct.pack("=I", len(request)) + request, timeout=10)
    except subprocess.TimeoutExpired:
        host.kill()
        sys.exit("the native host gave no answer within 10 s")
    if len(out) < 4:
        sys.exit(f"the native host answered {out!r} (exit {host.returncode}; stderr {err.decode(errors='replace')!r})")
    (length,) = struct.unpack("=I", out[:4])
    reply = json.loads(out[4:4 + length])
    if "key" in reply:
        key = reply["key"]
        reply["key"] = "<64 lowercase hex>" if isinstance(key, str) and re.fullmatch(r"[0-9a-f]{64}", key) else "<malformed>"
    print(json.dumps(reply, sort_keys=True))


if __name__ == "__main__":
    main()
