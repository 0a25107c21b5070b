#!/usr/bin/env python3
"""Memory soak of the command harness: polls one live-value command many times and
prints the resident size of the harness at checkpoints.

  tests/tools/soak/soak.py build/bin/kestrin-harness [--kind kb] [--calls 100000]

Every 1,000 calls the log lines and the wire log are read, as a test would; the resident
size after the last call must stay within --slack-kib of that after the first checkpoint.
Exits 1 when it does not.
"""
import argparse
import json
import subprocess
import sys

COMMANDS = {"kb": "get_debug_value_kb", "4k": "get_debug_value_4k", "3k": "get_debug_value_3k"}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("harness")
    p.add_argument("--kind", default="kb", choices=sorted(COMMANDS))
    p.add_argument("--calls", type=int, default=100000)
    p.add_argument("--first", type=int, default=10000, help="the checkpoint compared with the end")
    p.add_argument("--slack-kib", type=int, default=2048)
    p.add_argument("--drain-wire", action=argparse.BooleanOptionalAction, default=True)
    a = p.parse_args()

    h = subprocess.Popen([a.harness], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def send(o):
        h.stdin.write(json.dumps(o) + "\n")
        h.stdin.flush()
        return json.loads(h.stdout.readline())

    def rss_kib():
        with open(f"/proc/{h.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    kind = a.kind
    send({"plug": kind, "id": "d"})
    connect = {"kb": "connect_kb", "4k": "connect_4k", "3k": "connect_3k"}[kind]
    if send({"cmd": connect}).get("ok") is not True:
        print("soak: the device did not connect", file=sys.stderr)
        return 1
    command = {"cmd": COMMANDS[kind]}
    first = None
    for i in range(1, a.calls + 1):
        answer = send(command)
        if "ok" not in answer:
            print(f"soak: call {i} answered {answer}", file=sys.stderr)
            return 1
        if i % 1000 == 0:
            send({"logs": True})
            if a.drain_wire:
                send({"wire": "d"})
        if i == a.first:
            first = rss_kib()
            print(f"after {i} calls: {first} KiB", flush=True)
    last = rss_kib()
    print(f"after {a.calls} calls: {last} KiB ({last - first:+d} KiB)")
    h.stdin.close()
    h.wait()
    return 0 if last - first <= a.slack_kib else 1


if __name__ == "__main__":
    sys.exit(main())
