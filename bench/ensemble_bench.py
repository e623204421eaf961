"""orvane-ensemble-bench: what an ensemble gains from running its members in
one process, beside the same runs made one after another by orvane-run.

    /usr/bin/python3 bench/ensemble_bench.py [BUILD] [--years N] [--turns T]

BUILD is a Release build (tools/run-benchmark makes build-bench) holding
orvane-ensemble, orvane-run and bench/orvane-size-bench. Three figures:

1. Members per minute: 32 members of a study at the limits (1440 x 1070
   cells, 10 types, 20 driving factors, N simulated years, written by
   orvane-size-bench --write-study), one scenario x 32 replicates with one
   elasticity drawn, run by orvane-ensemble with threads = 1 and
   concurrent = 2, against 32 orvane-run processes one after another with
   -j 2, each given the --set values and the --seed of its member (read from
   its member.json). The two take turns, T turns, and the best of each
   counts. Every member's land-use map of the last year must equal its
   orvane-run twin's byte for byte. One year by default: an orvane-run of
   this study takes 1.5 to 1.8 s on two cores, of which about 0.5 s reads
   its inputs, so that the year is still most of the run, and 3 turns take
   about 5 minutes; with 3 years a run takes some 3 s (its second year
   alone 459 passes, against 83 in the first) and 3 turns well over ten.
2. Peak memory: the largest resident set of the orvane-ensemble process
   beside that of one orvane-run of the same study (each process's own, as
   wait4 reports it).
3. Under mpirun -np 2 (when it is on PATH and orvane-ensemble was built with
   MPI): the seconds rank 0 spends handing out each member (its job made and
   sent, the outcome taken in, its waits left out), as orvane-ensemble --json
   reports it, on 200 members of the bundled example study of one year,
   beside the time of a member's run.

Prints a table beside the references, as the other benchmarks do, and the
load of the machine; exits 1 when a check fails.
"""

import argparse
import datetime
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

MEMBERS = 32
ROWS, COLS = 1440, 1070
REPO = pathlib.Path(__file__).resolve().parent.parent


class Failed(Exception):
    pass


def timed(argv, env=None, stdout=subprocess.DEVNULL):
    """Runs argv to its end in a fresh child; returns its exit status, its
    wall seconds, its peak resident memory in bytes and its standard error."""
    with tempfile.TemporaryFile() as errors:
        start = time.perf_counter()
        process = subprocess.Popen([str(a) for a in argv], stdout=stdout, stderr=errors, env=env)
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        errors.seek(0)
        return process.returncode, seconds, usage.ru_maxrss * 1024, errors.read().decode(errors="replace")


def load():
    return "%.2f, %.2f, %.2f" % os.getloadavg()


def write_plan(path, study, lines):
    path.write_text(f'study = "{study}"\n' + "\n".join(lines) + "\n")


def ensemble_turn(build, plan, output, env=None, launcher=()):
    """One run of orvane-ensemble into output: (seconds, peak bytes, its --json)."""
    argv = list(launcher) + [build / "orvane-ensemble", "-q", "--json", "--output", output, plan]
    with tempfile.TemporaryFile() as out:
        status, seconds, peak, errors = timed(argv, env=env, stdout=out)
        out.seek(0)
        text = out.read().decode()
    if status != 0:
        raise Failed(f"orvane-ensemble ended with status {status}: {errors.strip()[-2000:]}")
    result = json.loads(text)
    if result["ran"] != result["members"] or result["not_completed"]:
        raise Failed(f"orvane-ensemble did not complete every member: {text}")
    return seconds, peak, result


def twin_argv(build, study, member_folder, output):
    """The orvane-run of a member: its demand, region, --set values and seed."""
    member = json.loads((member_folder / "member.json").read_text())
    argv = [build / "orvane-run", "-q", "-j", "2", "-C", study, "--output", output]
    for key, value in member["set"].items():
        argv += ["--set", f"{key}={value}"]
    if member.get("seed") is not None:
        argv += ["--seed", str(member["seed"])]
    if member.get("coefficients") is not None:
        raise Failed("the bench's plan draws no coefficients")
    return argv + [member["demand"], member["region"]]


