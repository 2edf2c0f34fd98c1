# The package's tests run against a build tree: TORNIKEL_LIBRARY and TORNIKEL_SIM name the
# library and the simulator (scripts/test.sh sets them); without them the linux preset's build
# below TK_BUILD_ROOT (default build/) is used.
import os
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))

_build = pathlib.Path(os.environ.get("TK_BUILD_ROOT", ROOT / "build")) / "linux"
os.environ.setdefault("TORNIKEL_LIBRARY", str(_build / "libtornikel.so.1"))
os.environ.setdefault("TORNIKEL_SIM", str(_build / "sim" / "pinpad-sim"))

pytest_plugins = ["tornikel.pytest_plugin"]
