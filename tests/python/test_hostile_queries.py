"""Hostile queries: a failing call leaves the graph as it was, memory exhaustion is
MemoryError, Ctrl-C stops a running query, LIMIT stops the work, and the corners
that used to be quadratic or memory-hungry stay in bounds.

Where memory or signals are the point, the query runs in a child process (under
an address-space cap where memory is the point), so the test process is never at
risk."""

import itertools
import json
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

import kyv
from conftest import GRAPH_CLASSES

CLASS_NAMES = [cls.__name__ for cls in GRAPH_CLASSES]
MEMORY_CAP = 2 * 1024**3


def snapshot(g):
    """Every node and relationship with everything it holds, by id."""
    nodes = g.execute("MATCH (n) RETURN n ORDER BY id(n)")
    rels = g.execute("MATCH ()-[r]->() RETURN r ORDER BY id(r)")
    return g.node_count(), g.edge_count(), nodes, rels


def small_graph(cls):
    g = cls()
    a = g.create_node(["A"], {"name": "a", "y": 1})
    b = g.create_node(["B"], {"name": "b"})
    g.create_relationship(a, b, "R", {"w": 2})
    g.create_relationship(b, b, "S")
    return g


# ---- results are converted before the changes are final -----------------------

CONVERSION_FAILURES = [
    ("CREATE (n:X) RETURN date({year: 10000}) AS d", ValueError),
    ("CREATE (n:X) RETURN duration({days: 9223372036854775807}) AS d", OverflowError),
    ("MATCH (n) DETACH DELETE n RETURN date({year: 10000}) AS d", ValueError),
    ("MATCH (n:A) SET n.x = 5, n:Extra REMOVE n.y, n:A RETURN date({year: 0}) AS d", ValueError),
    ("MATCH ()-[r:R]->() SET r.w = 3 WITH r DELETE r RETURN date({year: 10000}) AS d", ValueError),
    ("CREATE (:X); MATCH (n) RETURN n, date({year: 10000}) AS d", ValueError),
]


@pytest.mark.parametrize("query, error", CONVERSION_FAILURES)
def test_a_result_that_cannot_be_converted_takes_the_writes_back(graph_class, query, error):
    g = small_graph(graph_class)
    before = snapshot(g)
    with pytest.raises(error):
        g.execute(query)
    assert snapshot(g) == before
    # The ids the failed call handed out stay used, as after any rolled-back run.
    g.execute("CREATE (:Later)")
    assert g.node_count() == before[0] + 1


def test_conversion_failure_on_a_later_row_discards_every_row(graph):
    graph.execute("UNWIND [2000, 10000] AS y CREATE (:D {y: y})")
    before = snapshot(graph)
    with pytest.raises(ValueError):
        graph.execute("MATCH (n:D) CREATE (:E) RETURN date({year: n.y}) AS d ORDER BY d")
    assert snapshot(graph) == before


# ---- parameters: only ordinary errors are "unsupported" --------------------------


class Raising:
    def __init__(self, error, method):
        self.error, self.method = error, method

    def __index__(self):
        if self.method == "__index__":
            raise self.error
        raise TypeError("no index")

    def __float__(self):
        raise self.error


@pytest.mark.parametrize("error", [KeyboardInterrupt, SystemExit, MemoryError])
@pytest.mark.parametrize("method", ["__index__", "__float__"])
def test_parameter_conversion_lets_grave_errors_through(graph, error, method):
    with pytest.raises(error):
        graph.execute("CREATE (:P {v: $v})", {"v": Raising(error(), method)})
    with pytest.raises(error):
        graph.execute("CREATE (:P {v: $v})", {"v": [1, {"k": Raising(error(), method)}]})
    assert graph.node_count() == 0
    with pytest.raises(error):
        graph.create_node(["P"], {"v": Raising(error(), method)})
    assert graph.node_count() == 0


@pytest.mark.parametrize("method", ["__index__", "__float__"])
def test_parameter_conversion_ordinary_errors_stay_unsupported(graph, method):
    with pytest.raises(ValueError, match="^Unsupported Python type for Cypher value: "):
        graph.execute("RETURN $v AS v", {"v": Raising(ArithmeticError("no"), method)})


