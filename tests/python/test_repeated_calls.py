"""One text called again and again, as a loop of small queries calls it: every call
answers as the row pipeline answers it, whatever the parameters, the texts called
in between or the changes made to the graph."""

import random

import pytest

from kyv import _kyv

from conftest import GRAPH_CLASSES, reference_pipeline, scaled

LONG = "x" * 40


def filled(graph_class):
    g = graph_class()
    g.execute("UNWIND range(1, 40) AS i CREATE (:P {id: i, name: 'p' + toString(i), age: i % 7})")
    return g


def answer(g, query, params):
    """The rows with their keys in order, or the error's type and text."""
    try:
        return [list(row.items()) for row in g.execute(query, params)]
    except Exception as e:  # noqa: BLE001 - the error is part of the answer
        return (type(e).__name__, str(e))


def reference_answer(graph_class, query, params):
    with reference_pipeline():
        return answer(filled(graph_class), query, params)


# Each text with the parameters of its calls, in order.
CALLS = [
    ("MATCH (p:P {id: $id}) RETURN p.name AS name, p.age AS age",
     [{"id": 3}, {"id": 17}, {"id": 5.0}, {"id": "3"}, {"id": None}, {}, {"id": 40}, {"id": 99}]),
    ("MATCH (p:P {id: $id}) RETURN p.name AS name, $tag AS tag",
     [{"id": 1, "tag": LONG}, {"id": 2, "tag": [1, "é", None]}, {"id": 3, "tag": {"k": [LONG]}},
      {"id": 4, "tag": None}, {"id": 5}]),
    ("MATCH (p:P) WHERE p.id IN $ids RETURN p.id AS id ORDER BY id DESC",
     [{"ids": [2, 9, 2]}, {"ids": []}, {"ids": None}, {"ids": list(range(0, 50, 3))}, {"ids": 4}]),
    ("MATCH (p:P {id: $id}) RETURN p.name AS name, 10 / $d AS q",
     [{"id": 6, "d": 2}, {"id": 6, "d": 0}, {"id": 7, "d": "x"}, {"id": 8, "d": 5}]),
    ("RETURN $x + 1 AS y", [{"x": 1}, {"x": 1.5}, {"x": "a"}, {"x": None}, {}, {"x": 2}]),
    ("UNWIND $l AS x RETURN x", [{"l": [1, 2]}, {"l": []}, {"l": [LONG, LONG]}, {"l": 7}]),
    # Parts of one text that take different roads, each remembered with its own plans.
    ("MATCH (p:P {id: $id}) RETURN p.name AS name "
     "UNION ALL MATCH (p:P {id: $id}) WITH p.name AS name WHERE name <> 'p1' RETURN name "
     "UNION ALL RETURN $x AS name "
     "UNION ALL MATCH (p:P {id: $id}) OPTIONAL MATCH (q:P {id: $x}) RETURN coalesce(q.name, 'none') AS name",
     [{"id": 1, "x": 2}, {"id": 3, "x": "s"}, {"id": 99, "x": None}, {"id": 4}]),
]


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_each_call_answers_as_the_row_pipeline(graph_class):
    g = filled(graph_class)
    for query, runs in CALLS:
        for _ in range(2):
            for params in runs:
                assert answer(g, query, params) == reference_answer(graph_class, query, params), (query, params)


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_texts_naming_the_same_columns_in_turn(graph_class):
    """Rows of other layouts under the same column names, and results without rows,
    called in turn: each row holds its own values under the columns in order."""
    g = filled(graph_class)
    texts = [
        ("MATCH (p:P {id: $a}) RETURN p.id AS a, p.name AS b", {"a": 2}, [[("a", 2), ("b", "p2")]]),
        ("WITH $b AS b, $a AS a RETURN a, b", {"a": 1, "b": "z"}, [[("a", 1), ("b", "z")]]),
        ("WITH $a AS x, $b AS b RETURN b AS a, x AS b", {"a": 1, "b": "z"}, [[("a", "z"), ("b", 1)]]),
        ("MATCH (p:P {id: $a}) RETURN p.id AS a, p.name AS b", {"a": 0}, []),
        ("RETURN 1 AS a, 2 AS b UNION ALL WITH 4 AS b, 3 AS a RETURN a, b", {},
         [[("a", 1), ("b", 2)], [("a", 3), ("b", 4)]]),
        ("MATCH (p:P {id: $a}) RETURN p.name AS b, p.id AS a", {"a": 5}, [[("b", "p5"), ("a", 5)]]),
    ]
    for _ in range(3):
        for query, params, expected in texts:
            assert answer(g, query, params) == expected, query


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_reads_see_the_graph_as_the_last_call_left_it(graph_class):
    g = filled(graph_class)
    read = "MATCH (p:P {id: $id}) RETURN p.name AS name, p.seen AS seen"
    assert g.execute(read, {"id": 5}) == [{"name": "p5", "seen": None}]
    g.execute("MATCH (p:P {id: $id}) SET p.seen = $t, p.id = 50", {"id": 5, "t": LONG})
    assert g.execute(read, {"id": 5}) == []
    assert g.execute(read, {"id": 50}) == [{"name": "p5", "seen": LONG}]
    # A call that fails takes its changes back; the next read sees none of them.
    with pytest.raises(RuntimeError):
        g.execute("MATCH (p:P {id: $id}) SET p.seen = 1 RETURN 1 / $d AS boom", {"id": 50, "d": "x"})
    assert g.execute(read, {"id": 50}) == [{"name": "p5", "seen": LONG}]


