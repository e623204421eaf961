"""Three demand scenarios of the example study, run from Python, and their
areas per land-use type drawn into one picture.

    PYTHONPATH=build/python python3 examples/python/scenarios.py [OUT]

The scenarios differ in how fast type 3 grows: as the example's demand
says, twice as fast, and not at all; type 0 takes up the difference, so
that every year's demand still sums to the study area. Each run writes
into OUT/<scenario>/ (by default out/scenarios), and the picture is
OUT/scenarios.png.
"""

import pathlib
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt

import orvane

HERE = pathlib.Path(__file__).resolve().parent
STUDY = HERE.parent / "basic"


def demand_with_growth(factor, path):
    """The example's demand with the growth of type 3 scaled by factor,
    written to path."""
    lines = (STUDY / "demand.in1").read_text().split("\n")
    rows = [[float(v) for v in line.split()] for line in lines[1:] if line.strip()]
    start = rows[0][3]
    for row in rows:
        changed = start + factor * (row[3] - start)
        row[0] -= changed - row[3]
        row[3] = changed
    path.write_text(lines[0] + "\n" + "".join(" ".join(f"{v:.1f}" for v in row) + "\n" for row in rows))
    return path


def main(out):
    out.mkdir(parents=True, exist_ok=True)
    study = orvane.Study(STUDY)
    scenarios = {
        "as demanded": STUDY / "demand.in1",
        "type 3 twice as fast": demand_with_growth(2.0, out / "demand-fast.in1"),
        "type 3 constant": demand_with_growth(0.0, out / "demand-constant.in1"),
    }
    figure, axes = plt.subplots(1, 5, figsize=(15, 3.4), sharex=True)
    styles = ["-", "--", ":"]
    for (name, demand), style in zip(scenarios.items(), styles):
        result = study.run(demand, "region.fil", output=out / name.replace(" ", "-"))
        years = result.years
        for t, axis in enumerate(axes):
            rows = years[years["type"] == t]
            axis.plot(rows["year"], rows["allocated"], style, color="black", label=name)
            axis.set_title(rows["name"].iloc[0])
        print(f"{name}: {result.ending}, {len(result.map_years) - 1} years in {result.output_folder}")
    axes[0].set_ylabel("allocated area (ha)")
    axes[0].legend(fontsize="small")
    figure.tight_layout()
    picture = out / "scenarios.png"
    figure.savefig(picture, dpi=80)
    print(f"the picture is {picture}")
    return picture


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path("out/scenarios"))
