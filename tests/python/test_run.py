"""Runs from Python: the files of orvane-run, the years and maps as data,
the options, the exceptions, Ctrl-C and runs in two threads."""

import json
import os
import pathlib
import signal
import threading

import numpy
import pytest

import orvane
from conftest import outputs_of, read_grid, run_program


def test_a_run_writes_the_bytes_of_orvane_run(example, tmp_path):
    status, output = run_program("run", "-q", "-C", example, "--output", tmp_path / "cli", "demand.in1",
                                 "region.fil")
    assert status == 0, output
    result = orvane.Study(example).run("demand.in1", "region.fil", output=tmp_path / "py")
    assert result.ending == "completed"
    cli, py = outputs_of(tmp_path / "cli"), outputs_of(tmp_path / "py")
    assert sorted(cli) == sorted(py)
    for name in cli:
        assert cli[name] == py[name], name


def test_the_years_are_those_of_landarea_and_run_json(example, tmp_path):
    result = orvane.Study(example).run("demand.in1", "region.fil", output=tmp_path)
    years = result.years
    record = json.loads((tmp_path / "run.json").read_text())
    assert len(years) == sum(len(y["types"]) for y in record["years"])
    rows = [list(map(float, line.split())) for line in (tmp_path / "landarea.txt").read_text().splitlines()
            if line.strip()]
    for _, row in years.iterrows():
        assert row["allocated"] == rows[row["index"]][row["type"]]
        year = record["years"][row["index"] - 1]
        assert year["year"] == row["year"] and year["passes"] == row["passes"]
        assert year["types"][row["type"]]["demand"] == row["demand"]
    assert result.record["ending"]["status"] == "completed"
    assert orvane.open_run(tmp_path).years.equals(years)


def test_land_use_of_a_year_is_its_map_cell_for_cell(example, tmp_path):
    result = orvane.Study(example).run("demand.in1", "region.fil", output=tmp_path)
    start = result.map_years[0]
    assert result.map_years == list(range(start, start + 16))
    for index in (0, 1, 5, 15):
        year = start + index
        folder = example if index == 0 else tmp_path
        expected = numpy.array(read_grid(folder / f"cov_all.{index}"), dtype="int32")
        land = result.land_use(year)
        assert land.dtype == numpy.int32 and land.shape == (80, 100)
        assert numpy.array_equal(land, expected), year
        assert numpy.array_equal(result.age(year), numpy.array(read_grid(tmp_path / f"age.{index}")))
    with pytest.raises(orvane.InputError, match=str(start + 16)):
        result.land_use(start + 16)


def test_to_xarray_holds_every_year_on_the_cells_centres(example, tmp_path):
    result = orvane.Study(example).run("demand.in1", "region.fil", output=tmp_path)
    ds = result.to_xarray()
    assert list(ds["year"].values) == result.map_years
    assert ds["land_use"].shape == (16, 80, 100)
    assert numpy.array_equal(ds["land_use"].sel(year=result.map_years[3]).values, result.land_use(result.map_years[3]))
    assert numpy.array_equal(ds["age"].isel(year=7).values, result.age(result.map_years[7]))
    # main.1: lower-left corner 512000, 4205000; 100 m cells.
    assert ds["x"].values[0] == pytest.approx(512050.0) and ds["y"].values[-1] == pytest.approx(4205050.0)
    assert ds["y"].values[0] == pytest.approx(4205000.0 + 80 * 100 - 50)


def test_the_check_is_the_table_of_orvane_run(example):
    check = orvane.Study(example).check("demand.in1", "region.fil")
    status, output = run_program("run", "-C", example, "--check", "--json", "demand.in1", "region.fil",
                                 stdout_only=True)
    assert status == 0
    printed = json.loads(output)
    assert check.attrs["feasible"] is True and printed["feasible"] is True
    expected = [(y["year"], d["demand_type"], d["demand"], d["smallest"], d["largest"])
                for y in printed["years"] for d in y["demand_types"]]
    got = list(check[["year", "demand_type", "demand", "smallest", "largest"]].itertuples(index=False, name=None))
    assert got == expected