@pytest.mark.parametrize("text", [
    "", "a", "abcdefg", "abcdefgh", "abcdefghi", "é", "abcdefgé", "abcdefghijklmnoé", "\x7f" * 9,
    "nul\x00inside", "日本語のテキスト", "emoji 🙂 at the end", "a" * 300, "a" * 299 + "\x80",
])
def test_texts_come_back_as_they_went_in(graph, text):
    assert graph.execute("RETURN $s AS s, [$s] AS l, {k: $s} AS m", {"s": text}) == [
        {"s": text, "l": [text], "m": {"k": text}}]
    graph.execute("CREATE (:T {s: $s})", {"s": text})
    assert graph.execute("MATCH (t:T) RETURN t.s AS s, t", {}) == [
        {"s": text, "t": graph.execute("MATCH (t:T) RETURN t", {})[0]["t"]}]
    assert graph.execute("MATCH (t:T) RETURN t", {})[0]["t"]["properties"] == {"s": text}


def test_columns_of_repeated_texts(graph):
    """Texts that repeat, change, or give way to other values from row to row."""
    column = ["a", "a", "b", "a", 1, "a", None, "a", "", "", "ab", "a", "é", "é", "e", [LONG], LONG, LONG]
    rows = graph.execute("UNWIND range(0, size($l) - 1) AS i RETURN $l[i] AS x, i % 2 = 0 AS even, 'k' AS k",
                         {"l": column})
    assert [row["x"] for row in rows] == column
    assert [row["k"] for row in rows] == ["k"] * len(column)
    graph.execute("UNWIND $l AS s CREATE (:T {s: s})", {"l": ["x", "y", "y", "x"] * 300})
    with reference_pipeline():
        expected = graph.execute("MATCH (t:T) RETURN t.s AS s, labels(t)[0] AS label ORDER BY s")
    assert graph.execute("MATCH (t:T) RETURN t.s AS s, labels(t)[0] AS label ORDER BY s") == expected
    assert [row["s"] for row in expected] == ["x"] * 600 + ["y"] * 600


