"""orvane-distributed-bench: one run shared by the ranks of mpirun, beside the
same run in one process, and what the measured figures say of a continent.

    /usr/bin/python3 bench/distributed_bench.py [BUILD] [--turns T] [--large SIDE]

BUILD is a Release build (tools/run-benchmark makes build-bench) holding
orvane-run and bench/orvane-size-bench; mpirun (Open MPI) must be on PATH.
Figures:

1. Per-pass cost. A study at the limits (1440 x 1070 cells, 10 types, 20
   driving factors, neighbourhood layers, one year, written by
   orvane-size-bench --write-study) run with tight deviation limits
   (--set max.average.deviation=0.01 --set max.individual.deviation=0.05),
   so that its year makes some 1350 passes: the seconds of the year
   (run.json) divided by its passes, for one process on 1 and on 2
   threads, and under mpirun -np 1, 2 and 4 with one thread a rank. The
   configurations take turns, T turns, and the best of each counts. The
   year's seconds include its once-a-year work (the suitability, the
   neighbourhood layers), spread over the passes. On a machine of two
   cores 4 ranks oversubscribe it. Every configuration's land-use maps must
   equal those of the single process byte for byte.
2. The reductions. reduction_seconds / reductions of run.json (rank 0's
   seconds in MPI_Allreduce, its waits for the other ranks included) for 2
   and 4 ranks, the reductions a pass makes, and beside them a bare
   MPI_Allreduce of the pass's message (11 64-bit integers) timed under the
   same mpirun through mpi4py (Debian: python3-mpi4py), when it is there:
   the latency of a reduction between processes of one machine (shared
   memory), without waits.
3. The peak memory of every rank (run.json peak_memory) against the cells
   it holds (orvane-run --check --json under the same mpirun): the bytes
   of a cell and the part of fixed size, by least squares.
4. A model of a study of 2.7 billion cells (Europe at 100 m) on 16, 64 and
   256 nodes, from the measured per-cell pass cost, bytes per cell and
   reductions per pass, and from stated assumptions: cores per node, the
   speed of the pass growing with them as the measured thread speed-up
   suggests, and the latency of an all-reduce across nodes (a few
   microseconds per level of a tree of log2(nodes) levels on a typical
   cluster interconnect). Prints memory per node, compute and all-reduce
   per pass, passes per second, the time of a year of 1000 and of 20000
   passes, and the node count from which the all-reduce outweighs the
   compute of a pass.

With --large SIDE (not passed by tools/run-benchmark): a study of SIDE x
SIDE cells and one year (SIDE = 8000: 15 GB of text grids, written to the
temporary folder and removed at the end) run as one process with
--large-grids --threads 2, then under mpirun -np 4 with --threads 1, one
after the other; the land-use maps must be the same, and the peak memory
of each rank is set beside the single process's (wait4). Takes a quarter
of an hour or more and some 13 GB of memory.

Prints tables beside the references and the load of the machine; exits 1
when a check fails.
"""

import argparse
import datetime
import json
import math
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

ROWS, COLS = 1440, 1070
TIGHT = ["--set", "max.average.deviation=0.01", "--set", "max.individual.deviation=0.05"]
# The configurations of the per-pass figure: name, ranks (0: no mpirun),
# threads of each process.
CONFIGURATIONS = [
    ("1 process, 1 thread", 0, 1),
    ("1 process, 2 threads", 0, 2),
    ("mpirun -np 1, 1 thread", 1, 1),
    ("mpirun -np 2, 1 thread each", 2, 1),
    ("mpirun -np 4, 1 thread each", 4, 1),
]
# The message of a pass's reduction: 10 types' cell counts and the first
# stuck cell.
PASS_VALUES = 11
EUROPE_CELLS = 2.7e9
NODES = (16, 64, 256)
YEAR_PASSES = (1000, 20000)
# The widest kernel the run takes (49 x 49): the halo's rows above and below.
HALO_REACH = 24
# The child runs timed with their peak memory, the failure of a check and
# the load of the machine, as the ensemble benchmark has them.
from ensemble_bench import Failed, load, timed  # noqa: E402


def mpi_environment():
    return dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1")


def launcher(ranks):
    if ranks == 0:
        return []
    return [shutil.which("mpirun"), "--allow-run-as-root", "--oversubscribe", "-np", str(ranks)]


