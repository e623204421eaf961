"""The Python example runs its three scenarios and draws their picture."""

import json
import runpy

from conftest import SOURCE


def test_the_scenarios_example_runs_and_draws(tmp_path):
    # The example's functions, loaded from its file as a script would be,
    # without running its main block.
    script = runpy.run_path(str(SOURCE / "examples" / "python" / "scenarios.py"), run_name="scenarios")
    picture = script["main"](tmp_path)
    assert picture.read_bytes().startswith(b"\x89PNG\r\n\x1a\n")
    runs = sorted(p for p in tmp_path.iterdir() if (p / "run.json").exists())
    assert len(runs) == 3
    demand = {}
    for run in runs:
        record = json.loads((run / "run.json").read_text())
        assert record["ending"]["status"] == "completed"
        demand[run.name] = [y["types"][3]["demand"] for y in record["years"]]
    # Type 3 grows twice as fast in one scenario and not at all in another.
    base, fast, constant = demand["as-demanded"], demand["type-3-twice-as-fast"], demand["type-3-constant"]
    start = 1441.0
    for b, f, c in zip(base, fast, constant):
        assert abs((f - start) - 2 * (b - start)) < 0.11 and abs(c - start) < 0.11