# Groupings called again with more, fewer and no groups, and with a failing row: a
# text's grouped output keeps its buffers from call to call, and none of one call's
# groups, values or errors may reach the next.
GROUPED = [
    ("MATCH (p:P) WHERE p.id <= $n RETURN p.id % $m AS k, count(*) AS c, collect(p.id) AS ids, "
     "count(DISTINCT p.age) AS d, sum(p.age) AS s",
     [{"n": 5, "m": 2}, {"n": 40, "m": 13}, {"n": 0, "m": 3}, {"n": 12, "m": 9}, {"n": 40, "m": 40},
      {"n": 3, "m": 1}, {"n": 40, "m": 8}]),
    ("MATCH (p:P) WHERE p.id <= $n RETURN p.age AS age, sum(CASE WHEN p.id = $bad THEN 'x' ELSE p.id END) AS s",
     [{"n": 10, "bad": 0}, {"n": 10, "bad": 4}, {"n": 20, "bad": 0}, {"n": 40, "bad": 33}, {"n": 2, "bad": 0}]),
    ("MATCH (p:P) WHERE p.id <= $n RETURN p.id % $m AS k, count(*) AS c ORDER BY c DESC, k LIMIT 4",
     [{"n": 40, "m": 11}, {"n": 6, "m": 2}, {"n": 40, "m": 3}]),
    ("MATCH (p:P {id: $id}) OPTIONAL MATCH (p)-[r:K]->() WITH p, count(r) AS o "
     "OPTIONAL MATCH (p)<-[s:K]-() RETURN o, count(s) AS i",
     [{"id": 1}, {"id": 20}, {"id": 99}, {"id": 40}, {"id": 2}]),
    ("MATCH (p:P)-[:K]->(q) WHERE p.id <= $n RETURN p.id AS id, count(q) AS c, collect(DISTINCT q.age) AS ages",
     [{"n": 3}, {"n": 40}, {"n": 0}, {"n": 9}]),
]


def linked(graph_class):
    g = filled(graph_class)
    g.execute("MATCH (a:P), (b:P) WHERE b.id IN [a.id + 1, a.id * 2, a.id] CREATE (a)-[:K]->(b)")
    return g


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_groupings_called_again_answer_as_the_row_pipeline(graph_class):
    g = linked(graph_class)
    with reference_pipeline():
        expected = {(query, i): answer(linked(graph_class), query, params)
                    for query, runs in GROUPED for i, params in enumerate(runs)}
    for _ in range(2):
        for query, runs in GROUPED:
            for i, params in enumerate(runs):
                assert answer(g, query, params) == expected[(query, i)], (query, params)


class Text(str):
    """A str subclass: a text that may not be kept by its object."""


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_lone_returns_called_in_turn(graph_class):
    """RETURN parts alone, each keeping its column names from call to call, called in a
    random order through the same str, a copy of it and a str subclass, with failing
    calls and point writes between them: every row holds the keys of its own text, in
    order, with the values of its own call."""
    texts = [
        "RETURN $a AS a, $b AS b",
        "RETURN $b AS b, $a AS a",
        "RETURN $a AS b, $b AS a",
        "RETURN $a AS x",
        "RETURN $a AS a, $b AS b, $a + 1 AS c",
        "RETURN 1 / $a AS a, $b AS b",
        "RETURN $a AS a, $a AS `a `",
        "RETURN $a AS a, $b AS a",
        "RETURN $a AS a, [$b, 1.5] AS l, {k: $a} AS m, $a IS NULL AS n",
        "MERGE (p:P {id: $a})",
        "MATCH (p:P {id: $a}) SET p:Q",
        "MATCH (p:P {id: $a}) RETURN p.id AS a, p.name AS b",
        # Parts whose roads make their names on each run.
        "MATCH (p:P) WHERE p.id = $a RETURN count(p) AS b, $b AS a",
        "WITH $a AS a RETURN a AS b, $b AS a ORDER BY b",
        "RETURN $a AS b UNION ALL RETURN $b AS b",
        "MATCH (p:P {id: $a}) SET p.seen = $b RETURN p.seen AS a, p.id AS b",
    ]
    rng = random.Random(11)
    values = [0, 1, 2, 2.5, "s", LONG, None, [1, None], {"k": "v"}, True]
    calls = []
    for _ in range(scaled(120)):
        text = rng.choice(texts)
        via = rng.choice([lambda t: t, lambda t: "".join(list(t)), Text])
        params = {k: rng.choice(values) for k in "ab" if rng.random() < 0.9}
        calls.append((text, via, params))
    g = filled(graph_class)
    got = [answer(g, via(text), params) for text, via, params in calls]
    with reference_pipeline():
        r = filled(graph_class)
        expected = [answer(r, text, params) for text, _, params in calls]
    assert got == expected


