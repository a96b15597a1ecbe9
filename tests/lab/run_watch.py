#!/usr/bin/env python3
"""Runs one command and watches its process: the peak resident memory the
kernel records for it (VmHWM of /proc/PID/status, read every 10 ms until the
process ends; the high-water mark only grows, so the last reading is the
peak up to 10 ms before the end) and the wall time from the start to the
end. Under Wine the command is the loader, which becomes the Windows
program's own process (same pid); the processes it starts in turn (netsh)
are not counted.

  run_watch.py RESULT-FILE COMMAND...

The command's standard streams are passed through; its exit status is
this program's. RESULT-FILE gets the lines "peak_rss_kb N", "wall_ms N",
"process NAME" (the process name at the last reading) and "status N"."""
import subprocess
import sys
import time


def reading(pid):
    """(VmHWM in kB, Name) of the process, or None once it has gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
    except OSError:
        return None
    hwm = fields.get("VmHWM", "0 kB").split()[0]
    return int(hwm), fields.get("Name", "").strip()


def main():
    if len(sys.argv) < 3:
        raise SystemExit("usage: run_watch.py RESULT-FILE COMMAND...")
    result_file, command = sys.argv[1], sys.argv[2:]
    start = time.monotonic()
    child = subprocess.Popen(command)
    peak, name = 0, ""
    while child.poll() is None:
        seen = reading(child.pid)
        if seen is not None and seen[0] > 0:
            peak = max(peak, seen[0])
            name = seen[1]
        time.sleep(0.01)
    wall_ms = int((time.monotonic() - start) * 1000)
    with open(result_file, "w") as out:
        out.write(f"peak_rss_kb {peak}\nwall_ms {wall_ms}\nprocess {name}\nstatus {child.returncode}\n")
    sys.exit(child.returncode)


if __name__ == "__main__":
    main()