def run(build, study, output, ranks, threads, extra=()):
    """One orvane-run into output: (wall seconds, peak bytes of the process
    waited for, its run.json)."""
    argv = launcher(ranks) + [build / "orvane-run", "-q", "--threads", str(threads), *extra, "-C", study,
                              "--output", output, "demand.in1", "region.fil"]
    status, seconds, peak, errors = timed(argv, env=mpi_environment())
    if status != 0:
        raise Failed(f"{' '.join(map(str, argv))} ended with status {status}: {errors.strip()[-2000:]}")
    record = json.loads((output / "run.json").read_text())
    if record["ending"]["status"] != "completed":
        raise Failed(f"the run into {output} did not complete: {record['ending']}")
    return seconds, peak, record


def same_files(a, b, chunk=64 << 20):
    """Whether two files hold the same bytes, read a piece at a time."""
    if a.stat().st_size != b.stat().st_size:
        return False
    with open(a, "rb") as x, open(b, "rb") as y:
        while True:
            left, right = x.read(chunk), y.read(chunk)
            if left != right:
                return False
            if not left:
                return True


def land_use_maps(folder):
    return sorted(p.name for p in folder.glob("cov_all.*") if p.name != "cov_all.0")


def different_maps(reference, folder):
    """The land-use maps of folder that are not those of reference."""
    names = land_use_maps(reference)
    if not names:
        raise Failed(f"no land-use map in {reference}")
    return [n for n in names if not (folder / n).exists() or not same_files(reference / n, folder / n)]


def ranks_of_study(build, study, ranks, extra=(), large=False):
    """Each rank's first row and rows, from orvane-run --check --json under
    mpirun -np ranks."""
    argv = launcher(ranks) + [build / "orvane-run", "--check", "--json", *extra] + (["--large-grids"] if large else []) \
        + ["-C", study, "demand.in1", "region.fil"]
    result = subprocess.run([str(a) for a in argv], env=mpi_environment(), capture_output=True, text=True)
    if result.returncode != 0:
        raise Failed(f"orvane-run --check under mpirun -np {ranks} ended with status {result.returncode}: "
                     f"{result.stderr.strip()[-2000:]}")
    return json.loads(result.stdout)["ranks"]


