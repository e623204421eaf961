"""Orvane, a raster land-use change model, from Python.

    import orvane
    study = orvane.Study("examples/basic")
    result = study.run(demand="demand.in1", region="region.fil", output="out/py")
    result.years                 # demand and allocated area per year and type
    result.land_use(2015)        # the land-use map of 2015 as a NumPy array
    result.to_xarray()           # land use and ages over (year, y, x)

A run from Python is the run of ``orvane-run`` with the same options: it
writes the same files, byte for byte, and its result holds the data of its
``run.json``. pandas and xarray are used when they are installed; without
pandas, tables are lists of dicts.
"""

import json as _json
import os as _os

from . import _orvane

__all__ = [
    "Study",
    "RunResult",
    "InputError",
    "NoSolution",
    "open_run",
    "fit",
    "compare",
    "read_map",
    "version",
]

__version__ = _orvane.version()

InputError = _orvane.InputError
InputError.__module__ = "orvane"


class NoSolution(Exception):
    """A year whose passes did not meet its demand.

    ``diagnosis`` says why, type by type, as ``orvane-run`` prints it, and
    ``result`` is the run's result up to the last accepted year."""

    def __init__(self, message, diagnosis, result):
        super().__init__(message)
        self.message = message
        self.diagnosis = diagnosis
        self.result = result


def version():
    """The version of Orvane."""
    return _orvane.version()


def _pandas():
    try:
        import pandas
    except ImportError:
        return None
    return pandas


def _table(rows):
    """rows as a pandas DataFrame, or as the list of dicts without pandas."""
    pandas = _pandas()
    return pandas.DataFrame(rows) if pandas is not None else rows


def _path(value, name, empty=False):
    if value is None:
        if empty:
            return ""
        raise TypeError(f"{name} is needed")
    try:
        return _os.fspath(value)
    except TypeError:
        raise TypeError(f"{name} must be a path, not {type(value).__name__}") from None


def _whole(value, name, low, high=None):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be a whole number, not {type(value).__name__}")
    if value < low or (high is not None and value > high):
        bounds = f"from {low} to {high}" if high is not None else f"at least {low}"
        raise ValueError(f"{name} must be {bounds}, not {value}")
    return value


_MODES = {
    "simulation": {},
    "calculate_probability_maps": {"calculate_probability_maps": True},
    "prepare_probability_maps": {"prepare_probability_maps": True},
    "meta_model": {"meta_model": True},
}


def _settings(study, set):
    """The overrides of set as (key, text) pairs, each checked."""
    if set is None:
        return []
    if not hasattr(set, "items"):
        raise TypeError(f"set must be a mapping of main.1 keys to values, not {type(set).__name__}")
    pairs = []
    for key, value in set.items():
        if not isinstance(key, str):
            raise TypeError(f"set: a key must be a string, not {type(key).__name__}")
        if isinstance(value, bool) or not isinstance(value, (int, float, str)):
            raise TypeError(f"set: the value of {key} must be a number, not {type(value).__name__}")
        text = repr(value) if isinstance(value, float) else str(value)
        problem = _orvane.setting_problem(key, text)
        if problem:
            raise ValueError(f"set: {problem}")
        pairs.append((key, text))
    problem = study._core.settings_problem(pairs)
    if problem:
        raise ValueError(f"set: {problem}")
    return pairs


def _run_options(study, demand, region, output, regression, set, seed, threads, mode, file_check, large_grids,
                 geotiff, crs):
    if mode not in _MODES:
        raise ValueError(f"mode must be one of {', '.join(_MODES)}, not {mode!r}")
    options = {
        "demand": _path(demand, "demand"),
        "region": _path(region, "region"),
        "output": _path(output, "output", empty=True),
        "regression": _path(regression, "regression", empty=True),
        "set": _settings(study, set),
        "seed": None if seed is None else _whole(seed, "seed", 0, 4294967295),
        "threads": _whole(threads, "threads", 0, 256),
        "file_check": bool(file_check),
        "large_grids": bool(large_grids),
        "geotiff": bool(geotiff),
        "crs": "" if crs is None else str(crs),
        "keep_last_maps": True,
    }
    options.update(_MODES[mode])
    return options


