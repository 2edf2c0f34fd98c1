"""Starting pinpad-sim on a pseudo-terminal and pointing the library at it.

    with PinPadSimulator(scenario='at 1500 key 5\\n') as sim:
        with Session() as pad:
            assert pad.wait_key(10) == ord('5')
    print(sim.screens)          # every screen shown: [(ms, line 1, line 2), ...]

The simulator program is the file named by TORNIKEL_SIM, else pinpad-sim on PATH, else the
one beside the loaded library (sim/pinpad-sim in a build tree, ../bin/pinpad-sim below an
installed lib/). The work directory gets PPTUKO.INI (COM1 mapped to the pseudo-terminal, the
trace in trace.log), and TORNIKEL_INI_DIR names it; call chdir() (the pytest fixture does) so
that no PPTUKO.INI of the current directory gets in the way.
"""

import os
import shutil
import signal
import subprocess
import tempfile

from .library import library_path, load


def simulator_path():
    """The pinpad-sim program to run."""
    named = os.environ.get("TORNIKEL_SIM")
    if named:
        return named
    found = shutil.which("pinpad-sim")
    if found:
        return found
    library = os.path.dirname(os.path.abspath(getattr(load(), "path", library_path())))
    for candidate in (os.path.join(library, "sim", "pinpad-sim"),
                      os.path.join(library, "..", "bin", "pinpad-sim")):
        if os.access(candidate, os.X_OK):
            return os.path.normpath(candidate)
    raise FileNotFoundError("pinpad-sim not found: set TORNIKEL_SIM")


class PinPadSimulator:
    """pinpad-sim as a child process with a scenario (text of scenario statements)."""

    def __init__(self, scenario="", workdir=None, config="1CHIP", ini_extra="", args=(),
                 program=None):
        self.scenario = scenario
        self.config = config
        self.ini_extra = ini_extra
        self.args = list(args)
        self.program = program or simulator_path()
        self._own_dir = workdir is None
        self.workdir = workdir or tempfile.mkdtemp(prefix="tornikel-sim-")
        self.process = None
        self.terminal = None
        self.screens = []

    @property
    def trace_path(self):
        return os.path.join(self.workdir, "trace.log")

    @property
    def ini_path(self):
        return os.path.join(self.workdir, "PPTUKO.INI")

    def start(self):
        scenario = os.path.join(self.workdir, "scenario.txt")
        with open(scenario, "w", encoding="latin-1") as f:
            f.write(self.scenario)
        command = [self.program, "--scenario", scenario,
                   "--screen-log", os.path.join(self.workdir, "screens.log"),
                   "--log", os.path.join(self.workdir, "pad.log")] + self.args
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
        self.terminal = self.process.stdout.readline().strip()
        if not self.terminal:
            self.process.wait(5)
            raise RuntimeError("pinpad-sim printed no terminal (exit %s)"
                               % self.process.returncode)
        with open(self.ini_path, "w", encoding="latin-1", newline="\r\n") as f:
            f.write("[PinPad]\nConfig=%s\n[Ports]\nCOM1=%s\n[Debug]\nFileName=%s\n%s"
                    % (self.config, self.terminal, self.trace_path, self.ini_extra))
        os.environ["TORNIKEL_INI_DIR"] = self.workdir
        return self

    def chdir(self):
        """Makes the work directory the current one (its PPTUKO.INI is then .\\PPTUKO.INI)."""
        os.chdir(self.workdir)

    def stop(self):
        """Stops the simulator and reads the screens it showed. Returns its exit status."""
        if self.process is None:
            return None
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(10)
        self.process.stdout.close()
        self.process = None
        self.screens = []
        log = os.path.join(self.workdir, "screens.log")
        if os.path.exists(log):
            with open(log, encoding="latin-1") as f:
                for line in f:
                    ms, _, rest = line.rstrip("\n").lstrip(" ").partition(" ")
                    parts = rest.split("|")
                    if len(parts) >= 3:
                        self.screens.append((int(ms), parts[1], parts[2]))
        return status

    def shown(self, text):
        """True when one of the screens showed `text` on one of its lines."""
        return any(text in line for screen in self.screens for line in screen[1:])

    def pin_block(self, pin, account, working_key, master_key=0):
        """The PIN block the simulated pad sends for `pin` (pinpad-sim --pin-block)."""
        scenario = os.path.join(self.workdir, "scenario.txt")
        out = subprocess.run([self.program, "--scenario", scenario, "--pin-block",
                              "%s:%s:%s:%d" % (pin, account, working_key, master_key)],
                             check=True, capture_output=True, text=True)
        return out.stdout.strip()

    def cleanup(self):
        if self._own_dir:
            shutil.rmtree(self.workdir, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False
