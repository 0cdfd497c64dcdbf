#!/usr/bin/env python3
"""The CPU time of norvex-setup itself, and of everything else, on booted test hosts.

Usage: fleet_cpu_sampler.py LEADER_PID...

A host is every process in the PID namespace of its leader (the container's systemd).
Every SAMPLE_SECONDS until SIGTERM the sampler reads the user and system time of each
norvex-setup process there (its own, not its children's: fields 14 and 15 of
/proc/PID/stat). It then prints one line: the program's CPU seconds (the last sample of
each process: what a process spends after its last sample is missed, at most
SAMPLE_SECONDS of it), and the CPU seconds the hosts used meanwhile: the change of the sum,
over their live processes, of each one's own time and that of its waited-for children
(fields 14 to 17), which counts every process that ran, since a container's orphans go to
its own init."""
import os
import signal
import sys
import time

SAMPLE_SECONDS = 0.02
PROGRAM = "norvex-setup"


def namespace(pid):
    return os.readlink(f"/proc/{pid}/ns/pid")


def stat_fields(pid):
    """(name, fields from field 3 on) of /proc/PID/stat, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            text = stat.read()
    except OSError:
        return None
    return text[text.index("(") + 1:text.rindex(")")], text[text.rindex(")") + 2:].split()


class HostProcesses:
    """The live processes of the hosts; a PID's namespace is read once in its life."""

    def __init__(self, namespaces):
        self.namespaces = namespaces
        self.member = {}

    def __iter__(self):
        alive = {entry for entry in os.listdir("/proc") if entry.isdigit()}
        for pid in list(self.member):
            if pid not in alive:
                del self.member[pid]
        for pid in alive:
            if pid not in self.member:
                try:
                    self.member[pid] = namespace(pid) in self.namespaces
                except OSError:
                    continue
            if self.member[pid]:
                yield pid


def hosts_ticks(processes):
    total = 0
    for pid in processes:
        stat = stat_fields(pid)
        if stat:
            total += sum(int(value) for value in stat[1][11:15])
    return total


def main():
    namespaces = {namespace(pid) for pid in sys.argv[1:]}
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(True))
    processes = HostProcesses(namespaces)
    start = hosts_ticks(processes)
    program = {}
    while not stop:
        for pid in processes:
            stat = stat_fields(pid)
            if stat and stat[0] == PROGRAM[:15]:
                # stat[1][0] is field 3: utime and stime are fields 14 and 15.
                program[pid] = max(program.get(pid, 0), int(stat[1][11]) + int(stat[1][12]))
        time.sleep(SAMPLE_SECONDS)
    ticks = os.sysconf("SC_CLK_TCK")
    used = (hosts_ticks(processes) - start) / ticks
    print(f"{sum(program.values()) / ticks:.3f} {used:.3f} {len(program)}")


if __name__ == "__main__":
    main()