class _Progress:
    """A tqdm bar per year, its passes and deviations as the bar's text."""

    def __init__(self):
        from tqdm.auto import tqdm

        self._tqdm = tqdm
        self._bar = None

    def __call__(self, event):
        kind = event["event"]
        if kind == "year_started":
            self.close()
            self._bar = self._tqdm(total=None, desc=f"year {event['year']} ({event['index']}/{event['years']})",
                                   unit=" passes", leave=False)
        elif kind == "passes" and self._bar is not None:
            self._bar.update(event["passes"] - self._bar.n)
            self._bar.set_postfix(average=f"{event['average_deviation']:.3f}",
                                  largest=f"{event['largest_deviation']:.3f}", refresh=False)
        elif kind == "year_accepted":
            self.close()

    def close(self):
        if self._bar is not None:
            self._bar.close()
            self._bar = None


def _callback(progress):
    if progress is None or progress is False:
        return None, None
    if progress is True:
        try:
            bar = _Progress()
        except ImportError:
            return None, None  # no tqdm: no bar
        return bar, bar
    if callable(progress):
        return progress, None
    raise TypeError(f"progress must be True, False or a callable, not {type(progress).__name__}")


def _grid_name(name):
    if not isinstance(name, str) or not name:
        raise TypeError(f"the name of a map must be a non-empty string, not {name!r}")
    # "sc1gr3" stands for the driving factor sc1gr3.fil.
    if name.startswith("sc1gr") and name[5:].isdigit():
        return name + ".fil"
    return name


def _grid_array(name, array):
    """array as the C-contiguous int32, float32 or float64 array the core
    reads, without a copy when it already is one."""
    import numpy

    array = numpy.asarray(array)
    if array.ndim != 2:
        raise ValueError(f"the map {name} must have two dimensions (rows, columns), not {array.ndim}")
    if array.dtype.kind == "b":
        raise TypeError(f"the map {name} holds booleans, not numbers")
    if array.dtype not in (numpy.int32, numpy.float32, numpy.float64):
        if array.dtype.kind in "iu":
            if array.size and (array.min() < -2**31 or array.max() >= 2**31):
                raise ValueError(f"the map {name} holds integers beyond the range of int32")
            array = array.astype(numpy.int32)
        elif array.dtype.kind == "f":
            array = array.astype(numpy.float64)
        else:
            raise TypeError(f"the map {name} must hold numbers, not {array.dtype}")
    return numpy.ascontiguousarray(array)


