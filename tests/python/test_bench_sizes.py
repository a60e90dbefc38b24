"""`make bench` runs sizes that fit a small machine unless the large ones are asked for."""

import importlib.util
import pathlib
import subprocess

ROOT = pathlib.Path(__file__).resolve().parents[2]


def bench_steps(*make_arguments):
    """The benchmark commands `make bench` would run, as printed by `make -n`."""
    out = subprocess.run(["make", "-n", "bench", *make_arguments], cwd=ROOT, capture_output=True, text=True,
                         check=True).stdout
    return [line for line in out.splitlines() if ("bench/" in line and ".py" in line) or "bench_*" in line]


def test_make_bench_asks_for_the_large_sizes_only_when_told():
    default = bench_steps()
    large = bench_steps("BENCH_SIZE=large")
    assert any("bench/dump.py" in line for line in default)
    assert not any("--large" in line for line in default)
    for step in ("bench/dump.py --large", '"$b" --large'):
        assert any(step in line for line in large), step


def test_the_dump_benchmark_runs_the_small_size_by_default():
    spec = importlib.util.spec_from_file_location("bench_dump", ROOT / "bench" / "dump.py")
    dump = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(dump)
    assert dump.parse_arguments([]).sizes == ["small"]
    assert dump.parse_arguments(["--large"]).sizes == ["small", "large"]
    assert dump.parse_arguments(["--sizes", "large"]).sizes == ["large"]
    # The small size: the graph, its dump and both peers' documents fit in 4 GB.
    nodes, relationships = dump.SIZES["small"]
    assert nodes <= 100_000 and relationships <= 1_000_000