@pytest.mark.parametrize("threads", [1, 2, 3])
def test_threads_give_the_same_bytes(example, tmp_path, threads):
    one = orvane.Study(example).run("demand.in1", "region.fil", output=tmp_path / "one", threads=1)
    many = orvane.Study(example).run("demand.in1", "region.fil", output=tmp_path / "many", threads=threads)
    a, b = outputs_of(one.output_folder), outputs_of(many.output_folder)
    a.pop("run.json"), b.pop("run.json")
    assert a == b


def test_set_replaces_items_for_the_run_alone(example, tmp_path):
    main = (example / "main.1").read_bytes()
    base = orvane.Study(example).run("demand.in1", "region.fil", output=tmp_path / "base")
    changed = orvane.Study(example).run("demand.in1", "region.fil", output=tmp_path / "set",
                                        set={"elasticity.3": 0.8, "year.end": 2015})
    assert (example / "main.1").read_bytes() == main
    assert changed.parameters["elasticity.3"] == pytest.approx(0.8)
    assert changed.parameters["year.end"] == 2015 and base.parameters["year.end"] != 2015
    assert changed.record["inputs"]["overrides"] == {"elasticity.3": "0.8", "year.end": "2015"}
    assert changed.map_years[-1] == 2015
    assert not numpy.array_equal(changed.land_use(2015), base.land_use(2015))


@pytest.mark.parametrize(
    "arguments, error, words",
    [
        ({"threads": "2"}, TypeError, "threads"),
        ({"threads": -1}, ValueError, "threads"),
        ({"seed": 2**32}, ValueError, "seed"),
        ({"seed": 1.5}, TypeError, "seed"),
        ({"set": {"no.such.key": 1}}, ValueError, "no.such.key"),
        ({"set": {"elasticity.3": "high"}}, ValueError, "elasticity.3"),
        ({"set": {"elasticity.9": 0.5}}, ValueError, "elasticity.9"),
        ({"set": [("elasticity.3", 0.5)]}, TypeError, "set"),
        ({"mode": "fast"}, ValueError, "mode"),
        ({"errors": "ignore"}, ValueError, "errors"),
        ({"progress": 3}, TypeError, "progress"),
        ({"output": 7}, TypeError, "output"),
    ],
)
def test_misused_arguments_name_the_argument(example, tmp_path, arguments, error, words):
    arguments.setdefault("output", tmp_path)
    with pytest.raises(error, match=words.replace(".", r"\.")):
        orvane.Study(example).run("demand.in1", "region.fil", **arguments)
    assert not (tmp_path / "log.fil").exists()


def test_the_seed_draws_the_ages(example, tmp_path):
    ages = {"history.mode": 1, "max.age": 20}
    study = orvane.Study(example)
    first = study.run("demand.in1", "region.fil", output=tmp_path / "a", set=ages, seed=7)
    again = study.run("demand.in1", "region.fil", output=tmp_path / "b", set=ages, seed=7)
    other = study.run("demand.in1", "region.fil", output=tmp_path / "c", set=ages, seed=8)
    a, b = outputs_of(first.output_folder), outputs_of(again.output_folder)
    a.pop("run.json"), b.pop("run.json")
    assert a == b
    assert (tmp_path / "a" / "age.0").read_bytes() != (tmp_path / "c" / "age.0").read_bytes()
    assert first.record["inputs"]["seed"] == 7


def test_an_input_error_carries_its_file_and_place(study_copy, tmp_path):
    (study_copy / "allow.txt").unlink()
    with pytest.raises(orvane.InputError) as raised:
        orvane.Study(study_copy).run("demand.in1", "region.fil", output=tmp_path / "out")
    error = raised.value
    assert pathlib.Path(error.file).name == "allow.txt"
    assert "allow.txt" in str(error)
    assert error.result.ending == "failed" and error.result.exit_status == 1
    returned = orvane.Study(study_copy).run("demand.in1", "region.fil", output=tmp_path / "again", errors="return")
    assert returned.ending == "failed" and pathlib.Path(returned._core.file).name == "allow.txt"


