#!/usr/bin/env python3
"""Times a whole process, start to exit, several times over.

    bench/whole_process.py [-n RUNS] [-b BYTES] -- COMMAND [ARGS...]

Prints the best and the median wall time with the CPU time (user + kernel) of
the same runs, and the largest peak resident memory (of the process itself,
the largest of its children under Wine). A first run, not counted, warms the
page cache. The standard output goes to /dev/null, the standard error of the
last run to $TMPDIR/whole_process.err. With -b (the bytes the command reads),
the speeds in MB/s (10^6 bytes per second) are printed too.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time


def run_once(cmd, err_path):
    # The peak memory comes from GNU time: a child of this script would start
    # with the script's own resident size, which getrusage keeps across exec.
    with tempfile.NamedTemporaryFile("r") as peak, open(os.devnull, "wb") as out, open(err_path, "wb") as err:
        start = time.perf_counter()
        proc = subprocess.Popen(["/usr/bin/time", "-q", "-f", "%M", "-o", peak.name] + cmd, stdout=out, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            sys.exit(f"la commande a échoué (code {code}), voir {err_path}")
        return wall, usage.ru_utime, usage.ru_stime, int(peak.read().split()[-1])


def main():
    ap = argparse.ArgumentParser(description="Chronomètre un processus entier, du lancement à la sortie.")
    ap.add_argument("-n", type=int, default=7, help="nombre de mesures (7 par défaut)")
    ap.add_argument("-b", type=int, default=None, help="octets lus par la commande, pour les Mo/s")
    ap.add_argument("cmd", nargs=argparse.REMAINDER)
    a = ap.parse_args()
    cmd = a.cmd[1:] if a.cmd[:1] == ["--"] else a.cmd
    if not cmd or a.n < 1:
        ap.error("commande manquante")
    err_path = os.path.join(tempfile.gettempdir(), "whole_process.err")
    run_once(cmd, err_path)
    runs = sorted(run_once(cmd, err_path) for _ in range(a.n))
    best, median = runs[0], runs[(a.n - 1) // 2]
    peak = max(r[3] for r in runs)
    print(f"runs: {a.n}")
    for name, (wall, user, kernel, _) in (("best", best), ("median", median)):
        line = f"{name:7} wall {wall:.3f} s, CPU {user + kernel:.3f} s (user {user:.3f}, kernel {kernel:.3f})"
        if a.b:
            line += f", {a.b / 1e6 / wall:.0f} MB/s over the wall time, {a.b / 1e6 / (user + kernel):.0f} over the CPU time"
        print(line)
    print(f"peak resident memory: {peak / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