class Study:
    """A study: a folder with main.1 and the files it names, and maps given
    as arrays in place of some of those files.

    Opening it checks only that the folder is there; a run reads and checks
    the rest."""

    def __init__(self, folder):
        self._core = _orvane.Study(_path(folder, "folder"))
        self._grids = {}

    @classmethod
    def from_arrays(cls, folder, *, land_use=None, region=None, drivers=None, no_data=-9999):
        """A study whose main.1 and other files are in folder, with the
        land-use map of the start (cov_all.0), the region map (region.fil)
        and driving factors ({N: array} for sc1grN.fil) given as arrays of
        (rows, columns), the northern row first. They are taken as the
        files would be: the same checks and messages, the study's grid.
        Cells equal to no_data (NaN for float arrays with no_data=nan) are
        without data."""
        study = cls(folder)
        if land_use is not None:
            study = study.with_grid("cov_all.0", land_use, no_data=no_data)
        if region is not None:
            study = study.with_grid("region.fil", region, no_data=no_data)
        for number, array in (drivers or {}).items():
            study = study.with_grid(f"sc1gr{_whole(number, 'drivers', 0)}.fil", array, no_data=no_data)
        return study

    def with_grid(self, name, array, *, no_data=-9999):
        """This study with the map of file name given as an array:
        ``study.with_grid("sc1gr3", drivers3)``. name is the file it stands
        for ("cov_all.0", "region.fil", "sc1gr3.fil" or "sc1gr3", a yearly
        "sc1gr2.4", "age.0"); a name the run does not read is an error at
        the run. The array is not copied when it is C-contiguous int32,
        float32 or float64; keep it unchanged while a run goes."""
        name = _grid_name(name)
        study = Study.__new__(Study)
        study._core = self._core
        study._grids = dict(self._grids)
        study._grids[name] = (_grid_array(name, array), None if no_data is None else float(no_data))
        return study

    @property
    def grids(self):
        """The names of the maps given as arrays."""
        return sorted(self._grids)

    def _options(self, options):
        options["grids"] = [(name, array, no_data) for name, (array, no_data) in self._grids.items()]
        return options

    @property
    def folder(self):
        """The study folder."""
        return self._core.folder

    def __repr__(self):
        return f"orvane.Study({self.folder!r})"

    def check(self, demand, region, *, regression=None, set=None, threads=0, file_check=False, large_grids=False,
              crs=None):
        """Reads and checks every input of a run, and gives the smallest and
        largest area each year can give each demand type against its demand,
        as ``orvane-run --check`` prints them: a DataFrame (a list of dicts
        without pandas) with the columns year, index, demand_type, types,
        names, demand, smallest, largest, tolerance and status. Its ``attrs``
        hold ``feasible``, ``messages``, ``table`` and ``json``. Writes no
        file. Raises InputError on an input a run could not use."""
        options = _run_options(self, demand, region, None, regression, set, None, threads, "simulation",
                               file_check, large_grids, False, crs)
        check = self._core.check(self._options(options))
        table = _table(check["rows"])
        extra = {key: check[key] for key in ("feasible", "cell_area", "messages", "table", "json")}
        if hasattr(table, "attrs"):
            table.attrs.update(extra)
        return table

    def run(self, demand, region, *, output=None, regression=None, set=None, seed=None, threads=0, progress=False,
            mode="simulation", file_check=False, large_grids=False, geotiff=False, crs=None, errors="raise"):
        """Runs the study, as ``orvane-run`` does with the same options, and
        gives its RunResult.

        demand, region: the demand file and the region map, relative to the
        study folder unless absolute.
        output: the folder every output goes to (made when missing); by
        default the study folder.
        set: items of main.1 replaced for this run, by key:
        ``{"elasticity.3": 0.8, "year.end": 2020}``.
        seed: the seed of the run's random generator (0 to 4294967295).
        threads: the threads of the run; 0 for all cores. The results are
        the same for any number.
        progress: True for a tqdm bar per year (when tqdm is installed), or a
        callable that receives each event of the run as a dict.
        mode: "simulation", "calculate_probability_maps",
        "prepare_probability_maps" or "meta_model".
        errors: "raise" (InputError for a failed run, NoSolution for a year
        without solution) or "return" (the result, whatever its ending).

        The core runs without the GIL, so runs in two Python threads use two
        cores. Ctrl-C stops the run at its next checkpoint and raises
        KeyboardInterrupt; every file it wrote is whole."""
        if errors not in ("raise", "return"):
            raise ValueError(f"errors must be 'raise' or 'return', not {errors!r}")
        options = _run_options(self, demand, region, output, regression, set, seed, threads, mode, file_check,
                               large_grids, geotiff, crs)
        callback, bar = _callback(progress)
        try:
            core = self._core.run(self._options(options), callback)
        finally:
            if bar is not None:
                bar.close()
        result = RunResult(core)
        if errors == "raise":
            result._raise()
        return result