# ---- child processes ------------------------------------------------------------

CHILD_PRELUDE = textwrap.dedent(
    """
    import json, resource, sys, threading, time
    import kyv

    def snapshot(g):
        nodes = g.execute("MATCH (n) RETURN n ORDER BY id(n)")
        rels = g.execute("MATCH ()-[r]->() RETURN r ORDER BY id(r)")
        return [g.node_count(), g.edge_count(), nodes, rels]

    def complete_graph(g, n):
        ids = [g.create_node(["N"], {"i": i}) for i in range(n)]
        for a in ids:
            for b in ids:
                if a != b:
                    g.create_relationship(a, b, "R")

    def plain_nodes(g, n):
        for i in range(n):
            g.create_node(["N"], {"i": i})

    def run(g, query, cap=None, in_thread=False):
        before = snapshot(g)
        outcome = {}
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        def body():
            if cap:
                resource.setrlimit(resource.RLIMIT_AS, (cap, hard))
            try:
                outcome["rows"] = g.execute(query)
            except BaseException as e:
                outcome["error"] = type(e).__name__
                outcome["ordinary"] = isinstance(e, Exception)
            if cap:
                resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
        if in_thread:
            t = threading.Thread(target=body)
            t.start()
            t.join()
        else:
            body()
        outcome["unchanged"] = snapshot(g) == before
        print(json.dumps(outcome, default=str), flush=True)
    """
)


def run_child(script, timeout=120):
    proc = subprocess.run(
        [sys.executable, "-c", CHILD_PRELUDE + textwrap.dedent(script)],
        capture_output=True,
        text=True,
        timeout=timeout,
    )
    assert proc.returncode == 0, f"child died ({proc.returncode}): {proc.stderr[-2000:]}"
    return json.loads(proc.stdout.strip().splitlines()[-1])


# ---- memory exhaustion is MemoryError, never an abort ------------------------------

MEMORY_HUNGRY = [
    # (setup, query)
    ("plain_nodes(g, 10)", "CREATE (:Y) WITH 1 AS one RETURN size(range(1, 100000000)) AS s"),
    # a list made for each row (one the same on every row is made once)
    ("plain_nodes(g, 10)", "MATCH (n) SET n.big = range(id(n), 30000000) RETURN count(*) AS c"),
    ("complete_graph(g, 8)", "MATCH (n) DETACH DELETE n WITH 1 AS one "
     "UNWIND range(1, 20) AS k WITH collect(range(1, 10000000)) AS c RETURN size(c) AS s"),
    ("complete_graph(g, 8)", "CREATE (:Y) WITH 1 AS one "
     "UNWIND range(1, 100) AS k UNWIND range(1, 200000) AS j RETURN j, k ORDER BY j DESC"),
]


@pytest.mark.parametrize("cls", CLASS_NAMES)
@pytest.mark.parametrize("setup, query", MEMORY_HUNGRY)
@pytest.mark.parametrize("in_thread", [False, True], ids=["main", "thread"])
def test_memory_exhaustion_is_memory_error_and_rolls_back(cls, setup, query, in_thread):
    outcome = run_child(
        f"""
        g = kyv.{cls}()
        {setup}
        run(g, {query!r}, cap={MEMORY_CAP}, in_thread={in_thread})
        """
    )
    assert outcome.get("error") == "MemoryError", outcome
    assert outcome["ordinary"]
    assert outcome["unchanged"]


@pytest.mark.parametrize("cls", CLASS_NAMES)
def test_cross_products_under_a_memory_cap_raise_an_exception(cls):
    # Either answer is fine; dying with the process or a BaseException is not.
    outcome = run_child(
        f"""
        g = kyv.{cls}()
        plain_nodes(g, 300)
        run(g, "CREATE (:Y) WITH 1 AS one MATCH (a:N),(b:N),(c:N) RETURN count(*) AS c",
            cap={MEMORY_CAP})
        """
    )
    if "error" in outcome:
        assert outcome["error"] == "MemoryError" and outcome["ordinary"], outcome
        assert outcome["unchanged"]
    else:
        assert outcome["rows"] == [{"c": 300**3}]


