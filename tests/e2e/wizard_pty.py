#!/usr/bin/env python3
"""Drives norvex-setup --tui on a pseudo-terminal, answering its prompts.

Usage: wizard_pty.py <transcript> <stderr file> <status file> <step>... -- <command>...

Each step is "expect:<text>" (wait until the text has appeared on the terminal after the
previous match), "send:<text>" (type the text and Enter), or "hidden" (wait until the
program has switched terminal echo off, then go on). The terminal output is written to
<transcript>, standard error to <stderr file>, the exit status to <status file>.
"""
import os
import select
import subprocess
import sys
import termios
import time

# Guards against a wizard that never asks: the run is stopped, not timed.
PROMPT_WAIT_SECONDS = 60
ECHO_POLL_SECONDS = 0.05
READ_CHUNK = 4096


class Terminal:
    def __init__(self, master):
        self.master = master
        self.data = b""
        self.position = 0
        self.closed = False

    def read_some(self, timeout):
        if self.closed:
            return False
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return True
        try:
            chunk = os.read(self.master, READ_CHUNK)
        except OSError:  # EIO once the program has closed the terminal
            chunk = b""
        if not chunk:
            self.closed = True
            return False
        self.data += chunk
        return True

    def expect(self, text):
        wanted = text.encode()
        deadline = time.monotonic() + PROMPT_WAIT_SECONDS
        while True:
            found = self.data.find(wanted, self.position)
            if found >= 0:
                self.position = found + len(wanted)
                return
            if time.monotonic() > deadline or not self.read_some(0.2):
                raise SystemExit(f"wizard_pty: never saw {text!r}; terminal so far:\n"
                                 + self.data.decode(errors="replace"))

    def wait_echo_off(self):
        deadline = time.monotonic() + PROMPT_WAIT_SECONDS
        while termios.tcgetattr(self.master)[3] & termios.ECHO:
            if time.monotonic() > deadline:
                raise SystemExit("wizard_pty: terminal echo was never switched off")
            self.read_some(ECHO_POLL_SECONDS)

    def send(self, text):
        os.write(self.master, text.encode() + b"\r")

    def drain(self):
        while self.read_some(0.2):
            pass


def main():
    transcript, stderr_path, status_path = sys.argv[1:4]
    rest = sys.argv[4:]
    split = rest.index("--")
    steps, command = rest[:split], rest[split + 1:]

    master, slave = os.openpty()
    with open(stderr_path, "wb") as stderr:
        child = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=stderr,
                                 start_new_session=True)
    os.close(slave)
    terminal = Terminal(master)
    try:
        for step in steps:
            kind, _, text = step.partition(":")
            if kind == "expect":
                terminal.expect(text)
            elif kind == "send":
                terminal.send(text)
            elif kind == "hidden":
                terminal.wait_echo_off()
            else:
                raise SystemExit(f"wizard_pty: unknown step {step!r}")
        terminal.drain()
        status = child.wait()
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        with open(transcript, "wb") as out:
            out.write(terminal.data.replace(b"\r\n", b"\n"))
    with open(status_path, "w") as out:
        out.write(str(status))


if __name__ == "__main__":
    main()