class RunResult:
    """What a run did: its ending, every accepted year and its maps.

    ``ending`` is "completed", "no_solution", "failed" or "stopped"."""

    def __init__(self, core):
        self._core = core

    def __repr__(self):
        return f"<orvane.RunResult {self.ending}, {len(self._core.years)} years, in {self.output_folder!r}>"

    def _raise(self):
        core = self._core
        if core.ending == "failed":
            error = InputError(core.message)
            error.file = core.file or None
            error.line, error.row, error.column = core.line, core.row, core.column
            error.result = self
            raise error
        if core.ending == "no_solution":
            raise NoSolution(core.message, core.diagnosis, self)

    ending = property(lambda self: self._core.ending, doc="completed, no_solution, failed or stopped")
    message = property(lambda self: self._core.message, doc="why the run failed or had no solution")
    diagnosis = property(lambda self: self._core.diagnosis, doc="why a year had no solution, type by type")
    warnings = property(lambda self: list(self._core.warnings), doc="the warnings about the inputs")
    output_folder = property(lambda self: self._core.output_folder, doc="where the outputs and run.json are")
    exit_status = property(lambda self: self._core.exit_status, doc="the exit status orvane-run gives this ending")
    parameters = property(lambda self: dict(self._core.parameters), doc="the items of main.1 the run used")

    @property
    def record(self):
        """The run's run.json, as a dict."""
        with open(_os.path.join(self.output_folder, "run.json"), encoding="utf-8") as file:
            return _json.load(file)

    @property
    def years(self):
        """A row per accepted year and land-use type: year, index, type, name,
        demand, allocated, passes, average_deviation, largest_deviation (a
        DataFrame; a list of dicts without pandas)."""
        rows = []
        for year in self._core.years:
            for t in year["types"]:
                rows.append({
                    "year": year["year"], "index": year["index"], "type": t["type"], "name": t["name"],
                    "demand": t["demand"], "allocated": t["allocated"], "passes": year["passes"],
                    "average_deviation": year["average_deviation"],
                    "largest_deviation": year["largest_deviation"],
                })
        return _table(rows)

    @property
    def map_years(self):
        """The calendar years the run has maps for, the start year first."""
        return list(_orvane.map_years(self._core))

    def _last(self, year, name):
        last = _orvane.last_maps(self._core)
        return last[name] if last is not None and last["year"] == year else None

    def land_use(self, year):
        """The land-use map of a calendar year (cov_all.N) as an int32 array
        of (rows, columns), the northern row first. The map of the run's last
        year is the run's own, handed over without a copy and read-only;
        the others are read from the run's files."""
        year = _whole(year, "year", -10**9)
        last = self._last(year, "land_use")
        return last if last is not None else _orvane.land_use_map(self._core, year)[0]

    def age(self, year):
        """The ages of a calendar year (age.N) as an int32 array, the last
        year's as land_use gives it."""
        year = _whole(year, "year", -10**9)
        last = self._last(year, "age")
        return last if last is not None else _orvane.age_map(self._core, year)[0]

    def to_xarray(self):
        """The land use and the ages of every year of the run as an
        xarray.Dataset over (year, y, x), x and y the centres of the cells,
        with the reference system (``spatial_ref``) when the study has one."""
        try:
            import numpy
            import xarray
        except ImportError:
            raise ImportError("to_xarray needs xarray and NumPy: apt install python3-xarray") from None
        years = self.map_years
        # Each year's map is read into its place of one array, so that no
        # more than one map is held twice.
        land = age = None
        frames = []
        for i, year in enumerate(years):
            cells, frame = _orvane.land_use_map(self._core, year)
            if land is None:
                land = numpy.empty((len(years),) + cells.shape, dtype=cells.dtype)
                age = numpy.empty_like(land)
            land[i] = cells
            del cells
            age[i] = _orvane.age_map(self._core, year)[0]
            frames.append(frame)
        f = frames[0]
        x = f["west"] + (numpy.arange(f["columns"]) + 0.5) * f["cell_size"]
        y = f["south"] + (f["rows"] - numpy.arange(f["rows"]) - 0.5) * f["cell_size"]
        coords = {"year": list(years), "y": y, "x": x}
        variables = {"land_use": (("year", "y", "x"), land), "age": (("year", "y", "x"), age)}
        dataset = xarray.Dataset(variables, coords=coords)
        if f["no_data"] is not None:
            dataset["land_use"].attrs["no_data"] = f["no_data"]
        # The study's maps may lack the reference system that the run's
        # outputs carry (a run given --crs).
        crs = next((fr["crs"] for fr in frames if fr["crs"]), "")
        if crs:
            dataset.coords["spatial_ref"] = xarray.DataArray(0, attrs={"crs_wkt": crs, "spatial_ref": crs})
            for name in ("land_use", "age"):
                dataset[name].attrs["grid_mapping"] = "spatial_ref"
        dataset.attrs["output_folder"] = self.output_folder
        return dataset


def open_run(folder):
    """The result of the run whose outputs are in folder, read from its
    run.json."""
    return RunResult(_orvane.open_run(_path(folder, "folder")))


def read_map(path, dtype="int32"):
    """A map file with its own grid header, or a GeoTIFF, as a NumPy array
    (dtype "int32" or "float32") and its frame (rows, columns, cell_size,
    west, south, crs, no_data)."""
    if dtype == "int32":
        return _orvane.read_integer_map(_path(path, "path"))
    if dtype == "float32":
        return _orvane.read_float_map(_path(path, "path"))
    raise ValueError(f"dtype must be 'int32' or 'float32', not {dtype!r}")