def graph_state(g):
    with reference_pipeline():
        return [(sorted(n["l"]), list(n["p"].items())) for n in g.execute(
            "MATCH (n) RETURN id(n) AS id, labels(n) AS l, properties(n) AS p ORDER BY id")]


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_point_merges_on_a_changing_graph(graph_class):
    """A MERGE of one labelled node by one key, called again and again while other
    calls change the graph under it: keys made floats, strings, nulls, integers
    past the doubles' exact range and back, labels taken and given, duplicates
    made and nodes deleted, failing calls and Ctrl-C between. Each call answers,
    and leaves the graph, as the row pipeline does."""
    big = 2 ** 53
    keys = [0, 1, 2, 3, 7, 11, 39, 40, 41, 60, -5, 2.0, 2.5, 3.0, "3", "x", None, True, big, big + 1, big - 1,
            -big, -big - 1, 2 ** 62, [1, 2]]
    merges = [
        "MERGE (p:P {id: $id})",
        "MERGE (p:P {id: $id}) ON CREATE SET p.made = true",
        "MERGE (p:P {id: $id}) ON MATCH SET p.hits = coalesce(p.hits, 0) + 1",
        "MERGE (p:Q {id: $id})",
    ]
    changes = [
        "MATCH (p:P {id: $id}) SET p.id = $to",
        "MATCH (p {id: $id}) REMOVE p.id",
        "MATCH (p:P {id: $id}) REMOVE p:P SET p:Q",
        "MATCH (p:Q {id: $id}) SET p:P",
        "MATCH (p {id: $id}) DETACH DELETE p",
        "CREATE (:P {id: $id})",
        "CREATE (:P {id: $id, other: 1}), (:Q {id: $to})",
        "MATCH (p:P {id: $id}) SET p.id = $to RETURN 1 / 0 AS boom",
    ]
    rng = random.Random(29)
    g, r = filled(graph_class), filled(graph_class)
    for step in range(scaled(160)):
        if rng.random() < 0.45:
            query = rng.choice(merges)
        else:
            query = rng.choice(changes)
        params = {"id": rng.choice(keys), "to": rng.choice(keys)}
        if rng.random() < 0.05:
            del params["id"]
        if query.startswith("MERGE") and rng.random() < 0.1:
            # Ctrl-C at the run's first question: nothing of the call stays.
            before = graph_state(g)
            _kyv.__interrupt_at__(1)
            try:
                g.execute(query, params)
                interrupted = False
            except KeyboardInterrupt:
                interrupted = True
            finally:
                _kyv.__interrupt_at__(0)
            if interrupted:
                assert graph_state(g) == before, (step, query, params)
                continue
            with reference_pipeline():
                answer(r, query, params)
        else:
            got = answer(g, query, params)
            with reference_pipeline():
                assert got == answer(r, query, params), (step, query, params)
        if step % 5 == 0:
            assert graph_state(g) == graph_state(r), (step, query, params)
    assert graph_state(g) == graph_state(r)


# (key the node is made with, key it is set to, key merged before and after the change)
KEY_CHANGES = [
    (2 ** 53, 2 ** 53 + 1, 2 ** 53),  # the same double, another integer
    (2 ** 53 + 1, 2 ** 53, 2 ** 53 + 1),
    (2 ** 53 + 1, 2 ** 53, 2 ** 53),
    (2, 2.0, 2),
    (2.0, 2, 2),
    (3, "3", 3),
    (3, None, 3),
    (3, [3], 3),
    (-(2 ** 53), -(2 ** 53) - 1, -(2 ** 53)),
]


@pytest.mark.parametrize("graph_class", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_point_merge_after_a_key_changes(graph_class):
    """A kept MERGE of a key, then the only node's key changed to a value that shares
    or loses the key's number, then the MERGE again: it makes a node exactly when the
    row pipeline does."""
    for made, changed, merged in KEY_CHANGES:
        states = []
        for forced in (False, True):
            previous = _kyv.__reference_pipeline__(forced)
            try:
                g = graph_class()
                g.execute("CREATE (:P {id: $k})", {"k": made})
                g.execute("MERGE (:P {id: $k})", {"k": merged})
                g.execute("MATCH (p:P) SET p.id = $k", {"k": changed})
                g.execute("MERGE (:P {id: $k})", {"k": merged})
            finally:
                _kyv.__reference_pipeline__(previous)
            states.append(graph_state(g))
        assert states[0] == states[1], (made, changed, merged)
