"""pytest fixtures: `pinpad_sim` (a started PinPadSimulator) and `tornikel_session` (an open
Session on it). Load with `pytest_plugins = ["tornikel.pytest_plugin"]` in a conftest.py.

The scenario comes from the test's marker, else pinpad-sim's defaults:

    @pytest.mark.pinpad(scenario='at 1500 key 7\\n', config="1CHIP")
    def test_key(tornikel_session):
        assert tornikel_session.wait_key(10) == ord("7")

After the test the simulator is stopped; `pinpad_sim.screens` then holds what it showed.
"""

import pytest

from .session import Session
from .simulator import PinPadSimulator


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "pinpad(scenario='', config='1CHIP', ini_extra='', args=()): the "
        "simulated PIN pad of the tornikel fixtures")


@pytest.fixture
def pinpad_sim(request, tmp_path, monkeypatch):
    marker = request.node.get_closest_marker("pinpad")
    options = dict(marker.kwargs) if marker else {}
    monkeypatch.setenv("TORNIKEL_INI_DIR", str(tmp_path))
    sim = PinPadSimulator(workdir=str(tmp_path), **options)
    sim.start()
    monkeypatch.chdir(tmp_path)
    try:
        yield sim
    finally:
        sim.stop()


@pytest.fixture
def tornikel_session(pinpad_sim):
    with Session() as session:
        yield session
