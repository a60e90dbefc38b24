"""Ctrl-C stops the long calls besides queries: graph algorithms (also those that
share their work among threads), save and load. The call raises KeyboardInterrupt
soon after the signal, the graph still works, an interrupted save leaves the
previous file as it was and no temporary file behind, and an interrupted load
leaves nothing half-built.

Each case runs in a child process, so the signal never reaches the test process."""

import textwrap

import pytest

from test_hostile_queries import CHILD_PRELUDE, interrupt_child, run_child

INTERRUPTED_CLASSES = ["Graph", "NetworKitGraph"]

# Builds `g`, a random graph of `n` nodes with 5 out-relationships each: enough
# that the all-sources algorithms below run for several seconds.
RANDOM_GRAPH = textwrap.dedent(
    """
    import random
    def random_graph(g, n, degree=5):
        g.execute(f"UNWIND range(0, {n - 1}) AS i CREATE (:N {{i: i}})")
        ids = [r["id"] for r in g.execute("MATCH (n:N) RETURN id(n) AS id ORDER BY n.i")]
        rnd = random.Random(1)
        for a in ids:
            for _ in range(degree):
                g.create_relationship(a, ids[rnd.randrange(n)], "R")
    """
)


# (call, nodes): the centralities share their sources among threads; Floyd-Warshall
# runs on the calling thread alone. Closeness needs the larger graph to outlast the
# half second before the signal on a machine with many cores.
ALGORITHM_CALLS = [
    ("betweenness_centrality()", 20000),
    ("closeness_centrality()", 60000),
    ("floyd_warshall_distances()", 2500),
]


@pytest.mark.parametrize("cls", INTERRUPTED_CLASSES)
@pytest.mark.parametrize("call, nodes", ALGORITHM_CALLS)
def test_sigint_interrupts_a_running_algorithm(cls, call, nodes):
    script = CHILD_PRELUDE + RANDOM_GRAPH + textwrap.dedent(
        f"""
        g = kyv.{cls}()
        random_graph(g, {nodes})
        print("ready", flush=True)
        outcome = {{}}
        try:
            g.{call}
            outcome["error"] = None
        except KeyboardInterrupt:
            outcome["caught_at"] = time.monotonic()
            outcome["error"] = "KeyboardInterrupt"
        # The graph still answers, algorithms included.
        outcome["count"] = g.execute("MATCH (n:N) RETURN count(n) AS c")[0]["c"]
        outcome["components"] = len(g.connected_components())
        print(json.dumps(outcome), flush=True)
        """
    )
    sent_at, outcome = interrupt_child(script, timeout=120)
    assert outcome["error"] == "KeyboardInterrupt"
    assert outcome["caught_at"] - sent_at < 2.0
    assert outcome["count"] > 0
    assert outcome["components"] >= 1


# A graph whose file takes a few tenths of a second to write or read (the lists
# keep it so as loads get faster); a timer raises KeyboardInterrupt (Python's own
# Ctrl-C handler) a little into the call.
SAVE_LOAD_PRELUDE = textwrap.dedent(
    """
    import os, signal, tempfile
    def heavy_graph(g, n):
        g.execute(f"UNWIND range(0, {n - 1}) AS i CREATE (:N {{i: i, v: [x IN range(1, 400) | x * 0.37 + i]}})")
        g.execute("MATCH (a:N) WHERE a.i % 2 = 0 WITH a MATCH (b:N {i: a.i + 1}) CREATE (a)-[:R {w: a.i}]->(b)")
    def interrupt_after(seconds):
        signal.signal(signal.SIGALRM, signal.default_int_handler)
        signal.setitimer(signal.ITIMER_REAL, seconds)
    directory = tempfile.mkdtemp()
    path = os.path.join(directory, "graph.json")
    def finish(outcome):
        os.remove(path)
        os.rmdir(directory)
        print(json.dumps(outcome), flush=True)
    """
)


@pytest.mark.parametrize("cls", INTERRUPTED_CLASSES)
def test_an_interrupted_save_keeps_the_previous_file(cls):
    outcome = run_child(
        SAVE_LOAD_PRELUDE
        + textwrap.dedent(
            f"""
        small = kyv.{cls}()
        small.create_node(["Old"], {{"k": 1}})
        small.save(path)
        with open(path, "rb") as f:
            previous = f.read()
        g = kyv.{cls}()
        heavy_graph(g, 10000)
        outcome = {{}}
        interrupt_after(0.03)
        try:
            g.save(path)
            outcome["error"] = None
        except KeyboardInterrupt:
            outcome["error"] = "KeyboardInterrupt"
        signal.setitimer(signal.ITIMER_REAL, 0)
        with open(path, "rb") as f:
            outcome["intact"] = f.read() == previous
        outcome["files"] = sorted(os.listdir(directory))
        # The graph still saves, and the file loads back whole.
        g.save(path)
        loaded = kyv.{cls}.load(path)
        outcome["counts"] = [loaded.node_count(), loaded.edge_count()]
        finish(outcome)
        """
        ),
        timeout=120,
    )
    assert outcome == {"error": "KeyboardInterrupt", "intact": True, "files": ["graph.json"], "counts": [10000, 5000]}


@pytest.mark.parametrize("cls", INTERRUPTED_CLASSES)
def test_an_interrupted_load_raises_and_a_later_load_works(cls):
    outcome = run_child(
        SAVE_LOAD_PRELUDE
        + textwrap.dedent(
            f"""
        g = kyv.{cls}()
        heavy_graph(g, 10000)
        g.save(path)
        del g
        outcome = {{}}
        started = time.monotonic()
        interrupt_after(0.03)
        try:
            kyv.{cls}.load(path)
            outcome["error"] = None
        except KeyboardInterrupt:
            outcome["error"] = "KeyboardInterrupt"
        interrupted_for = time.monotonic() - started
        signal.setitimer(signal.ITIMER_REAL, 0)
        started = time.monotonic()
        loaded = kyv.{cls}.load(path)
        # Stopped well before the end, not raised once the load was done.
        outcome["stopped_early"] = interrupted_for < (time.monotonic() - started) / 2
        outcome["counts"] = [loaded.node_count(), loaded.edge_count()]
        finish(outcome)
        """
        ),
        timeout=120,
    )
    assert outcome == {"error": "KeyboardInterrupt", "stopped_early": True, "counts": [10000, 5000]}
