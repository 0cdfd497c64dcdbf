#!/usr/bin/env python3
"""Splits the wall time of one norvex-setup run, from the kernel's fork, exec and exit
trace points (`perf script -F pid,tid,time,event,trace` on standard input), between the
package manager, the other commands the program started and the program itself.

The run is the process below ANCESTOR_PID that executed PROGRAM, from that exec to its
exit. A command is a process that one of the program's threads forked and that executed
a file; it lasts from the fork to its exit (what it starts in turn, such as dpkg below
apt-get, is inside that time). The program's own share is the rest of the run, when none
of its commands existed.
    real_install_split.py ANCESTOR_PID PROGRAM < perf-script-output
"""
import os
import re
import sys

PACKAGE_MANAGERS = {"apt-get", "apt", "dpkg"}
GOAL_PERCENT = 1.0
LINE = re.compile(r"^\s*(\d+)/(\d+)\s+([\d.]+):\s+sched:(sched_process_\w+):\s*(.*)$")
FIELD = re.compile(r"(\w+)=(\S+)")


def read_events(stream):
    for line in stream:
        match = LINE.match(line)
        if match:
            tgid, tid, time, event, trace = match.groups()
            yield int(tgid), int(tid), float(time), event, dict(FIELD.findall(trace))


def union_length(intervals):
    total, end = 0.0, None
    for first, last in sorted(intervals):
        if end is None or first > end:
            total += last - first
            end = last
        elif last > end:
            total += last - end
            end = last
    return total


def main():
    ancestor, program_path = int(sys.argv[1]), sys.argv[2]
    parent = {}      # process -> the process that forked it
    forked = {}      # task -> (time, forking process)
    executed = {}    # process -> (time, file) of its last exec
    exited = {}      # task -> time
    for tgid, tid, time, event, fields in read_events(sys.stdin):
        if event == "sched_process_fork":
            child = int(fields["child_pid"])
            forked[child] = (time, tgid)
            parent.setdefault(child, tgid)
        elif event == "sched_process_exec":
            executed[tid] = (time, fields["filename"])
        elif event == "sched_process_exit":
            exited[tid] = time

    def below_ancestor(pid):
        while pid in parent:
            pid = parent[pid]
            if pid == ancestor:
                return True
        return False

    runs = [pid for pid, (_, path) in executed.items()
            if path == program_path and below_ancestor(pid)]
    if len(runs) != 1 or runs[0] not in exited:
        sys.exit(f"expected one finished run of {program_path} below {ancestor}, found {runs}")
    program = runs[0]
    start, end = executed[program][0], exited[program]

    per_name, package_manager, other, count = {}, [], [], 0
    for task, (time, by) in forked.items():
        if by != program or task not in executed or task not in exited:
            continue
        count += 1
        name = os.path.basename(executed[task][1])
        interval = (time, exited[task])
        per_name[name] = per_name.get(name, 0.0) + interval[1] - interval[0]
        (package_manager if name in PACKAGE_MANAGERS else other).append(interval)

    total = end - start
    manager_time = union_length(package_manager)
    commands_time = union_length(package_manager + other)
    other_time = commands_time - manager_time
    own = total - commands_time
    print(f"commands run: {count}")
    for name, seconds in sorted(per_name.items(), key=lambda item: -item[1]):
        print(f"  {name:<16} {seconds:9.3f} s")
    print(f"wall {total:.2f} s: package manager {manager_time:.2f} s "
          f"({100 * manager_time / total:.1f} %), other commands {other_time:.2f} s "
          f"({100 * other_time / total:.1f} %), norvex-setup itself {own:.3f} s "
          f"({100 * own / total:.2f} %)")
    met = 100 * own / total < GOAL_PERCENT
    print(f"goal: the program's own share under {GOAL_PERCENT:g} %: {'met' if met else 'not met'}")


if __name__ == "__main__":
    sys.exit(main())