# A bare MPI_Allreduce of the pass's message, run under mpirun by this very
# file (--allreduce-probe N): rank 0 prints the mean seconds of one.
def allreduce_probe(count):
    from mpi4py import MPI
    import numpy

    world = MPI.COMM_WORLD
    values = numpy.arange(PASS_VALUES, dtype=numpy.int64)
    out = numpy.empty_like(values)
    for _ in range(count // 10 + 10):
        world.Allreduce(values, out, op=MPI.SUM)
    world.Barrier()
    start = MPI.Wtime()
    for _ in range(count):
        world.Allreduce(values, out, op=MPI.SUM)
    seconds = (MPI.Wtime() - start) / count
    if out[1] != world.Get_size():
        print("allreduce probe: wrong sum", file=sys.stderr)
        return 1
    if world.Get_rank() == 0:
        print(json.dumps({"ranks": world.Get_size(), "seconds": seconds}))
    return 0


def bare_allreduce(ranks, turns):
    """The best of turns mean seconds of a bare Allreduce under mpirun -np
    ranks, or None (and why) when mpi4py is not there."""
    try:
        import mpi4py  # noqa: F401
    except ImportError:
        return None, "no mpi4py (Debian: python3-mpi4py)"
    best = None
    for _ in range(turns):
        argv = launcher(ranks) + [sys.executable, pathlib.Path(__file__).resolve(), "--allreduce-probe", "20000"]
        result = subprocess.run([str(a) for a in argv], env=mpi_environment(), capture_output=True, text=True)
        if result.returncode != 0:
            return None, f"the probe ended with status {result.returncode}: {result.stderr.strip()[-500:]}"
        seconds = json.loads(result.stdout.strip().splitlines()[-1])["seconds"]
        best = seconds if best is None else min(best, seconds)
    return best, ""


def least_squares(points):
    """The slope and intercept of y = a x + b through (x, y) points."""
    n = len(points)
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    if sxx == 0:
        return my / mx, 0.0
    slope = sum((x - mx) * (y - my) for x, y in points) / sxx
    return slope, my - slope * mx


def duration(seconds):
    if seconds < 120:
        return f"{seconds:.1f} s"
    if seconds < 7200:
        return f"{seconds / 60:.1f} min"
    return f"{seconds / 3600:.1f} h"


def per_pass_figures(build, folder, turns):
    """Figures 1 to 3: the turns of every configuration. Returns the best
    turn of each, the rows of each rank and whether every check held."""
    study = folder / "study"
    subprocess.run([build / "bench" / "orvane-size-bench", "--write-study", f"{ROWS}x{COLS}", study, "1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ok = True
    reference = folder / "reference"
    best = {}  # name -> dict of the best turn's figures
    for turn in range(turns):
        for name, ranks, threads in CONFIGURATIONS:
            output = folder / f"out-{ranks}-{threads}"
            if output.exists():
                shutil.rmtree(output)
            wall, peak, record = run(build, study, output, ranks, threads, TIGHT)
            year = record["years"][0]
            figure = {"wall": wall, "peak": peak, "passes": year["passes"], "year_seconds": year["seconds"],
                      "per_pass": year["seconds"] / year["passes"], "timings": record["timings"]}
            if not reference.exists():
                shutil.copytree(output, reference)
            if ranks > 1 and (record["timings"].get("ranks") != ranks
                              or len(record["timings"].get("peak_memory", [])) != ranks):
                raise Failed(f"{name}: run.json does not tell {ranks} ranks and their memory: {record['timings']}")
            different = different_maps(reference, output)
            if different:
                ok = False
                print(f"orvane-distributed-bench: {name}: the land-use maps {different} differ from those of one "
                      f"process", file=sys.stderr)
            if name not in best or figure["per_pass"] < best[name]["per_pass"]:
                best[name] = figure
            print(f"orvane-distributed-bench: turn {turn + 1}, {name}: {year['passes']} passes, "
                  f"{figure['per_pass'] * 1e3:.2f} ms a pass (load {load()})", file=sys.stderr)
    passes = {figure["passes"] for figure in best.values()}
    if len(passes) != 1:
        ok = False
        print(f"orvane-distributed-bench: the configurations made different numbers of passes: {passes}",
              file=sys.stderr)
    blocks = {ranks: ranks_of_study(build, study, ranks, TIGHT) for _, ranks, _ in CONFIGURATIONS if ranks > 1}
    return best, blocks, ok


def large_figures(build, folder, side):
    """The study of side x side cells, one process then 4 ranks."""
    study = folder / f"large{side}"
    free = shutil.disk_usage(folder).free
    needed = side * side * 250  # about 240 bytes of text a cell, and the maps written
    if free < needed:
        raise Failed(f"{free / 1e9:.0f} GB free in {folder}, {needed / 1e9:.0f} GB needed for {side} x {side} cells")
    start = time.perf_counter()
    subprocess.run([build / "bench" / "orvane-size-bench", "--write-study", str(side), study, "1"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    written = time.perf_counter() - start
    inputs = sum(p.stat().st_size for p in study.iterdir())
    print(f"orvane-distributed-bench: {side} x {side}: {inputs / 1e9:.1f} GB of inputs written in "
          f"{written:.0f} s (load {load()})", file=sys.stderr)
    one = folder / "large-one"
    wall_one, peak_one, record_one = run(build, study, one, 0, 2, ["--large-grids"])
    print(f"orvane-distributed-bench: {side} x {side}, one process: {wall_one:.0f} s (load {load()})", file=sys.stderr)
    four = folder / "large-four"
    wall_four, _, record_four = run(build, study, four, 4, 1, ["--large-grids"])
    print(f"orvane-distributed-bench: {side} x {side}, 4 ranks: {wall_four:.0f} s (load {load()})", file=sys.stderr)
    different = different_maps(one, four)
    blocks = ranks_of_study(build, study, 4, large=True)
    shutil.rmtree(study)
    return {"side": side, "inputs": inputs, "one": (wall_one, peak_one, record_one),
            "four": (wall_four, record_four), "different": different, "blocks": blocks}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default="build-bench")
    parser.add_argument("--turns", type=int, default=3, help="turns of each configuration (default 3)")
    parser.add_argument("--large", type=int, metavar="SIDE", help="also run a study of SIDE x SIDE cells (8000)")
    parser.add_argument("--cores-per-node", type=int, default=32, help="cores of a node in the model (default 32)")
    parser.add_argument("--level-latency", type=float, default=3e-6,
                        help="assumed seconds of one level of an all-reduce tree across nodes (default 3e-6)")
    parser.add_argument("--allreduce-probe", type=int, help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.allreduce_probe:
        return allreduce_probe(options.allreduce_probe)
    if not shutil.which("mpirun"):
        raise Failed("no mpirun on PATH (Debian: openmpi-bin)")
    build = pathlib.Path(options.build).resolve()

    started = datetime.datetime.now(datetime.timezone.utc)
    load_before = load()
    with tempfile.TemporaryDirectory(prefix="orvane-distributed-bench-") as temporary:
        folder = pathlib.Path(temporary)
        best, blocks, ok = per_pass_figures(build, folder, options.turns)
        bare = {}
        for ranks in (2, 4):
            bare[ranks] = bare_allreduce(ranks, options.turns)
        large = large_figures(build, folder, options.large) if options.large else None
    load_after = load()

    cores = os.cpu_count()
    one = best[CONFIGURATIONS[0][0]]
    passes = one["passes"]
    cells = ROWS * COLS
    print(f"orvane-distributed-bench: a study of {ROWS} x {COLS} cells ({cells} cells), 10 types, 20 driving "
          f"factors, one year of {passes} passes (deviation limits 0.01 % on average, 0.05 % for any type), on "
          f"{cores} cores{'; 4 ranks oversubscribe them' if cores and cores < 4 else ''}; best of {options.turns}, "
          f"taking turns; {started:%Y-%m-%d %H:%M} UTC, load average {load_before} before, {load_after} after")
    print("| configuration | seconds of the year | passes | per pass | per cell and pass | "
          "x one process, 1 thread | run, wall |")
    print("|---|---|---|---|---|---|---|")
    for name, ranks, threads in CONFIGURATIONS:
        f = best[name]
        print(f"| {name} | {f['year_seconds']:.2f} s | {f['passes']} | {f['per_pass'] * 1e3:.2f} ms | "
              f"{f['per_pass'] / cells * 1e9:.2f} ns | {one['per_pass'] / f['per_pass']:.2f}x | {f['wall']:.1f} s |")
    print(f"land-use maps of every configuration and turn against one process: {'same' if ok else 'DIFFERENT'}")

    print("\n| ranks | reductions | per pass | rank 0's seconds in them | per reduction (waits included) | "
          "bare MPI_Allreduce of 11 integers (mpi4py) | reductions of a pass, share of the pass |")
    print("|---|---|---|---|---|---|---|")
    reductions_per_pass = 2.0
    for ranks in (2, 4):
        name = next(n for n, r, _ in CONFIGURATIONS if r == ranks)
        t = best[name]["timings"]
        per = t["reduction_seconds"] / t["reductions"]
        per_pass = t["reductions"] / best[name]["passes"]
        reductions_per_pass = math.floor(per_pass)
        seconds, why = bare[ranks]
        bare_text = f"{seconds * 1e6:.1f} us" if seconds is not None else f"not measured: {why}"
        share = per * per_pass / best[name]["per_pass"]
        print(f"| {ranks} | {t['reductions']} | {per_pass:.2f} | {t['reduction_seconds']:.2f} s | {per * 1e6:.0f} us "
              f"| {bare_text} | {per * per_pass * 1e3:.2f} ms of {best[name]['per_pass'] * 1e3:.2f} ms, "
              f"{share * 100:.0f} % |")

    # Memory: peak of every rank against the cells it holds.
    points = []
    for ranks, held in blocks.items():
        name = next(n for n, r, _ in CONFIGURATIONS if r == ranks)
        peaks = best[name]["timings"]["peak_memory"]
        for block, peak in zip(held, peaks):
            points.append((block["rows"] * COLS, peak))
    per_cell, fixed = least_squares(points)
    print("\n| ranks | rows held | peak memory of each rank | bytes per cell held |")
    print("|---|---|---|---|")
    for ranks, held in blocks.items():
        name = next(n for n, r, _ in CONFIGURATIONS if r == ranks)
        peaks = best[name]["timings"]["peak_memory"]
        rows = ", ".join(str(b["rows"]) for b in held)
        megabytes = ", ".join("%.0f MB" % (p / 1e6) for p in peaks)
        per = ", ".join("%.0f" % (p / (b["rows"] * COLS)) for b, p in zip(held, peaks))
        print(f"| {ranks} | {rows} | {megabytes} | {per} |")
    print(f"| 1 process, 1 thread | {ROWS} | {one['peak'] / 1e6:.0f} MB (wait4) | {one['peak'] / cells:.0f} |")
    print(f"least squares over the ranks: {per_cell:.0f} bytes a cell held and {fixed / 1e6:.0f} MB of fixed size")

    # The model.
    thread_speedup = one["per_pass"] / best[CONFIGURATIONS[1][0]]["per_pass"]
    cell_pass = one["per_pass"] / cells
    node_cores = options.cores_per_node
    level = options.level_latency
    bare2 = bare[2][0]
    side = math.sqrt(EUROPE_CELLS)
    halo = 2 * HALO_REACH * side * 2 * 4  # land use and region codes above and below, 4 bytes each

    def compute(nodes):
        return EUROPE_CELLS / nodes * cell_pass / node_cores

    def reduce(nodes):
        return reductions_per_pass * level * math.log2(nodes)

    crossover = None
    n = 2
    while n <= 1 << 24:
        if reduce(n) >= compute(n):
            crossover = n
            break
        n *= 2
    print(f"\nModel of a study of {EUROPE_CELLS / 1e9:.1f} billion cells (Europe at 100 m, a square of "
          f"{side:.0f} cells a side), one rank a node with {node_cores} threads. Measured here: "
          f"{cell_pass * 1e9:.2f} ns a cell and pass on one thread (1 process), {per_cell:.0f} bytes a cell held "
          f"and {fixed / 1e6:.0f} MB of fixed size a rank, {reductions_per_pass:.0f} reductions a pass. "
          f"Assumed: the pass of a node {node_cores} times as fast as one thread (here 2 threads gave "
          f"{thread_speedup:.2f}x), perfect balance between nodes, a halo of {HALO_REACH} rows above and below "
          f"(49 x 49 kernels), and an all-reduce across nodes of {level * 1e6:.0f} us a level of a tree of "
          f"log2(nodes) levels (a typical interconnect's small-message latency: an assumption, not a measurement; "
          f"the bare on-node Allreduce measured here, "
          + (f"{bare2 * 1e6:.1f} us between 2 ranks in shared memory, " if bare2 is not None else "not measured, ")
          + "is a lower bound of one level). The year's once-a-year work and the reading and writing of the maps "
          "are left out.\n")
    print("| nodes | cells a node | memory a node | compute a pass | all-reduce a pass | passes per second | "
          f"year of {YEAR_PASSES[0]} passes | year of {YEAR_PASSES[1]} passes |")
    print("|---|---|---|---|---|---|---|---|")
    for nodes in NODES:
        held = EUROPE_CELLS / nodes
        memory = held * per_cell + fixed + halo
        c, r = compute(nodes), reduce(nodes)
        print(f"| {nodes} | {held / 1e6:.0f} M | {memory / 1e9:.1f} GB | {c * 1e3:.2f} ms | {r * 1e6:.0f} us | "
              f"{1 / (c + r):.0f} | {duration(YEAR_PASSES[0] * (c + r))} | {duration(YEAR_PASSES[1] * (c + r))} |")
    if crossover:
        print(f"the all-reduce outweighs the compute of a pass from about {crossover} nodes "
              f"({EUROPE_CELLS / crossover / 1e3:.0f} thousand cells a node: compute {compute(crossover) * 1e6:.0f} us, "
              f"all-reduce {reduce(crossover) * 1e6:.0f} us a pass)")

    if large:
        wall_one, peak_one, record_one = large["one"]
        wall_four, record_four = large["four"]
        side = large["side"]
        peaks = record_four["timings"]["peak_memory"]
        print(f"\n{side} x {side} cells, one year ({record_one['years'][0]['passes']} passes; "
              f"{large['inputs'] / 1e9:.1f} GB of text inputs), one process then 4 ranks, one after the other:")
        print("| run | wall | year | peak memory |")
        print("|---|---|---|---|")
        print(f"| orvane-run --large-grids --threads 2 | {wall_one:.0f} s | {record_one['years'][0]['seconds']:.1f} s | "
              f"{peak_one / 1e9:.2f} GB |")
        for block, peak in zip(large["blocks"], peaks):
            print(f"| mpirun -np 4 orvane-run --large-grids --threads 1, rank {block['rank']} ({block['rows']} rows) | "
                  f"{wall_four:.0f} s | {record_four['years'][0]['seconds']:.1f} s | {peak / 1e9:.2f} GB "
                  f"({peak / peak_one * 100:.0f} % of one process) |")
        print(f"sum of the ranks' peaks: {sum(peaks) / 1e9:.2f} GB; "
              f"land-use maps: {'same' if not large['different'] else 'DIFFERENT: ' + ', '.join(large['different'])}")
        if large["different"]:
            ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failed as error:
        print(f"orvane-distributed-bench: {error}", file=sys.stderr)
        sys.exit(1)
