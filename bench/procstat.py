"""What a process's threads have used so far, read from /proc: the CPU time, the waits for a
processor and the timeslices of /proc/PID/task/TID/schedstat, the thread's name (comm) and how
often it went to sleep of its own accord (voluntary_ctxt_switches in status).

A thread that ends while it is read is left out. The benchmarks import this module (their own
folder's parent on sys.path):

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    import procstat
"""
import os
from collections import namedtuple

# ran and waited in nanoseconds; slices: how many times the thread got a processor.
Thread = namedtuple("Thread", "name ran waited slices sleeps")


def _read(pid, tid, name):
    with open("/proc/%d/task/%s/%s" % (pid, tid, name)) as f:
        return f.read()


def thread_ids(pid):
    """The process's thread ids (strings, as /proc names them)."""
    try:
        return os.listdir("/proc/%d/task" % pid)
    except OSError:
        return []


def schedstat(pid, tid):
    """(ran, waited, slices) of one thread: nanoseconds on a processor, nanoseconds waiting for
    one, and the number of timeslices."""
    ran, waited, slices = (int(value) for value in _read(pid, tid, "schedstat").split()[:3])
    return ran, waited, slices


def sleeps(pid, tid):
    """How often the thread has gone to sleep of its own accord so far."""
    for line in _read(pid, tid, "status").splitlines():
        if line.startswith("voluntary_ctxt_switches:"):
            return int(line.split()[1])
    return 0


def thread(pid, tid):
    """One thread's figures so far, a Thread; OSError once it has ended."""
    ran, waited, slices = schedstat(pid, tid)
    return Thread(_read(pid, tid, "comm").strip(), ran, waited, slices, sleeps(pid, tid))


def threads(pid):
    """Every thread's figures so far: {tid: Thread}."""
    found = {}
    for tid in thread_ids(pid):
        try:
            found[tid] = thread(pid, tid)
        except OSError:
            pass
    return found


def cpu_nanos(pid, name=None):
    """The CPU time of all the process's threads so far (only of those called `name`, when it
    is given), in nanoseconds."""
    total = 0
    for tid in thread_ids(pid):
        try:
            if name is None or _read(pid, tid, "comm").strip() == name:
                total += schedstat(pid, tid)[0]
        except OSError:
            pass
    return total


def process_sleeps(pid):
    """How often the process's threads have gone to sleep of their own accord so far."""
    total = 0
    for tid in thread_ids(pid):
        try:
            total += sleeps(pid, tid)
        except OSError:
            pass
    return total


def thread_named(pid, name):
    """The id of the process's thread called `name` (its comm), or None."""
    for tid in thread_ids(pid):
        try:
            if _read(pid, tid, "comm").strip() == name:
                return tid
        except OSError:
            pass
    return None
