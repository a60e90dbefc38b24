"""Ctrl-C while a query writes, or while a bulk call creates: the call raises
KeyboardInterrupt and the graph is exactly as it was, whether the signal comes in
the middle of the writes, at their very end (after the last step of work, just
before the changes would become final) or before them; a call that returns
KeyboardInterrupt-free has kept every change. The ids the interrupted or failed
call handed out stay used: the next node or relationship gets an id past them.

The signal is made to arrive at a chosen question the engine asks while it works
(`_kyv.__interrupt_at__`), so each case is exact: the run is first counted
uninterrupted, then interrupted at its first, middle and last question. A few
cases send a real signal partway through a large write, in a child process, so
the signal never reaches the test process."""

import textwrap

import pytest

import kyv
from kyv import _kyv

from conftest import FIRST_RELATIONSHIP_ID, GRAPH_CLASSES, reference_pipeline
from test_hostile_queries import run_child

NODES = 1500
PAIRS = NODES // 2  # relationships (:A)-[:R]->(:A) between nodes 2k+1 and 2k+2


def build(graph_class):
    g = graph_class()
    ids = [g.create_node(["A"], {"i": i, "a": i % 5}) for i in range(NODES)]
    for k in range(PAIRS):
        g.create_relationship(ids[2 * k], ids[2 * k + 1], "R", {"w": k})
    return g


def graph_text(g):
    _kyv.__interrupt_at__(0)
    with reference_pipeline():
        nodes = g.execute("MATCH (n) RETURN id(n) AS id, labels(n) AS l, properties(n) AS p ORDER BY id")
        rels = g.execute(
            "MATCH (a)-[r]->(b) RETURN id(r) AS id, id(a) AS a, id(b) AS b, type(r) AS t, properties(r) AS p "
            "ORDER BY id")
    return repr([(n["id"], sorted(n["l"]), list(n["p"].items())) for n in nodes]) + repr(rels)


def questions_of(call):
    """The questions `call` asks when nothing stops it."""
    _kyv.__interrupt_at__(0)
    try:
        call()
    finally:
        asked = _kyv.__interrupt_at__(0)
    return asked


def interrupted_at(question, call):
    """Runs `call` with a SIGINT arriving at its `question`-th question; true when
    it raised KeyboardInterrupt."""
    _kyv.__interrupt_at__(question)
    try:
        call()
    except KeyboardInterrupt:
        return True
    finally:
        _kyv.__interrupt_at__(0)
    return False


