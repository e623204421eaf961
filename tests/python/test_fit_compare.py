"""orvane.fit and orvane.compare give the figures of orvane-fit and
orvane-compare."""

import json

import numpy
import pytest

import orvane
from conftest import run_program


def test_fit_gives_the_figures_of_orvane_fit(example, tmp_path):
    status, output = run_program("fit", "-q", "-C", example, "--sample", 2000, "--seed", 3, "--output",
                                 tmp_path / "alloc1.reg", "--json", tmp_path / "fit.json")
    assert status == 0, output
    result = orvane.fit(orvane.Study(example), sample=2000, seed=3)
    assert result["json"] == json.loads((tmp_path / "fit.json").read_text())
    assert result["regression"] == (tmp_path / "alloc1.reg").read_text()
    terms = result["locations"]["terms"]
    types = result["locations"]["types"]
    assert len(types) == 5
    for _, type_row in types.iterrows():
        chosen = terms[terms["type"] == type_row["type"]]
        cov = result["locations"]["covariance"][type_row["type"]]
        assert cov.shape == (len(chosen) + 1, len(chosen) + 1)
        # The standard errors are the roots of the covariance's diagonal.
        assert numpy.allclose(numpy.sqrt(numpy.diag(cov))[1:], chosen["standard_error"].to_numpy())
        roc = result["locations"]["roc"][type_row["type"]]
        # The curve is thinned for plots: its area is the AUC within the steps
        # it leaves out.
        area = numpy.trapz(roc["true_positive_rate"], roc["false_positive_rate"])
        assert area == pytest.approx(type_row["auc"], abs=1e-3)
        assert roc["false_positive_rate"].iloc[0] == 0 and roc["true_positive_rate"].iloc[-1] == 1


def test_fit_refuses_a_misused_argument(example):
    with pytest.raises(ValueError, match="select"):
        orvane.fit(orvane.Study(example), select="bic")
    with pytest.raises(TypeError, match="sample"):
        orvane.fit(orvane.Study(example), sample="all")


def test_compare_gives_the_figures_of_orvane_compare(example, tmp_path):
    run = orvane.Study(example).run("demand.in1", "region.fil", output=tmp_path / "run")
    simulated = tmp_path / "run" / "cov_all.5"
    status, output = run_program("compare", "-C", example, "--initial", "cov_all.0", "--resolutions", "1,2,4",
                                 "--json", tmp_path / "compare.json", "observed.5", simulated)
    assert status == 0, output
    result = orvane.compare("observed.5", simulated, initial="cov_all.0", resolutions=[1, 2, 4], folder=example,
                            outcome_map=True)
    assert result["json"] == json.loads((tmp_path / "compare.json").read_text())
    # The confusion matrix counted here over the cells typed in all three maps.
    reference = orvane.read_map(example / "observed.5")[0]
    simulated_map = run.land_use(run.map_years[0] + 5)
    initial = run.land_use(run.map_years[0])
    compared = (reference >= 0) & (simulated_map >= 0) & (initial >= 0)
    counts = numpy.zeros((5, 5), dtype="int64")
    numpy.add.at(counts, (reference[compared], simulated_map[compared]), 1)
    assert result["cells"] == compared.sum()
    assert numpy.array_equal(result["confusion"], counts)
    assert result["outcome_map"].shape == (80, 100)
    assert numpy.array_equal(result["outcome_map"] == -9999, ~compared)
    assert [r["factor"] for r in result["resolutions"]] == [1, 2, 4]


def test_compare_names_a_missing_map(example):
    with pytest.raises(orvane.InputError) as raised:
        orvane.compare("no-such-map", "observed.5", folder=example)
    assert "no-such-map" in str(raised.value)