def twins_turn(build, study, members_folder, output):
    """The members' twins, one orvane-run after another: (seconds, largest
    peak of one run in bytes)."""
    argvs = [twin_argv(build, study, members_folder / f"{m:05d}", output / f"{m:05d}") for m in range(MEMBERS)]
    peak = 0
    start = time.perf_counter()
    for argv in argvs:
        status, _, run_peak, errors = timed(argv)
        if status != 0:
            raise Failed(f"orvane-run ended with status {status}: {errors.strip()[-2000:]}")
        peak = max(peak, run_peak)
    return time.perf_counter() - start, peak


def same_last_maps(members_folder, twins_folder, years):
    name = f"cov_all.{years}"
    different = [m for m in range(MEMBERS)
                 if (members_folder / f"{m:05d}" / name).read_bytes() != (twins_folder / f"{m:05d}" / name).read_bytes()]
    return different


def run_seconds(folders):
    """The times of runs, from their run.json."""
    return [json.loads((folder / "run.json").read_text())["timings"]["seconds"] for folder in folders]


def member_seconds(folder):
    """The mean time of the runs of an ensemble's members."""
    seconds = run_seconds(sorted((folder / "members").iterdir()))
    return sum(seconds) / len(seconds)


def coordinator(build, folder, turns):
    """Rank 0's seconds per member handed out under mpirun -np 2, and a
    member's seconds; None when there is no mpirun or no MPI in the build."""
    mpirun = shutil.which("mpirun")
    if not mpirun:
        return None, "no mpirun on PATH"
    env = dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1")
    plan = folder / "small.toml"
    write_plan(plan, REPO / "examples" / "basic", [
        "seed = 3", "replicates = 200", "threads = 1", "concurrent = 1",
        "[[scenarios]]", 'name = "base"', 'demand = "demand.in1"', 'set = { "year.end" = "2011" }',
        "[vary.set]", '"elasticity.1" = { uniform = [0.1, 0.5] }'])
    launcher = [mpirun, "--allow-run-as-root", "--oversubscribe", "-np", "2"]
    best = None
    for turn in range(turns):
        output = folder / f"small{turn}"
        seconds, _, result = ensemble_turn(build, plan, output, env=env, launcher=launcher)
        if "coordinator" not in result:
            return None, "orvane-ensemble was built without MPI"
        figure = result["coordinator"]
        run = member_seconds(output)
        if best is None or figure["seconds_per_job"] < best[0]:
            best = (figure["seconds_per_job"], figure["jobs"], run, seconds)
        shutil.rmtree(output)
    return best, ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build", nargs="?", default="build-bench")
    parser.add_argument("--years", type=int, default=1, help="simulated years of the study (default 1)")
    parser.add_argument("--turns", type=int, default=3, help="turns of each contender (default 3)")
    options = parser.parse_args()
    build = pathlib.Path(options.build).resolve()
    years = options.years

    started = datetime.datetime.now(datetime.timezone.utc)
    load_before = load()
    ok = True
    with tempfile.TemporaryDirectory(prefix="orvane-ensemble-bench-") as temporary:
        folder = pathlib.Path(temporary)
        study = folder / "study"
        subprocess.run([build / "bench" / "orvane-size-bench", "--write-study", f"{ROWS}x{COLS}", study, str(years)],
                       check=True, stderr=subprocess.DEVNULL)
        plan = folder / "plan.toml"
        write_plan(plan, study, [
            "seed = 2026", f"replicates = {MEMBERS}", "threads = 1", "concurrent = 2",
            "[[scenarios]]", 'name = "base"', 'demand = "demand.in1"', 'region = "region.fil"',
            "[vary.set]", '"elasticity.0" = { uniform = [0.2, 0.4] }'])

        ensemble_times, twin_times, ensemble_peak, run_peak = [], [], 0, 0
        # The runs' own times (run.json) in the best turn of each.
        members_runs, twins_runs = [], []
        for turn in range(options.turns):
            output = folder / f"ensemble{turn}"
            seconds, peak, _ = ensemble_turn(build, plan, output)
            if not ensemble_times or seconds < min(ensemble_times):
                members_runs = run_seconds(sorted((output / "members").iterdir()))
            ensemble_times.append(seconds)
            ensemble_peak = max(ensemble_peak, peak)
            twins = folder / f"twins{turn}"
            seconds, peak = twins_turn(build, study, output / "members", twins)
            if not twin_times or seconds < min(twin_times):
                twins_runs = run_seconds(twins / f"{m:05d}" for m in range(MEMBERS))
            twin_times.append(seconds)
            run_peak = max(run_peak, peak)
            different = same_last_maps(output / "members", twins, years)
            if different:
                ok = False
                print(f"orvane-ensemble-bench: the land-use map of year {years} differs from orvane-run's for "
                      f"members {different}", file=sys.stderr)
            print(f"orvane-ensemble-bench: turn {turn + 1}: orvane-ensemble {ensemble_times[-1]:.1f} s, "
                  f"{MEMBERS} orvane-run {twin_times[-1]:.1f} s (load {load()})", file=sys.stderr)
            shutil.rmtree(output)
            shutil.rmtree(twins)

        try:
            small, why = coordinator(build, folder, options.turns)
        except Failed as error:
            small, why, ok = None, str(error), False
    load_after = load()

    ensemble_best, twins_best = min(ensemble_times), min(twin_times)
    per_minute = MEMBERS / ensemble_best * 60.0
    twins_per_minute = MEMBERS / twins_best * 60.0
    gain = per_minute / twins_per_minute
    print(f"orvane-ensemble-bench: {MEMBERS} members of {ROWS} x {COLS} cells, {years} year{'s' if years > 1 else ''} "
          f"each, on {os.cpu_count()} cores; best of {options.turns}, taking turns; "
          f"{started:%Y-%m-%d %H:%M} UTC, load average {load_before} before, {load_after} after")
    print("| figure | Orvane | reference | ratio | target |")
    print("|---|---|---|---|---|")
    print(f"| members per minute, {MEMBERS} members | orvane-ensemble, threads = 1, concurrent = 2: "
          f"{per_minute:.1f} ({ensemble_best:.1f} s) | {MEMBERS} orvane-run -j 2 one after another: "
          f"{twins_per_minute:.1f} ({twins_best:.1f} s) | {gain:.2f}x | >= 1.3x: {'met' if gain >= 1.3 else 'MISSED'} |")
    print(f"| peak memory | orvane-ensemble: {ensemble_peak / 1e6:.0f} MB | one orvane-run: {run_peak / 1e6:.0f} MB | "
          f"{ensemble_peak / run_peak:.2f}x | |")
    if small:
        per_job, jobs, run, _ = small
        print(f"| rank 0's time per member handed out, mpirun -np 2, 200 members of examples/basic, 1 year "
              f"({jobs} to rank 1) | {per_job * 1e6:.0f} us | a member's run: {run * 1e3:.1f} ms | "
              f"{per_job / run * 100:.1f} % | |")
    else:
        print(f"| rank 0's time per member handed out | not measured: {why} | | | |")
    members_mean = sum(members_runs) / len(members_runs)
    twins_mean = sum(twins_runs) / len(twins_runs)
    outside = ensemble_best - sum(members_runs) / 2
    print(f"\nIn the best turns: a member's run in the pool took {members_mean:.2f} s on average, two at once on "
          f"one thread each; an orvane-run -j 2, {twins_mean:.2f} s from its start to its end, its inputs read "
          f"included ({twins_best / MEMBERS:.2f} s a process); orvane-ensemble spent about {outside:.1f} s beside "
          f"its members' runs (the inputs read once, the aggregates written).")
    print(f"last-year land-use maps of the members and their orvane-run twins: {'same' if ok else 'DIFFERENT'}")
    return 0 if ok else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failed as error:
        print(f"orvane-ensemble-bench: {error}", file=sys.stderr)
        sys.exit(1)