@pytest.mark.parametrize("cls", CLASS_NAMES)
@pytest.mark.parametrize("in_thread", [False, True], ids=["main", "thread"])
def test_variable_length_under_a_memory_cap_never_aborts(cls, in_thread):
    outcome = run_child(
        f"""
        g = kyv.{cls}()
        complete_graph(g, 8)
        run(g, "MATCH p=(a)-[*]->(b) RETURN 1 AS x LIMIT 1", cap={MEMORY_CAP}, in_thread={in_thread})
        """
    )
    if "error" in outcome:
        assert outcome["error"] == "MemoryError" and outcome["ordinary"], outcome
    else:
        assert outcome["rows"] == [{"x": 1}]
    assert outcome["unchanged"]


def test_the_extension_uses_no_lazily_allocated_thread_locals():
    # Thread-locals reached through __tls_get_addr are allocated on first use per
    # thread, which aborts the process when memory is short at that moment. The
    # extension's own are initial-exec (no dynamic relocation names them); the C++
    # runtime's, which the extension reaches for std::call_once, live in the
    # runtime's block, which every entry makes sure of before any work.
    readelf = subprocess.run(["which", "readelf"], capture_output=True, text=True).stdout.strip()
    if not readelf:
        pytest.skip("readelf is not installed")
    path = kyv._kyv.__file__
    relocations = subprocess.run([readelf, "-rW", path], capture_output=True, text=True).stdout
    dynamic = [line.split() for line in relocations.splitlines() if "R_X86_64_DTP" in line]
    runtime = ("_ZSt15__once_callable", "_ZSt11__once_call")
    assert all(len(f) >= 5 and f[4].startswith(runtime) for f in dynamic), dynamic
    symbols = subprocess.run([readelf, "--dyn-syms", "-W", path], capture_output=True, text=True).stdout
    assert "__cxa_thread_atexit" not in symbols


# ---- Ctrl-C stops a running query ------------------------------------------------

LONG_QUERIES = [
    "CREATE (:Z) WITH 1 AS one MATCH p=(a {i: 0})-[*]->(b {i: 1}) RETURN length(p) AS l",
    "MATCH (n {i: 3}) SET n.i = 30 WITH 1 AS one "
    "RETURN size([x IN range(1, 20000) WHERE size([y IN range(1, 20000) WHERE y = x]) > 5]) AS s",
]


def interrupt_child(script, timeout=60):
    """Runs `script` in a child, sends it SIGINT 0.5 s after it prints "ready" and
    returns the time the signal was sent and the last line it printed, as JSON."""
    proc = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    try:
        assert proc.stdout.readline().strip() == "ready"
        time.sleep(0.5)
        sent_at = time.monotonic()
        proc.send_signal(signal.SIGINT)
        out, _ = proc.communicate(timeout=timeout)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert proc.returncode == 0
    return sent_at, json.loads(out.strip().splitlines()[-1])


@pytest.mark.parametrize("cls", CLASS_NAMES)
@pytest.mark.parametrize("query", LONG_QUERIES)
def test_sigint_interrupts_a_running_query_and_rolls_back(cls, query):
    script = CHILD_PRELUDE + textwrap.dedent(
        f"""
        g = kyv.{cls}()
        complete_graph(g, 30)
        before = snapshot(g)
        print("ready", flush=True)
        outcome = {{}}
        try:
            g.execute({query!r})
            outcome["error"] = None
        except KeyboardInterrupt:
            outcome["caught_at"] = time.monotonic()
            outcome["error"] = "KeyboardInterrupt"
        outcome["unchanged"] = snapshot(g) == before
        print(json.dumps(outcome), flush=True)
        """
    )
    sent_at, outcome = interrupt_child(script)
    assert outcome["error"] == "KeyboardInterrupt"
    assert outcome["caught_at"] - sent_at < 0.5
    assert outcome["unchanged"]


