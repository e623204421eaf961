"""What the tests of the Python package share: the example study, the
programs of the build, and a copy of the example to change."""

import os
import pathlib
import re
import shutil
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("ORVANE_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
EXAMPLE = SOURCE / "examples" / "basic"


def program(name):
    """The path of a program of the build, from ORVANE_<NAME>."""
    variable = "ORVANE_" + name.upper().replace("-", "_").replace("ORVANE_", "")
    path = os.environ.get(variable)
    if not path:
        pytest.skip(f"{variable} names no program")
    return path


def run_program(name, *arguments, cwd=None, stdout_only=False):
    """Runs a program of the build; its exit status and its output (stdout
    and stderr, or stdout alone)."""
    completed = subprocess.run([program(name), *map(str, arguments)], cwd=cwd, capture_output=True, text=True)
    return completed.returncode, completed.stdout if stdout_only else completed.stdout + completed.stderr


@pytest.fixture
def example():
    return EXAMPLE


@pytest.fixture
def study_copy(tmp_path):
    """A copy of the example that a test may change."""
    copy = tmp_path / "study"
    shutil.copytree(EXAMPLE, copy)
    return copy


CLOCK = re.compile(rb"\d{1,2}:\d\d:\d\d(\.\d+)?")


def outputs_of(folder):
    """The files of a run's folder by name, the clock times of its log left
    out, and run.json without its timings and folders."""
    import json

    files = {}
    for path in sorted(pathlib.Path(folder).iterdir()):
        if path.name == ".orvane.lock":
            continue  # the lock of the folder, with the number of the process
        data = path.read_bytes()
        if path.name == "log.fil":
            data = CLOCK.sub(b"", data)
        if path.name == "run.json":
            record = json.loads(data)
            record.pop("timings", None)
            for year in record["years"]:
                year.pop("seconds", None)
            for key in ("study_folder", "output_folder", "started"):
                record["inputs"].pop(key, None)
            data = json.dumps(record, sort_keys=True).encode()
        files[path.name] = data
    return files


def read_grid(path):
    """A text grid with its six-line header, parsed here: (rows, columns,
    cells as a list of rows of ints)."""
    words = pathlib.Path(path).read_text().split()
    header = {words[i].lower(): words[i + 1] for i in range(0, 12, 2)}
    rows, columns = int(header["nrows"]), int(header["ncols"])
    values = [int(float(w)) for w in words[12:]]
    assert len(values) == rows * columns
    return [values[r * columns:(r + 1) * columns] for r in range(rows)]
