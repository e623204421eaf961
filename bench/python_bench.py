"""orvane-python-bench: what a run started from Python costs beside the same
run of orvane-run, and what to_xarray holds beside the maps' own bytes.

    PYTHONPATH=BUILD/python python3 bench/python_bench.py BUILD

BUILD is a Release build (tools/run-benchmark makes build-bench). The study
is the area that orvane-size-bench --write-study writes: 1200 x 1200 cells,
10 types, 20 driving factors, one year. Each run goes three times, taking
turns, and the best time of each counts. Prints a table beside its
references, as the other benchmarks do.
"""

import pathlib
import resource
import subprocess
import sys
import tempfile
import time
import tracemalloc

import orvane


def best_of(runs):
    return min(runs)


def main(build):
    build = pathlib.Path(build)
    with tempfile.TemporaryDirectory(prefix="orvane-python-bench-") as temporary:
        folder = pathlib.Path(temporary)
        study_folder = folder / "study"
        subprocess.run([build / "bench" / "orvane-size-bench", "--write-study", "1200", study_folder], check=True,
                       stderr=subprocess.DEVNULL)
        study = orvane.Study(study_folder)
        # A fresh interpreter per run: its start, the import and the run.
        script = ("import sys, orvane; r = orvane.Study(sys.argv[1]).run('demand.in1', 'region.fil', "
                  "output=sys.argv[2], threads=2, large_grids=True); sys.exit(r.ending != 'completed')")
        command, fresh, python = [], [], []
        for turn in range(3):
            start = time.perf_counter()
            subprocess.run([build / "orvane-run", "-q", "-j", "2", "--large-grids", "-C", study_folder, "--output",
                            folder / f"cli{turn}", "demand.in1", "region.fil"], check=True, stderr=subprocess.DEVNULL)
            command.append(time.perf_counter() - start)
            start = time.perf_counter()
            subprocess.run([sys.executable, "-c", script, study_folder, folder / f"fresh{turn}"], check=True)
            fresh.append(time.perf_counter() - start)
            start = time.perf_counter()
            result = study.run("demand.in1", "region.fil", output=folder / f"py{turn}", threads=2, large_grids=True)
            python.append(time.perf_counter() - start)
            assert result.ending == "completed", result.message
        same = all((folder / "cli0" / name).read_bytes() == (folder / other / name).read_bytes()
                   for name in ("cov_all.1", "age.1", "landarea.txt") for other in ("py0", "fresh0"))
        overhead = best_of(fresh) / best_of(command) - 1.0
        again = best_of(python) / best_of(command) - 1.0

        # Two runs in two Python threads, one thread of the core each, against
        # one such run alone: the core runs without the GIL.
        import threading

        alone, together = [], []
        for turn in range(2):
            start = time.perf_counter()
            study.run("demand.in1", "region.fil", output=folder / f"alone{turn}", threads=1, large_grids=True)
            alone.append(time.perf_counter() - start)
            runs = [threading.Thread(target=study.run, args=("demand.in1", "region.fil"),
                                     kwargs={"output": folder / f"pair{turn}-{k}", "threads": 1, "large_grids": True})
                    for k in range(2)]
            start = time.perf_counter()
            for run in runs:
                run.start()
            for run in runs:
                run.join()
            together.append(time.perf_counter() - start)
        pair = best_of(together) / best_of(alone)
        same = same and all((folder / "pair0-0" / name).read_bytes() == (folder / "pair0-1" / name).read_bytes()
                            == (folder / "cli0" / name).read_bytes() for name in ("cov_all.1", "age.1"))

        years = len(result.map_years)
        cells = 1200 * 1200
        maps_bytes = 2 * years * cells * 4
        import numpy  # noqa: F401  (the modules' own memory is not the Dataset's)
        import xarray  # noqa: F401

        tracemalloc.start()
        dataset = result.to_xarray()
        _, peak = tracemalloc.get_traced_memory()
        tracemalloc.stop()
        held = dataset.nbytes

    print(f"orvane-python-bench: 1200 x 1200 cells, {years - 1} year, 2 threads; best of 3, taking turns")
    print("| figure | time or size | reference | ratio | target |")
    print("|---|---|---|---|---|")
    print(f"| a run from Python in a fresh interpreter (start, import, Study.run) | {best_of(fresh):.2f} s | "
          f"orvane-run: {best_of(command):.2f} s | {overhead * 100:+.1f} % | "
          f"<= +2 %: {'met' if overhead <= 0.02 else 'MISSED'} |")
    print(f"| a further run in the same interpreter (Study.run) | {best_of(python):.2f} s | "
          f"orvane-run: {best_of(command):.2f} s | {again * 100:+.1f} % | |")
    print(f"| two runs in two Python threads, 1 thread each | {best_of(together):.2f} s | one such run alone: "
          f"{best_of(alone):.2f} s | {pair:.2f}x | < 1.5x: {'met' if pair < 1.5 else 'MISSED'} |")
    print(f"| to_xarray, peak of its allocations | {peak / 1e6:.1f} MB | the maps' own bytes "
          f"({years} years of land use and ages): {maps_bytes / 1e6:.1f} MB | {peak / maps_bytes:.2f}x | |")
    print(f"| to_xarray, the Dataset held | {held / 1e6:.1f} MB | the maps' own bytes: {maps_bytes / 1e6:.1f} MB | "
          f"{held / maps_bytes:.2f}x | |")
    print(f"\nsame maps from Python and from orvane-run: {'same' if same else 'DIFFERENT'}")
    print(f"peak resident memory of this process: {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1e3:.0f} MB")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "build-bench"))
