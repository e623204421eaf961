"""A study given as NumPy arrays runs as the same study from its files."""

import numpy
import pytest

import orvane
from conftest import outputs_of


def maps_of(example):
    """The example's land-use map, region map and drivers as arrays, read
    with NumPy from the text grids."""
    def grid(name, dtype):
        return numpy.loadtxt(example / name, skiprows=6, dtype=dtype).reshape(80, 100)

    drivers = {n: grid(f"sc1gr{n}.fil", "float64") for n in range(5)}
    return grid("cov_all.0", "int64"), grid("region.fil", "int32"), drivers


def test_a_study_as_arrays_writes_the_maps_of_its_files(example, tmp_path):
    land_use, region, drivers = maps_of(example)
    from_files = orvane.Study(example).run("demand.in1", "region.fil", output=tmp_path / "files")
    study = orvane.Study.from_arrays(example, land_use=land_use, region=region, drivers=drivers)
    assert study.grids == ["cov_all.0", "region.fil"] + [f"sc1gr{n}.fil" for n in range(5)]
    from_arrays = study.run("demand.in1", "region.fil", output=tmp_path / "arrays")
    assert from_arrays.record["inputs"]["grids"]
    files, arrays = outputs_of(tmp_path / "files"), outputs_of(tmp_path / "arrays")
    assert sorted(files) == sorted(arrays)
    for name in files:
        if name.startswith(("cov_all.", "age.")) or name in ("landarea.txt", "log.fil"):
            assert files[name] == arrays[name], name
    for year in from_files.map_years:
        assert numpy.array_equal(from_files.land_use(year), from_arrays.land_use(year))


def test_with_grid_replaces_one_driver(example, study_copy, tmp_path):
    _, _, drivers = maps_of(example)
    # The study folder loses its driver: only the array can give it.
    (study_copy / "sc1gr3.fil").unlink()
    study = orvane.Study(study_copy).with_grid("sc1gr3", drivers[3].astype("float32"))
    result = study.run("demand.in1", "region.fil", output=tmp_path / "one")
    alone = orvane.Study(example).run("demand.in1", "region.fil", output=tmp_path / "files")
    assert numpy.array_equal(result.land_use(result.map_years[-1]), alone.land_use(alone.map_years[-1]))
    with pytest.raises(orvane.InputError, match="sc1gr3"):
        orvane.Study(study_copy).run("demand.in1", "region.fil", output=tmp_path / "none")


@pytest.mark.parametrize(
    "change, error, words",
    [
        (lambda m: m[:79], orvane.InputError, "cov_all.0"),
        (lambda m: m.astype("float64") + 0.5, orvane.InputError, "cov_all.0"),
        (lambda m: m.astype(bool), TypeError, "cov_all.0"),
        (lambda m: m.astype("int64") + 2**40, ValueError, "cov_all.0"),
        (lambda m: m[0], ValueError, "two dimensions"),
    ],
)
def test_a_faulty_array_is_named(example, tmp_path, change, error, words):
    land_use, _, _ = maps_of(example)
    with pytest.raises(error, match=words):
        study = orvane.Study(example).with_grid("cov_all.0", change(land_use))
        study.run("demand.in1", "region.fil", output=tmp_path)


def test_a_faulty_cell_of_an_array_names_its_row_and_column(example, tmp_path):
    _, _, drivers = maps_of(example)
    driver = drivers[2].copy()
    driver[5, 7] = numpy.nan
    with pytest.raises(orvane.InputError) as raised:
        orvane.Study(example).with_grid("sc1gr2.fil", driver, no_data=None).run("demand.in1", "region.fil",
                                                                                 output=tmp_path)
    assert "sc1gr2" in str(raised.value)
    assert (raised.value.row, raised.value.column) == (5, 7)


def test_a_name_the_run_does_not_read_is_an_error(example, tmp_path):
    land_use, _, _ = maps_of(example)
    with pytest.raises(orvane.InputError, match="cov_al.0"):
        orvane.Study(example).with_grid("cov_al.0", land_use).run("demand.in1", "region.fil", output=tmp_path)


def test_fit_refuses_a_study_with_arrays(example):
    land_use, _, _ = maps_of(example)
    with pytest.raises(ValueError, match="arrays"):
        orvane.fit(orvane.Study(example).with_grid("cov_all.0", land_use))