def test_a_faulty_cell_is_named_with_its_row_and_column(study_copy, tmp_path):
    path = study_copy / "sc1gr0.fil"
    words = path.read_text().split("\n")
    header = 6 if words[0].lower().startswith("ncols") else 0
    values = " ".join(words[header:]).split()
    columns = 100
    # The cell of row 2, column 4 (counted from 0, as the message counts
    # them): not a number.
    index = 2 * columns + 4
    values[index] = "x7"
    path.write_text("\n".join(words[:header] + [" ".join(values)]) + "\n")
    with pytest.raises(orvane.InputError) as raised:
        orvane.Study(study_copy).run("demand.in1", "region.fil", output=tmp_path / "out")
    error = raised.value
    assert pathlib.Path(error.file).name == "sc1gr0.fil"
    assert (error.row, error.column) == (2, 4), str(error)
    assert "row 2, column 4" in str(error)


def test_a_year_without_solution_raises_no_solution_with_its_diagnosis(study_copy, tmp_path):
    # No type may become another: the demanded changes cannot be met.
    (study_copy / "allow.txt").write_text("".join(
        " ".join("1" if i == j else "0" for j in range(5)) + "\n" for i in range(5)))
    with pytest.raises(orvane.NoSolution) as raised:
        orvane.Study(study_copy).run("demand.in1", "region.fil", output=tmp_path / "out")
    error = raised.value
    assert "no solution" in error.diagnosis and "type 0" in error.diagnosis
    assert error.result.ending == "no_solution" and error.result.exit_status == 2
    assert len(error.result._core.years) == 0


def test_progress_receives_the_events_of_the_run(example, tmp_path):
    events = []
    orvane.Study(example).run("demand.in1", "region.fil", output=tmp_path, progress=events.append)
    kinds = [e["event"] for e in events]
    assert kinds[0] == "loading" and kinds.count("year_accepted") == 15
    accepted = [e for e in events if e["event"] == "year_accepted"]
    record = json.loads((tmp_path / "run.json").read_text())
    assert [e["passes"] for e in accepted] == [y["passes"] for y in record["years"]]
    assert [e["year"] for e in accepted] == [y["year"] for y in record["years"]]


def test_an_exception_of_the_callable_stops_the_run_and_is_raised(example, tmp_path):
    def stop_in_the_third_year(event):
        if event["event"] == "year_started" and event["index"] == 3:
            raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        orvane.Study(example).run("demand.in1", "region.fil", output=tmp_path, progress=stop_in_the_third_year)
    assert orvane.open_run(tmp_path).ending == "stopped"


def complete_maps(folder):
    """Every map of the folder is whole: a header and a cell for every cell."""
    names = [p for p in pathlib.Path(folder).iterdir() if p.name.startswith(("cov_all.", "age."))]
    for path in names:
        assert len(read_grid(path)) == 80, path
    return names


def test_ctrl_c_stops_the_run_and_leaves_complete_files(example, tmp_path):
    def interrupt_in_year_four(event):
        if event["event"] == "year_accepted" and event["index"] == 4:
            os.kill(os.getpid(), signal.SIGINT)

    with pytest.raises(KeyboardInterrupt):
        orvane.Study(example).run("demand.in1", "region.fil", output=tmp_path, progress=interrupt_in_year_four)
    result = orvane.open_run(tmp_path)
    assert result.ending == "stopped"
    assert len(result._core.years) in (4, 5)
    maps = complete_maps(tmp_path)
    assert {p.name for p in maps} >= {f"cov_all.{i}" for i in range(1, 5)}
    # Nothing half-written is left behind under another name.
    others = [p.name for p in tmp_path.iterdir()
              if p.name not in ("log.fil", "run.json", "landarea.txt", "diagnosis.txt", ".orvane.lock")
              and not p.name.startswith(("cov_all.", "age.", "sc1gr"))]
    assert others == []


