#!/usr/bin/env python3
"""Drives norvex-setup --tui on a pseudo-terminal, answering its prompts.

Usage: wizard_pty.py [--report <file>] [--live <file>] <transcript> <stderr file>
       <status file> <step>... -- <command>...

Each step is "expect:<text>" (wait until the text has appeared on the terminal after the
previous match), "send:<text>" (type the text and Enter), "hidden" (wait until the
program has switched terminal echo off, then go on), "await:<path>" (wait until the file
exists, e.g. one a stand-in tool creates while it waits), "interrupt" (type the terminal's
interrupt character, Ctrl-C), "signal:<INT|TERM|HUP|QUIT>" (send the signal to the program) or
"hangup" (close the terminal, as a dropped connection does). The pseudo-terminal is the
program's controlling terminal. The terminal output is written to <transcript>, standard
error to <stderr file> (or to the terminal as well when it is "-", as over SSH), the exit
status to <status file>.

With --report, the harness is a child subreaper: what the program leaves behind (orphaned
descendants, unreaped children) becomes the harness's child. Once the program has ended,
<file> gets "echo on" or "echo off" (the terminal's echo flag; absent after a hang-up),
then one line "leftover <pid> <end> <command line>" per such process. <end> is how it
ended once it was waited for: "killed" (by SIGKILL: a process killed as the program ended
may take a moment to die), "ended", or "running" when it was still running after
LEFTOVER_END_WAIT_SECONDS; the harness then kills it.

With --live, the terminal output is also appended to <file> as it comes, for a test that
has to follow it while the program runs (the web wizard's URL).
"""
import ctypes
import fcntl
import os
import select
import signal
import subprocess
import sys
import termios
import time

# Guards against a wizard that never asks: the run is stopped, not timed.
PROMPT_WAIT_SECONDS = 60
ECHO_POLL_SECONDS = 0.05
READ_CHUNK = 4096
# Bounds the wait for a leftover process to finish dying; not a time the program is held to.
LEFTOVER_END_WAIT_SECONDS = 10
PR_SET_CHILD_SUBREAPER = 36
SIGNALS = {"INT": signal.SIGINT, "TERM": signal.SIGTERM, "HUP": signal.SIGHUP, "QUIT": signal.SIGQUIT}


class Terminal:
    def __init__(self, master, live):
        self.master = master
        self.live = live
        self.data = b""
        self.position = 0
        self.closed = False
        self.hung_up = False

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
        if self.live is not None:
            self.live.write(chunk)
            self.live.flush()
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

    def interrupt(self):
        os.write(self.master, termios.tcgetattr(self.master)[6][termios.VINTR])

    def hang_up(self):
        os.close(self.master)
        self.closed = True
        self.hung_up = True

    def echo_state(self):
        if self.hung_up:
            return None
        return "on" if termios.tcgetattr(self.master)[3] & termios.ECHO else "off"

    def drain(self):
        while self.read_some(0.2):
            pass


def await_file(path):
    deadline = time.monotonic() + PROMPT_WAIT_SECONDS
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise SystemExit(f"wizard_pty: {path} never appeared")
        time.sleep(ECHO_POLL_SECONDS)


def take_terminal():
    """In the child: a session of its own with the pseudo-terminal as controlling terminal."""
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def leftover_children():
    """The harness's children other than the program: processes it left behind."""
    me = os.getpid()
    found = []
    for task in os.listdir(f"/proc/{me}/task"):
        with open(f"/proc/{me}/task/{task}/children") as listing:
            found += [int(pid) for pid in listing.read().split()]
    return found


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            return cmdline.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return ""


def wait_for_end(pid):
    """How the process ended ("killed", "ended"), or "running" after the bounded wait."""
    deadline = time.monotonic() + LEFTOVER_END_WAIT_SECONDS
    while True:
        ended, status = os.waitpid(pid, os.WNOHANG)
        if ended == pid:
            killed = os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGKILL
            return "killed" if killed else "ended"
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            return "running"
        time.sleep(ECHO_POLL_SECONDS)


def write_report(path, terminal):
    lines = []
    echo = terminal.echo_state()
    if echo is not None:
        lines.append(f"echo {echo}")
    for pid in leftover_children():
        line = command_line(pid)  # gone once it has ended
        lines.append(f"leftover {pid} {wait_for_end(pid)} {line}")
    with open(path, "w") as out:
        out.write("".join(line + "\n" for line in lines))


def run_step(step, terminal, child):
    kind, _, text = step.partition(":")
    if kind == "expect":
        terminal.expect(text)
    elif kind == "send":
        terminal.send(text)
    elif kind == "hidden":
        terminal.wait_echo_off()
    elif kind == "await":
        await_file(text)
    elif kind == "interrupt":
        terminal.interrupt()
    elif kind == "signal":
        child.send_signal(SIGNALS[text])
    elif kind == "hangup":
        terminal.hang_up()
    else:
        raise SystemExit(f"wizard_pty: unknown step {step!r}")


def main():
    args = sys.argv[1:]
    report = None
    live = None
    if args[0] == "--report":
        report, args = args[1], args[2:]
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    if args[0] == "--live":
        live, args = open(args[1], "ab", buffering=0), args[2:]
    transcript, stderr_path, status_path = args[:3]
    rest = args[3:]
    split = rest.index("--")
    steps, command = rest[:split], rest[split + 1:]

    master, slave = os.openpty()
    if stderr_path == "-":
        child = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave,
                                 preexec_fn=take_terminal)
    else:
        with open(stderr_path, "wb") as stderr:
            child = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=stderr,
                                     preexec_fn=take_terminal)
    os.close(slave)
    terminal = Terminal(master, live)
    try:
        for step in steps:
            run_step(step, terminal, child)
        terminal.drain()
        status = child.wait(timeout=PROMPT_WAIT_SECONDS)
        if report is not None:
            write_report(report, terminal)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        if not terminal.hung_up:
            os.close(master)
        with open(transcript, "wb") as out:
            out.write(terminal.data.replace(b"\r\n", b"\n"))
    with open(status_path, "w") as out:
        out.write(str(status))


if __name__ == "__main__":
    main()