def _figures(figures):
    """The figures of one set of regressions: a table per type, a table of
    the terms, and the covariance matrix and ROC curve of each type."""
    import_numpy = None
    try:
        import numpy as import_numpy
    except ImportError:
        pass
    types, terms, covariance, roc = [], [], {}, {}
    for t in figures["types"]:
        row = {key: t[key] for key in ("type", "name", "fittable", "converged", "problem", "warning", "constant",
                                       "constant_standard_error", "sample_cells", "presences_in_sample",
                                       "presences_changeable", "auc", "pseudo_r2", "aic", "iterations", "kept",
                                       "too_many_terms")}
        types.append(row)
        for term in t["terms"]:
            terms.append({"type": t["type"], **term})
        n = len(t["terms"]) + 1
        if t["covariance"] and import_numpy is not None:
            covariance[t["type"]] = import_numpy.array(t["covariance"]).reshape(n, n)
        else:
            covariance[t["type"]] = t["covariance"]
        roc[t["type"]] = _table([{"false_positive_rate": a, "true_positive_rate": b}
                                 for a, b in zip(t["roc_false_positive_rate"], t["roc_true_positive_rate"])])
    result = {key: figures[key] for key in figures if key != "types"}
    result.update({"types": _table(types), "terms": _table(terms), "covariance": covariance, "roc": roc})
    return result


_SELECT = ("aic", "lr", "all")


def fit(study, *, land_use="cov_all.0", region="region.fil", sample=0, seed=1, min_distance=0.0, balanced=False,
        select="aic", p_enter=0.05, p_remove=0.10, drivers=None, keep=(), neighbourhood=False, threads=0,
        large_grids=False):
    """Fits the location regressions of a study as ``orvane-fit`` does, and
    writes no file. Gives a dict: "locations" (and "neighbourhood" with
    neighbourhood=True) with a table per type ("types": AUC, pseudo-R²,
    AIC…), the terms ("terms": coefficient, standard error, z, p), the
    covariance matrix of each type's coefficients (constant first) and its
    ROC curve; "regression" the text of alloc1.reg, "report" the report and
    "json" the figures as orvane-fit --json writes them, as a dict."""
    if not isinstance(study, Study):
        study = Study(study)
    if study.grids:
        raise ValueError("fit reads the study's files: it takes no maps given as arrays (" + ", ".join(study.grids)
                         + ")")
    if select not in _SELECT:
        raise ValueError(f"select must be one of {', '.join(_SELECT)}, not {select!r}")
    options = {
        "land_use": _path(land_use, "land_use"), "region": _path(region, "region"),
        "sample": _whole(sample, "sample", 0), "seed": _whole(seed, "seed", 0), "min_distance": float(min_distance),
        "balanced": bool(balanced), "select": select, "p_enter": float(p_enter), "p_remove": float(p_remove),
        "drivers": None if drivers is None else [_whole(d, "drivers", 0) for d in drivers],
        "keep": [_whole(k, "keep", 0) for k in keep], "neighbourhood": bool(neighbourhood),
        "threads": _whole(threads, "threads", 0, 256), "large_grids": bool(large_grids),
    }
    core = _orvane.fit(study._core, options)
    result = {
        "locations": _figures(core["locations"]),
        "neighbourhood": None if core["neighbourhood"] is None else _figures(core["neighbourhood"]),
        "regression": core["regression"],
        "neighbourhood_regression": core["neighbourhood_regression"],
        "report": core["report"],
        "json": _json.loads(core["json"]),
    }
    return result


def compare(reference, simulated, *, initial=None, region=None, exclude_fixed=False, types=0, resolutions=(1,),
            folder=None, large_grids=False, outcome_map=False):
    """Compares a simulated map with a reference map as ``orvane-compare``
    does, and writes no file. With initial, the map of the start, the
    three-map figures too (hits, misses, false alarms, figure of merit).
    folder: where relative paths are taken from; when it holds a study's
    main.1, the maps are read and checked on its grid. Gives a dict of the
    figures, with "confusion" as a (types, types) array (rows the reference),
    "per_type" as a table, "json" as orvane-compare --json writes it (a
    dict) and, with outcome_map=True, the outcome of each cell."""
    res = [_whole(r, "resolutions", 1) for r in resolutions]
    options = {
        "folder": _path(folder, "folder", empty=True), "initial": _path(initial, "initial", empty=True),
        "region": _path(region, "region", empty=True), "exclude_fixed": bool(exclude_fixed),
        "types": _whole(types, "types", 0), "resolutions": res, "large_grids": bool(large_grids),
        "outcome_map": bool(outcome_map) and initial is not None,
    }
    core = _orvane.compare(_path(reference, "reference"), _path(simulated, "simulated"), options)
    try:
        import numpy
        core["confusion"] = numpy.array(core["confusion"], dtype="int64").reshape(core["types"], core["types"])
    except ImportError:
        pass
    core["per_type"] = _table(core["per_type"])
    core["json"] = _json.loads(core["json"])
    return core
