#!/usr/bin/env python3
"""The CPU time of norvex-setup itself, and of everything else, on booted test hosts.

Usage: fleet_cpu_sampler.py CGROUP_DIR...

Every SAMPLE_SECONDS until SIGTERM it reads, in every given cgroup (a booted host's), the
user and system time of each norvex-setup process (its own, not its children's: fields 14
and 15 of /proc/PID/stat). It then prints one line: the program's CPU seconds (the last
sample of each process; what a process spends after its last sample is missed, at most
SAMPLE_SECONDS), and the CPU seconds the cgroups used meanwhile (cpu.stat usage_usec)."""
import os
import signal
import sys
import time

SAMPLE_SECONDS = 0.02
PROGRAM = "norvex-setup"


def cgroup_usage_seconds(path):
    with open(os.path.join(path, "cpu.stat")) as stat:
        for line in stat:
            name, value = line.split()
            if name == "usage_usec":
                return int(value) / 1e6
    return 0.0


def processes(path):
    for directory, _, files in os.walk(path):
        if "cgroup.procs" in files:
            try:
                with open(os.path.join(directory, "cgroup.procs")) as procs:
                    yield from (int(pid) for pid in procs.read().split())
            except OSError:
                continue


def own_ticks(pid):
    """The process's own user and system ticks when it is norvex-setup, else None."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            text = stat.read()
    except OSError:
        return None
    name = text[text.index("(") + 1:text.rindex(")")]
    if name != PROGRAM[:15]:
        return None
    fields = text[text.rindex(")") + 2:].split()
    # fields[0] is field 3 (state): utime and stime are fields 14 and 15.
    return int(fields[11]) + int(fields[12])


def main():
    cgroups = sys.argv[1:]
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(True))
    start_usage = sum(cgroup_usage_seconds(path) for path in cgroups)
    ticks = {}
    while not stop:
        for path in cgroups:
            for pid in processes(path):
                value = own_ticks(pid)
                if value is not None:
                    ticks[pid] = max(ticks.get(pid, 0), value)
        time.sleep(SAMPLE_SECONDS)
    usage = sum(cgroup_usage_seconds(path) for path in cgroups) - start_usage
    program = sum(ticks.values()) / os.sysconf("SC_CLK_TCK")
    print(f"{program:.3f} {usage:.3f} {len(ticks)}")


if __name__ == "__main__":
    main()