def test_a_signal_handler_exception_ends_the_query():
    outcome = run_child(
        """
        import signal
        class Stop(Exception):
            pass
        def handler(signum, frame):
            raise Stop()
        signal.signal(signal.SIGALRM, handler)
        g = kyv.Graph()
        complete_graph(g, 30)
        before = snapshot(g)
        signal.setitimer(signal.ITIMER_REAL, 0.3)
        try:
            g.execute("CREATE (:Z) WITH 1 AS one MATCH p=(a {i: 0})-[*]->(b {i: 1}) RETURN count(p) AS c")
            print(json.dumps({"error": None}))
        except Stop:
            print(json.dumps({"error": "Stop", "unchanged": snapshot(g) == before}))
        """,
        timeout=60,
    )
    assert outcome == {"error": "Stop", "unchanged": True}


def test_a_handler_that_raises_nothing_lets_the_query_finish():
    outcome = run_child(
        """
        import signal
        seen = []
        signal.signal(signal.SIGALRM, lambda *a: seen.append(1))
        g = kyv.Graph()
        plain_nodes(g, 60)
        signal.setitimer(signal.ITIMER_REAL, 0.01, 0.01)
        rows = g.execute("MATCH (a),(b),(c) RETURN count(*) AS c")
        signal.setitimer(signal.ITIMER_REAL, 0)
        print(json.dumps({"rows": rows, "handled": len(seen) > 0}))
        """,
        timeout=120,
    )
    assert outcome["rows"] == [{"c": 60**3}]


# ---- LIMIT stops the work ---------------------------------------------------------

LIMITED = [
    ("plain_nodes(g, 1000)", "MATCH (a),(b),(c) RETURN a.i AS x LIMIT 1", 1),
    ("plain_nodes(g, 1000)", "MATCH (a),(b),(c) WITH a LIMIT 1 RETURN a.i AS x", 1),
    ("plain_nodes(g, 1000)", "RETURN EXISTS { MATCH (a),(b),(c) RETURN a LIMIT 1 } AS x", 1),
    ("complete_graph(g, 5)", "MATCH p=(a)-[*]->(b) RETURN 1 AS x LIMIT 1", 1),
    ("complete_graph(g, 30)", "MATCH p=(a {i: 0})-[*]->(b {i: 1}) RETURN length(p) AS x LIMIT 1", 1),
    ("complete_graph(g, 30)", "MATCH p=(a)-[*]->(b) WITH p LIMIT 1 RETURN 1 AS x", 1),
]


@pytest.mark.parametrize("cls", CLASS_NAMES)
@pytest.mark.parametrize("setup, query, rows", LIMITED)
def test_limit_stops_the_work_under_a_memory_cap(cls, setup, query, rows):
    # A hang guard only: the answer is expected at once.
    outcome = run_child(
        f"""
        g = kyv.{cls}()
        {setup}
        run(g, {query!r}, cap={MEMORY_CAP})
        """,
        timeout=60,
    )
    assert "error" not in outcome, outcome
    assert len(outcome["rows"]) == rows


# ---- the corners that used to be quadratic ---------------------------------------


def test_reduce_builds_a_long_string(graph):
    rows = graph.execute("RETURN reduce(s = '', i IN range(1, 100000) | s + 'xxxxxxxxxx') AS s")
    assert rows[0]["s"] == "x" * 1_000_000


def test_reduce_with_a_shared_start_text_leaves_it_alone(graph):
    rows = graph.execute(
        "WITH 'ab' AS t RETURN reduce(s = t, i IN range(1, 3) | s + 'c') AS s, t"
    )
    assert rows == [{"s": "abccc", "t": "ab"}]


LONG_CLAUSE_LISTS = {
    "optional match": "' '.join('OPTIONAL MATCH (x%d:A)' % i for i in range(10000)) + ' RETURN count(*) AS v'",
    "optional match with where": "' '.join('OPTIONAL MATCH (x%d:A) WHERE x%d.v = 1' % (i, i) for i in range(3000))"
    " + ' RETURN count(*) AS v'",
    "match": "' '.join('MATCH (x%d:A)' % i for i in range(3000)) + ' RETURN count(*) AS v'",
    "unwind": "' '.join('UNWIND [1] AS u%d' % i for i in range(10000)) + ' RETURN count(*) AS v'",
    "with": "'WITH 1 AS a ' + ' '.join('WITH a WHERE a = 1' for i in range(10000)) + ' RETURN count(*) AS v'",
}


