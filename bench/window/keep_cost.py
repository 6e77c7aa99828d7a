#!/usr/bin/env python3
"""What keeping a run costs in real time: the window (SDL's dummy driver, no display needed)
replaying class-5 play, kept and --no-keep in turn, the order swapped every round; the CPU of the
whole process and of the kept run's writer thread (vurek-keep), from /proc/PID/task/*/schedstat,
in per cent of a core, medians.

Usage: bench/window/keep_cost.py VUREK SECONDS ROUNDS
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from procstat import cpu_nanos as cpu  # noqa: E402

vurek, seconds, rounds = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
script = "ticks 7\nkey a\nidle\nkey 5\n" + "steps 40\nkey Down\nsteps 10\nkey Up\n" * 2 + "run 2000000000\n" * 20
res = {True: [], False: []}
writer = []
for r in range(rounds):
    for keep in ((True, False) if r % 2 == 0 else (False, True)):
        work = tempfile.mkdtemp()
        open(work + "/vurek.ini", "wb").write(b'"XYZ",5\r\n')
        open(work + "/s.script", "w").write(script)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", XDG_STATE_HOME=work + "/state")
        args = [vurek, "--replay", "s.script", "--mute"] + ([] if keep else ["--no-keep"])
        p = subprocess.Popen(args, cwd=work, env=env, stderr=subprocess.DEVNULL)
        time.sleep(2)
        c0, w0, t0 = cpu(p.pid), cpu(p.pid, "vurek-keep"), time.monotonic()
        time.sleep(seconds)
        c1, w1, t1 = cpu(p.pid), cpu(p.pid, "vurek-keep"), time.monotonic()
        p.kill(); p.wait()
        res[keep].append((c1 - c0) / ((t1 - t0) * 1e9) * 100)
        if keep: writer.append((w1 - w0) / ((t1 - t0) * 1e9) * 100)
print("class-5 play, window (dummy driver), whole process, %% of a core, median of %d:" % rounds)
print("  --no-keep %.3f   kept %.3f   kept's writer thread %.4f" % (statistics.median(res[False]), statistics.median(res[True]), statistics.median(writer)))
print("  rounds no-keep:", " ".join("%.3f" % v for v in res[False]))
print("  rounds kept:   ", " ".join("%.3f" % v for v in res[True]))
print("  writer:        ", " ".join("%.4f" % v for v in writer))
