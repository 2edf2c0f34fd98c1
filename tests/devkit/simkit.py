"""Helpers of the developer-kit tests: pinpad-sim on a pseudo-terminal and tornikel-cli."""
import os
import subprocess
import sys
import tempfile
import time


class Sim:
    """pinpad-sim with a scenario, started in a temporary directory; stop() ends it."""

    def __init__(self, build, scenario="", args=(), stdin=None):
        self.dir = tempfile.mkdtemp(prefix="tk-devkit-")
        path = os.path.join(self.dir, "scenario.txt")
        with open(path, "w") as f:
            f.write(scenario)
        self.link = os.path.join(self.dir, "pad")
        self.proc = subprocess.Popen(
            [os.path.join(build, "sim", "pinpad-sim"), "--scenario", path, "--link", self.link,
             *args],
            stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.terminal = self.proc.stdout.readline().strip()
        if not self.terminal.startswith("/dev/"):
            raise RuntimeError("pinpad-sim did not start: " + self.terminal)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def cli(build, sim, *args, timeout=60, background=False):
    """Runs tornikel-cli against the simulator; returns (exit code, stdout) or the process."""
    command = [os.path.join(build, "tools", "tornikel-cli"), "--port", sim.link, "--quiet", *args]
    if background:
        return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    r = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       timeout=timeout)
    return r.returncode, r.stdout + r.stderr


class Checks:
    """Counts checks and failures; ends the program with a closing line and an exit code."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, what, condition, detail=""):
        if condition:
            self.passed += 1
            print("ok   " + what, flush=True)
        else:
            self.failed += 1
            print("FAIL " + what + ("\n     " + detail.replace("\n", "\n     ") if detail else ""),
                  flush=True)

    def finish(self):
        print("%d passed, %d failed" % (self.passed, self.failed))
        sys.exit(1 if self.failed else 0)


def wait_for(predicate, seconds=15.0):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    return None
