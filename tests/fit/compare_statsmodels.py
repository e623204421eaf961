#!/usr/bin/env python3
"""Fits the regressions of an orvane-fit sample with statsmodels' Logit and
compares them with the figures orvane-fit wrote.

usage: compare_statsmodels.py SAMPLE.csv FIT.json

For every converged type of FIT.json, the presence of the type in the cells
of SAMPLE.csv is regressed on a constant and the drivers of its terms, and
statsmodels must converge too. The
coefficients must agree to a relative 1e-6 and the standard errors to a
relative 1e-4. Prints the largest differences; exit status 0 when they
agree, 1 when not, 77 when statsmodels is not installed.
"""
import csv
import json
import sys

try:
    import numpy as np
    import statsmodels.api as sm
except ImportError as missing:
    print(f"statsmodels not available: {missing}")
    sys.exit(77)

COEFFICIENT_TOLERANCE = 1e-6
STD_ERROR_TOLERANCE = 1e-4


def relative(a, b):
    return abs(a - b) / max(abs(b), 1e-300)


def main():
    with open(sys.argv[1], newline="") as f:
        rows = list(csv.DictReader(f))
    with open(sys.argv[2]) as f:
        fit = json.load(f)
    types = np.array([int(r["type"]) for r in rows])
    worst_coefficient = 0.0
    worst_std_error = 0.0
    worst_covariance = 0.0
    compared = 0
    faults = []
    for entry in fit["types"]:
        if not entry["converged"]:
            continue
        k = entry["type"]
        drivers = [t["driver"] for t in entry["terms"]]
        columns = [[float(r[f"d{d}"]) for d in drivers] for r in rows]
        # The maps hold single-precision values and the CSV gives each in the
        # fewest digits that read back to the same float: read as float32,
        # they are exactly the values orvane-fit fitted.
        values = np.array(columns, dtype=np.float32).astype(np.float64).reshape(len(rows), len(drivers))
        x = sm.add_constant(values, has_constant="add")
        y = (types == k).astype(float)
        result = sm.Logit(y, x).fit(method="newton", tol=1e-14, maxiter=200, disp=0)
        if not result.mle_retvals.get("converged", False):
            faults.append(f"type {k}: statsmodels does not converge, yet the fit is given as converged")
        ours = [entry["constant"]] + [t["coefficient"] for t in entry["terms"]]
        ours_se = [entry["constant_std_error"]] + [t["std_error"] for t in entry["terms"]]
        for j, (b, se) in enumerate(zip(ours, ours_se)):
            rc = relative(b, result.params[j])
            rs = relative(se, result.bse[j])
            worst_coefficient = max(worst_coefficient, rc)
            worst_std_error = max(worst_std_error, rs)
            if rc > COEFFICIENT_TOLERANCE:
                faults.append(f"type {k} term {j}: coefficient {b!r}, statsmodels {result.params[j]!r}")
            if rs > STD_ERROR_TOLERANCE:
                faults.append(f"type {k} term {j}: std error {se!r}, statsmodels {result.bse[j]!r}")
        # The covariance of the coefficients, which the ensembles draw from,
        # against statsmodels', each entry on the scale of its two standard
        # errors.
        ours_cov = np.array(entry["covariance"], dtype=float)
        theirs_cov = np.asarray(result.cov_params())
        if ours_cov.shape != theirs_cov.shape:
            faults.append(f"type {k}: covariance of shape {ours_cov.shape}, statsmodels {theirs_cov.shape}")
        else:
            scale = np.sqrt(np.outer(np.diag(theirs_cov), np.diag(theirs_cov)))
            worst = float(np.max(np.abs(ours_cov - theirs_cov) / scale))
            worst_covariance = max(worst_covariance, worst)
            if worst > STD_ERROR_TOLERANCE:
                faults.append(f"type {k}: covariance differs from statsmodels' by {worst:.3g} of its scale")
        compared += 1
    print(f"{compared} types compared over {len(rows)} cells; largest relative difference: "
          f"coefficients {worst_coefficient:.3g}, standard errors {worst_std_error:.3g}, "
          f"covariances {worst_covariance:.3g}")
    for fault in faults:
        print(fault)
    if compared == 0:
        print("no converged type to compare")
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