def test_the_core_runs_without_the_gil(example, tmp_path):
    # A run in another thread; this thread computes meanwhile. If the run
    # held the GIL, the sum could only end after the run.
    study = orvane.Study(example)
    started, done = threading.Event(), threading.Event()
    results = {}

    def run():
        started.set()
        results["run"] = study.run("demand.in1", "region.fil", output=tmp_path / "thread",
                                   set={"max.average.deviation": 0.05, "max.individual.deviation": 0.2})
        done.set()

    thread = threading.Thread(target=run)
    thread.start()
    started.wait()
    log = tmp_path / "thread" / "log.fil"
    while not log.exists() and not done.is_set():
        done.wait(0.001)
    sum(range(200_000))
    ran_meanwhile = not done.is_set()
    thread.join()
    assert results["run"].ending == "completed"
    assert ran_meanwhile


def test_two_runs_in_two_threads_give_the_bytes_of_two_runs_apart(example, tmp_path):
    study = orvane.Study(example)
    results = {}

    def run(name, elasticity):
        results[name] = study.run("demand.in1", "region.fil", output=tmp_path / name,
                                  set={"elasticity.3": elasticity}, threads=1)

    threads = [threading.Thread(target=run, args=(n, e)) for n, e in (("a", 0.5), ("b", 0.9))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    alone = study.run("demand.in1", "region.fil", output=tmp_path / "alone", set={"elasticity.3": 0.9}, threads=1)
    b, solo = outputs_of(results["b"].output_folder), outputs_of(alone.output_folder)
    b.pop("run.json"), solo.pop("run.json")
    assert b == solo
    assert results["a"].ending == results["b"].ending == "completed"


def test_without_pandas_and_xarray_tables_are_lists_and_xarray_says_what_to_install(example, tmp_path, monkeypatch):
    import sys

    result = orvane.Study(example).run("demand.in1", "region.fil", output=tmp_path)
    frame = result.years
    monkeypatch.setitem(sys.modules, "pandas", None)
    monkeypatch.setitem(sys.modules, "xarray", None)
    rows = result.years
    assert isinstance(rows, list) and len(rows) == len(frame)
    assert rows[7] == {key: (value.item() if hasattr(value, "item") else value)
                       for key, value in frame.iloc[7].to_dict().items()}
    with pytest.raises(ImportError, match="python3-xarray"):
        result.to_xarray()


def test_geotiff_outputs_from_python_hold_the_maps(example, tmp_path):
    # The GDAL module is loaded into the interpreter by the extension.
    result = orvane.Study(example).run("demand.in1", "region.fil", output=tmp_path, geotiff=True,
                                       crs="EPSG:32631")
    tif, frame = orvane.read_map(tmp_path / "cov_all.3.tif")
    assert numpy.array_equal(tif, result.land_use(result.map_years[3]))
    assert "32631" in frame["crs"] or "UTM zone 31N" in frame["crs"]
    assert result.to_xarray()["land_use"].attrs["grid_mapping"] == "spatial_ref"


def test_the_last_maps_are_handed_over_without_a_copy(example, tmp_path):
    result = orvane.Study(example).run("demand.in1", "region.fil", output=tmp_path)
    last = result.map_years[-1]
    land, again = result.land_use(last), result.land_use(last)
    # The run's own cells: the same memory each time, read-only, and the
    # cells of the map the run wrote.
    assert numpy.shares_memory(land, again)
    assert not land.flags.writeable
    assert numpy.array_equal(land, numpy.array(read_grid(tmp_path / "cov_all.15")))
    assert numpy.array_equal(result.age(last), numpy.array(read_grid(tmp_path / "age.15")))
    # Earlier years come from the files, arrays of their own.
    earlier = result.land_use(last - 1)
    assert earlier.flags.writeable and not numpy.shares_memory(earlier, land)
    # The maps outlive the result that handed them over.
    del result
    assert numpy.array_equal(land, numpy.array(read_grid(tmp_path / "cov_all.15")))
    assert orvane.open_run(tmp_path).land_use(last).flags.writeable