@pytest.mark.parametrize("cls", CLASS_NAMES)
@pytest.mark.parametrize("query", LONG_CLAUSE_LISTS.values(), ids=LONG_CLAUSE_LISTS.keys())
def test_thousands_of_clauses_answer_without_exhausting_the_stack(cls, query):
    # Each clause used to add a level of nested calls per row and a copy of the
    # whole row: 10,000 OPTIONAL MATCH clauses took gigabytes and then crashed;
    # planning 3,000 MATCH clauses once held a copy of the part per clause (gigabytes).
    # Under a cap of half a gigabyte of address space.
    outcome = run_child(
        f"""
        g = kyv.{cls}()
        g.execute("CREATE (:A {{v: 1}})")
        run(g, {query}, cap={512 * 1024**2})
        """
    )
    assert outcome["rows"] == [{"v": 1}], outcome


def test_rows_extended_clause_after_clause_keep_every_value(graph):
    # Rows that each clause extends take their new columns in place; a clause with
    # several matches per row still gives each match a row of its own.
    for v in (1, 2):
        graph.create_node(["A"], {"v": v})
    clauses = " ".join(f"MATCH (x{i}:A) WITH *, x{i}.v * {i} AS w{i}" for i in range(8))
    rows = graph.execute(f"{clauses} RETURN " + ", ".join(f"w{i}" for i in range(8)))
    assert rows == [{f"w{i}": v * i for i, v in enumerate(vs)} for vs in itertools.product((1, 2), repeat=8)]
    assert graph.execute("MATCH (a:A) MATCH (b:A) MATCH (c:A) RETURN a.v AS a, b.v AS b, c.v AS c LIMIT 3") == [
        {"a": 1, "b": 1, "c": 1}, {"a": 1, "b": 1, "c": 2}, {"a": 1, "b": 2, "c": 1}]
    wide = "MATCH (n:A {v: 2}) " + " ".join(f"OPTIONAL MATCH (x{i}:Nope) WITH *, {i} AS w{i}" for i in range(3000))
    assert graph.execute(wide + " RETURN n.v AS v, x7 AS x, w0 AS first, w2999 AS last, w1500 + w1499 AS mid") == [
        {"v": 2, "x": None, "first": 0, "last": 2999, "mid": 2999}]
    row = graph.execute(wide + " RETURN *")[0]
    assert len(row) == 6001 and row["w42"] == 42 and row["x2999"] is None and list(row)[:4] == ["n", "x0", "w0", "x1"]


def test_a_node_with_very_many_labels(graph):
    labels = [f"L{i}" for i in range(100_000)] + ["L7", "L99999"]
    node = graph.create_node(labels)
    [row] = graph.execute("MATCH (n) WHERE id(n) = $id RETURN labels(n) AS l", {"id": node})
    assert row["l"] == labels[:100_000]


# ---- memory in proportion to the input -------------------------------------------


def peak_growth(script):
    out = run_child(
        f"""
        base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        {script}
        peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        print(json.dumps({{"grown": (peak - base) * 1024}}))
        """
    )
    return out["grown"]


def test_a_list_of_scalars_costs_at_most_24_bytes_an_element():
    grown = peak_growth("assert kyv.execute('RETURN size(range(1, 10000000)) AS s') == [{'s': 10000000}]")
    assert grown <= 10_000_000 * 24 * 1.15


@pytest.mark.parametrize(
    "query",
    [
        "'RETURN size([' + ','.join(['1'] * 500000) + ']) AS s'",
        "'RETURN ' + '+'.join(['1'] * 500000) + ' AS s'",
        "'RETURN size(keys({' + ','.join('k%d: 1' % i for i in range(125000)) + '})) AS s'",
    ],
    ids=["list", "sum", "map"],
)
def test_a_large_query_text_costs_at_most_50_times_its_size(query):
    grown = peak_growth(f"q = {query}; kyv.execute(q)")
    size = len(eval(query))
    assert grown <= 50 * size
