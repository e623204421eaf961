from os import PathLike
from typing import Any, Callable, Literal, Mapping, Sequence, Union

import numpy

_Path = Union[str, PathLike[str]]
_Table = Any  # a pandas.DataFrame, or a list of dicts without pandas

__version__: str

def version() -> str: ...

class InputError(Exception):
    file: str | None
    line: int | None
    row: int | None
    column: int | None
    result: RunResult

class NoSolution(Exception):
    message: str
    diagnosis: str
    result: RunResult

class Study:
    def __init__(self, folder: _Path) -> None: ...
    @property
    def folder(self) -> str: ...
    @classmethod
    def from_arrays(
        cls,
        folder: _Path,
        *,
        land_use: numpy.ndarray | None = ...,
        region: numpy.ndarray | None = ...,
        drivers: Mapping[int, numpy.ndarray] | None = ...,
        no_data: float | None = ...,
    ) -> Study: ...
    def with_grid(self, name: str, array: numpy.ndarray, *, no_data: float | None = ...) -> Study: ...
    @property
    def grids(self) -> list[str]: ...
    def check(
        self,
        demand: _Path,
        region: _Path,
        *,
        regression: _Path | None = ...,
        set: Mapping[str, float | int | str] | None = ...,
        threads: int = ...,
        file_check: bool = ...,
        large_grids: bool = ...,
        crs: str | None = ...,
    ) -> _Table: ...
    def run(
        self,
        demand: _Path,
        region: _Path,
        *,
        output: _Path | None = ...,
        regression: _Path | None = ...,
        set: Mapping[str, float | int | str] | None = ...,
        seed: int | None = ...,
        threads: int = ...,
        progress: bool | Callable[[dict[str, Any]], object] = ...,
        mode: Literal["simulation", "calculate_probability_maps", "prepare_probability_maps", "meta_model"] = ...,
        file_check: bool = ...,
        large_grids: bool = ...,
        geotiff: bool = ...,
        crs: str | None = ...,
        errors: Literal["raise", "return"] = ...,
    ) -> RunResult: ...

class RunResult:
    ending: Literal["completed", "no_solution", "failed", "stopped"]
    message: str
    diagnosis: str
    warnings: list[str]
    output_folder: str
    exit_status: int
    parameters: dict[str, float]
    @property
    def record(self) -> dict[str, Any]: ...
    @property
    def years(self) -> _Table: ...
    @property
    def map_years(self) -> list[int]: ...
    def land_use(self, year: int) -> numpy.ndarray: ...
    def age(self, year: int) -> numpy.ndarray: ...
    def to_xarray(self) -> Any: ...

def open_run(folder: _Path) -> RunResult: ...
def read_map(path: _Path, dtype: Literal["int32", "float32"] = ...) -> tuple[numpy.ndarray, dict[str, Any]]: ...
def fit(
    study: Study | _Path,
    *,
    land_use: _Path = ...,
    region: _Path = ...,
    sample: int = ...,
    seed: int = ...,
    min_distance: float = ...,
    balanced: bool = ...,
    select: Literal["aic", "lr", "all"] = ...,
    p_enter: float = ...,
    p_remove: float = ...,
    drivers: Sequence[int] | None = ...,
    keep: Sequence[int] = ...,
    neighbourhood: bool = ...,
    threads: int = ...,
    large_grids: bool = ...,
) -> dict[str, Any]: ...
def compare(
    reference: _Path,
    simulated: _Path,
    *,
    initial: _Path | None = ...,
    region: _Path | None = ...,
    exclude_fixed: bool = ...,
    types: int = ...,
    resolutions: Sequence[int] = ...,
    folder: _Path | None = ...,
    large_grids: bool = ...,
    outcome_map: bool = ...,
) -> dict[str, Any]: ...