def moments(total):
    """The first, a middle and the last question of a run that asks `total`."""
    return sorted({1, (total + 1) // 2, total})


# Queries whose last clause writes, for every updating clause, and one whose
# writes a RETURN follows.
CLOSING_WRITES = [
    "MATCH (n:A) SET n.a = 'x'",
    "MATCH (n:A) SET n += {b: n.i}",
    "MATCH (n:A) SET n = {c: 1}",
    "MATCH (n:A) SET n:B",
    "MATCH ()-[r:R]->() SET r.w = -1",
    "MATCH (n:A) REMOVE n.a",
    "MATCH (n:A) REMOVE n:A",
    "MATCH ()-[r:R]->() DELETE r",
    "MATCH (n:A) WHERE n.i % 2 = 1 MATCH (n)<-[r]-() DELETE r, n",
    "MATCH (n:A) DETACH DELETE n",
    "MATCH (n:A) MERGE (m:M {k: n.i})",
    "MATCH (n:A) MERGE (n)-[:S]->(:M {k: n.i})",
    "MATCH (n:A) MERGE (m:M {k: n.a}) ON CREATE SET m.new = true ON MATCH SET m.seen = n.i",
    "MERGE (m:A {a: 1}) ON MATCH SET m.seen = m.i, m.a = -1",
    "MATCH (n:A) FOREACH (x IN [1, 2] | SET n.f = x)",
    "MATCH (n:A) FOREACH (x IN [n.i] | CREATE (:F {x: x}))",
    "MATCH (n:A) CREATE (n)-[:T]->(n)",
    "MATCH (a:A)-[:R]->(b:A) CREATE (b)-[:BACK {w: a.i}]->(a)",
    "UNWIND range(1, 1500) AS i CREATE (:C {i: i})",
    "MATCH (n:A) SET n.a = 'x' RETURN count(*) AS c",
]


@pytest.mark.parametrize("road", ["default", "reference"])
@pytest.mark.parametrize("query", CLOSING_WRITES)
@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_an_interrupted_write_keeps_nothing(graph_class, query, road):
    def run(g):
        if road == "reference":
            with reference_pipeline():
                return g.execute(query)
        return g.execute(query)

    g = build(graph_class)
    before = graph_text(g)
    total = questions_of(lambda: run(g))
    after = graph_text(g)
    counts = g.node_count(), g.edge_count()
    assert after != before and total > 1
    for question in moments(total):
        g = build(graph_class)
        assert interrupted_at(question, lambda: run(g)), question
        assert graph_text(g) == before, question
        # The graph still takes the same writes (new elements under new ids).
        run(g)
        assert (g.node_count(), g.edge_count()) == counts
    # A signal that would come after the last question never comes: the run keeps
    # its changes and nothing is raised later.
    g = build(graph_class)
    assert not interrupted_at(total + 1, lambda: run(g))
    assert graph_text(g) == after


# (query, nodes it creates, relationships it creates) when nothing stops it.
# Writes on nodes looked up by a key from each element of a parameter list.
LOOKED_UP_WRITES = [
    "UNWIND $rows AS r MATCH (n:A {i: r.k}) SET n:B",
    "UNWIND $rows AS r MATCH (n:A {i: r.k}) REMOVE n.a, n:A",
    "UNWIND $rows AS r MATCH (n:A {i: r.k}) SET n.a = r.k",
]


@pytest.mark.parametrize("query", LOOKED_UP_WRITES)
@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_an_interrupted_write_on_looked_up_nodes_keeps_nothing(graph_class, query):
    params = {"rows": [{"k": i % (NODES + 10)} for i in range(0, 3 * NODES, 2)]}
    g = build(graph_class)
    before = graph_text(g)
    total = questions_of(lambda: g.execute(query, params))
    after = graph_text(g)
    assert after != before and total > 1
    for question in moments(total):
        g = build(graph_class)
        assert interrupted_at(question, lambda: g.execute(query, params)), question
        assert graph_text(g) == before, question
        g.execute(query, params)
        assert graph_text(g) == after, question


CREATING = [
    ("UNWIND range(1, 1500) AS i CREATE (:C {i: i})", 1500, 0),
    ("MATCH (n:A) CREATE (n)-[:T]->(:C)", NODES, NODES),
]


@pytest.mark.parametrize("query, nodes, relationships", CREATING)
@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_ids_stay_used_after_an_interrupted_statement(graph_class, query, nodes, relationships):
    first_rel = FIRST_RELATIONSHIP_ID[graph_class.__name__]
    total = questions_of(lambda: build(graph_class).execute(query))
    g = build(graph_class)
    # Interrupted at its last question: every creation was made, then taken back.
    assert interrupted_at(total, lambda: g.execute(query))
    assert (g.node_count(), g.edge_count()) == (NODES, PAIRS)
    assert g.create_node(["Z"]) == NODES + nodes + 1
    assert g.create_relationship(1, 2, "Z") == first_rel + PAIRS + relationships
    # Interrupted at its first question, after fewer creations: the next ids are
    # past the ones used before the interruption, never back at the old ones.
    g = build(graph_class)
    assert interrupted_at(1, lambda: g.execute(query))
    assert (g.node_count(), g.edge_count()) == (NODES, PAIRS)
    assert NODES + 1 <= g.create_node(["Z"]) <= NODES + nodes + 1


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_ids_stay_used_after_a_failed_statement(graph_class):
    first_rel = FIRST_RELATIONSHIP_ID[graph_class.__name__]
    g = build(graph_class)
    before = graph_text(g)
    # Row i creates a node and a relationship; the last row fails (a step of 0).
    with pytest.raises(RuntimeError, match="step cannot be 0"):
        g.execute("UNWIND range(1, 100) AS i MATCH (n:A {i: i}) "
                  "CREATE (n)-[:T]->(:C {r: range(1, 2, 100 - i)})")
    assert graph_text(g) == before
    assert g.create_node(["Z"]) == NODES + 99 + 1
    assert g.create_relationship(1, 2, "Z") == first_rel + PAIRS + 99


BULK_SIZE = 3000


def bulk_nodes():
    return [(["N"], {"k": i}) for i in range(BULK_SIZE)]


def bulk_relationships():
    return [(1 + i % NODES, 1 + (i * 7) % NODES, "BULK", {"k": i}) for i in range(BULK_SIZE)]


@pytest.mark.parametrize("method, elements", [("bulk_create_nodes", bulk_nodes),
                                              ("bulk_create_relationships", bulk_relationships)])
def test_an_interrupted_bulk_call_creates_nothing_and_its_ids_stay_used(method, elements):
    g = build(kyv.Graph)
    before = graph_text(g)
    total = questions_of(lambda: getattr(g, method)(elements()))
    after = graph_text(g)
    assert total >= 2
    for question in moments(total):
        g = build(kyv.Graph)
        assert interrupted_at(question, lambda: getattr(g, method)(elements())), question
        assert graph_text(g) == before, question
        next_node = g.create_node(["Z"])
        next_rel = g.create_relationship(1, 2, "Z")
        if method == "bulk_create_nodes":
            # The nodes made before the signal keep their ids; all of them at the end.
            assert NODES + 1 < next_node <= NODES + BULK_SIZE + 1, question
            if question == total:
                assert next_node == NODES + BULK_SIZE + 1
            assert next_rel == PAIRS + 1
        else:
            # Every relationship of the call has its id before the first is written.
            assert next_node == NODES + 1
            assert next_rel == PAIRS + BULK_SIZE + 1, question
    g = build(kyv.Graph)
    assert not interrupted_at(total + 1, lambda: getattr(g, method)(elements()))
    assert graph_text(g) == after


def test_a_failed_bulk_call_hands_out_no_ids():
    g = build(kyv.Graph)
    before = graph_text(g)
    with pytest.raises(RuntimeError, match="Node not found: 99999"):
        g.bulk_create_relationships(bulk_relationships() + [(1, 99999, "BULK", {})])
    with pytest.raises(ValueError, match="Unsupported Python type"):
        g.bulk_create_nodes(bulk_nodes() + [(["N"], {"k": {1}})])
    assert graph_text(g) == before
    assert g.create_node(["Z"]) == NODES + 1
    assert g.create_relationship(1, 2, "Z") == PAIRS + 1
    # After an interrupted call the counters stand past its ids, and a failed
    # call after it takes none of them back.
    assert interrupted_at(questions_of(lambda: build(kyv.Graph).bulk_create_relationships(bulk_relationships())),
                          lambda: g.bulk_create_relationships(bulk_relationships()))
    with pytest.raises(RuntimeError, match="Node not found: 99999"):
        g.bulk_create_relationships([(1, 99999, "BULK", {})])
    assert g.create_relationship(1, 2, "Z") == PAIRS + 1 + BULK_SIZE + 1


# ---- a real signal, in a child process -----------------------------------------------

REAL_SIGNAL_PRELUDE = textwrap.dedent(
    """
    import signal
    signal.signal(signal.SIGALRM, signal.default_int_handler)  # what Ctrl-C does

    def interrupt_halfway(make, call, state):
        # Times `call` on a graph of its own, then runs it on a fresh graph with
        # SIGALRM arriving partway through. A signal that lands only after the
        # call has returned (a slow start) is tried again earlier.
        # A signal landing between the commit and the return to Python is raised
        # by the interpreter after a finished call: the graph then holds the whole
        # change (the other all-or-nothing outcome), and the run is tried earlier.
        # The call is timed twice and the shorter run kept: a first run that
        # pays for warm-up would put every later signal past the return. The
        # fractions reach far down so a machine busy with other tests still
        # has a try land inside the call.
        took = None
        for _ in range(2):
            g = make()
            started = time.monotonic()
            call(g)
            elapsed = time.monotonic() - started
            took = elapsed if took is None else min(took, elapsed)
        done = state(g)
        for fraction in (0.5, 0.35, 0.25, 0.15, 0.1, 0.05, 0.02, 0.01):
            g = make()
            before = state(g)
            returned = False
            signal.setitimer(signal.ITIMER_REAL, took * fraction)
            try:
                call(g)
                returned = True
                time.sleep(took + 0.5)  # where a late signal lands
            except KeyboardInterrupt:
                if not returned and state(g) != done:
                    return {"unchanged": state(g) == before, "after": state(g)}
            finally:
                signal.setitimer(signal.ITIMER_REAL, 0)
        return {"unchanged": None}
    """
)

REAL_SIGNAL_CASES = [
    ("UNWIND range(1, 250000) AS i CREATE (:A {a: i})", "MATCH (n) SET n.a = 'x'",
     "MATCH (n) WHERE n.a = 'x' RETURN count(*) AS c"),
    ("UNWIND range(1, 40000) AS i CREATE (a:A {a: i})-[:R]->(:B), (a)-[:R]->(:B)", "MATCH (n:A) DETACH DELETE n",
     "MATCH (n) RETURN count(*) AS c"),
]


@pytest.mark.parametrize("setup, query, probe", REAL_SIGNAL_CASES)
@pytest.mark.parametrize("cls", [c.__name__ for c in GRAPH_CLASSES])
def test_a_real_signal_during_closing_writes_keeps_nothing(cls, setup, query, probe):
    outcome = run_child(
        REAL_SIGNAL_PRELUDE
        + textwrap.dedent(
            f"""
        def make():
            g = kyv.{cls}()
            g.execute({setup!r})
            return g
        def state(g):
            return [g.node_count(), g.edge_count(), g.execute({probe!r})]
        print(json.dumps(interrupt_halfway(make, lambda g: g.execute({query!r}), state)), flush=True)
        """
        ),
        timeout=180,
    )
    assert outcome["unchanged"] is True, outcome


def test_a_real_signal_during_a_bulk_call_creates_nothing():
    outcome = run_child(
        REAL_SIGNAL_PRELUDE
        + textwrap.dedent(
            """
        n = 2000
        rels = [(1 + i % n, 1 + (i * 7) % n, "R", {"k": i}) for i in range(400000)]
        def make():
            g = kyv.Graph()
            g.bulk_create_nodes([(["N"], {}) for _ in range(n)])
            return g
        def state(g):
            return [g.node_count(), g.edge_count()]
        print(json.dumps(interrupt_halfway(make, lambda g: g.bulk_create_relationships(rels), state)), flush=True)
        """
        ),
        timeout=180,
    )
    assert outcome["unchanged"] is True, outcome
