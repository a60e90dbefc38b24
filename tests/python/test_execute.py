"""execute(query, params=None): the methods of the four classes and the module
function — arguments, parameters, rows, error texts, access and rollback."""

import decimal
import math

import pytest

import kyv
from kyv import _kyv

from conftest import GRAPH_CLASSES


def run(target, *args, **kwargs):
    """Runs execute on a graph object or, for None, the module function."""
    return (kyv.execute if target is None else target.execute)(*args, **kwargs)


@pytest.fixture(params=[*GRAPH_CLASSES, None], ids=lambda c: c.__name__ if c else "module")
def target(request):
    """A fresh graph of each class, and the module function (None)."""
    return request.param() if request.param else None


def full_name(target):
    return "execute()" if target is None else f"{type(target).__name__}.execute()"


# ---- Entry points, documentation and the shape of the result.


def test_module_function_returns_rows():
    rows = kyv.execute("RETURN 1 AS num")
    assert rows == [{"num": 1}]
    assert type(rows) is list and type(rows[0]) is dict and type(rows[0]["num"]) is int


def test_module_function_has_a_fresh_graph_per_call():
    assert kyv.execute("CREATE (:Person {name: 'Alice'})") == []
    assert kyv.execute("MATCH (n) RETURN n") == []
    assert kyv.execute("CREATE (n:X) RETURN id(n) AS id") == [{"id": 1}]
    assert kyv.execute("CREATE (n:X) RETURN id(n) AS id") == [{"id": 1}]


def test_module_exports_execute_last():
    assert _kyv.__all__[-1] == "execute"
    assert kyv.execute is _kyv.execute
    assert kyv.execute.__name__ == "execute"
    assert kyv.execute.__text_signature__ == "(query, params=None)"


@pytest.mark.parametrize("cls", GRAPH_CLASSES, ids=lambda c: c.__name__)
def test_method_signature(cls):
    assert cls.execute.__text_signature__ == "($self, query, params=None)"


def test_documentation_texts():
    doc = kyv.Graph.execute.__doc__
    assert doc.splitlines()[0] == "Execute an openCypher query"
    assert "\n\nArgs:\n    query: openCypher query string\n    params: Optional dictionary of query parameters" in doc
    assert "\n\nReturns:\n    List of result rows (dictionaries)" in doc
    assert "\n\nExample:\n    graph = Graph()\n" in doc and "# Alice" in doc
    mod = kyv.execute.__doc__
    assert mod.splitlines()[0] == "Execute an openCypher query on a new graph (convenience function)"
    assert "from kyv import Graph, execute" in mod and 'execute("RETURN 1 AS num")' in mod
    for cls in (kyv.GraphrsGraph, kyv.NetworKitGraph, kyv.RustworkxGraph):
        assert cls.execute.__doc__ is None


def test_rows_follow_column_order(target):
    rows = run(target, "RETURN 2 AS b, 1 AS a, 3 AS c")
    assert list(rows[0]) == ["b", "a", "c"]


def test_rows_in_record_order_and_empty_results(target):
    assert run(target, "UNWIND [3, 1, 2] AS x RETURN x") == [{"x": 3}, {"x": 1}, {"x": 2}]
    assert run(target, "UNWIND [] AS x RETURN x") == []
    assert run(target, "MATCH (n:Nothing) RETURN n") == []


def test_create_without_return(graph):
    assert graph.execute("CREATE (:A), (:B)-[:R]->(:C)") == []
    assert (graph.node_count(), graph.edge_count()) == (3, 1)


def test_union_row_without_a_column_lacks_the_key(target):
    assert run(target, "RETURN 1 AS a UNION RETURN 2 AS b") == [{"a": 1}, {}]
    assert run(target, "RETURN 1 AS a UNION ALL RETURN 1 AS a") == [{"a": 1}, {"a": 1}]


def test_default_column_names_are_the_expression_text(target):
    assert run(target, "WITH 1 AS x RETURN x, x + 1, toString(x)") == [{"x": 1, "x + 1": 2, "toString(x)": "1"}]


def test_last_statement_gives_the_rows(graph):
    rows = graph.execute("CREATE (:A {v: 1}); CREATE (:A {v: 2}); MATCH (n:A) RETURN n.v AS v ORDER BY v")
    assert rows == [{"v": 1}, {"v": 2}]


def test_results_are_fresh_objects(graph):
    graph.execute("CREATE (:A {list: [1, 2], map: {k: 'v'}})")
    first = graph.execute("MATCH (n:A) RETURN n, n.list AS l")
    first[0]["n"]["properties"]["list"].append(3)
    first[0]["l"].append(4)
    assert graph.execute("MATCH (n:A) RETURN n.list AS l") == [{"l": [1, 2]}]


# ---- Parameters.

class Index:
    def __index__(self):
        return 41


class Floaty:
    def __float__(self):
        return 2.5


PARAMETERS = [
    ("none", None, None),
    ("true", True, True),
    ("false", False, False),
    ("int", 5, 5),
    ("int-max", 2**63 - 1, 2**63 - 1),
    ("int-min", -(2**63), -(2**63)),
    ("int-beyond-64-bits", 2**63, float(2**63)),
    ("float", 1.25, 1.25),
    ("negative-zero", -0.0, -0.0),
    ("infinity", math.inf, math.inf),
    ("str", "héllo ✓", "héllo ✓"),
    ("empty-str", "", ""),
    ("list", [1, "a", None, [2.5]], [1, "a", None, [2.5]]),
    ("empty-list", [], []),
    ("dict-keeps-order", {"z": 1, "a": {"y": [True]}}, {"z": 1, "a": {"y": [True]}}),
    ("empty-dict", {}, {}),
    ("__index__", Index(), 41),
    ("__float__", Floaty(), 2.5),
    ("decimal", decimal.Decimal("0.5"), 0.5),
]


@pytest.mark.parametrize("value, expected", [p[1:] for p in PARAMETERS], ids=[p[0] for p in PARAMETERS])
def test_parameter_kinds_round_trip(target, value, expected):
    rows = run(target, "RETURN $p AS p", {"p": value})
    got = rows[0]["p"]
    assert got == expected and type(got) is type(expected)
    if isinstance(expected, dict):
        assert list(got) == list(expected)
    if expected == 0.0:
        assert math.copysign(1, got) == math.copysign(1, expected)


def test_nan_parameter(target):
    assert math.isnan(run(target, "RETURN $p AS p", {"p": math.nan})[0]["p"])


def test_numpy_parameters(target):
    np = pytest.importorskip("numpy")
    rows = run(target, "RETURN $b AS b, $i AS i, $f AS f", {"b": np.bool_(True), "i": np.int32(-7), "f": np.float32(0.5)})
    assert rows == [{"b": True, "i": -7, "f": 0.5}]
    assert [type(v) for v in rows[0].values()] == [bool, int, float]


def test_parameters_are_usable_in_expressions(target):
    rows = run(target, "RETURN $x + 1 AS a, $m.k AS b, $l[1] AS c, size($s) AS d", {"x": 5, "m": {"k": "v"}, "l": [1, 2], "s": "abc"})
    assert rows == [{"a": 6, "b": "v", "c": 2, "d": 3}]


@pytest.mark.parametrize("params", [None, {}], ids=["None", "empty"])
def test_absent_none_and_empty_params_agree(target, params):
    assert run(target, "RETURN 1 AS x", params) == run(target, "RETURN 1 AS x") == run(target, "RETURN 1 AS x", params=params)


def test_missing_parameter_is_an_execution_error(target):
    with pytest.raises(RuntimeError, match=r"^Query execution error: "):
        run(target, "RETURN $missing + 1 AS x")


def test_parameter_subclasses():
    class D(dict):
        def __iter__(self):
            raise AssertionError("the stored entries are read directly")

        def items(self):
            raise AssertionError("the stored entries are read directly")

    class S(str):
        pass

    rows = kyv.execute(S("RETURN $a AS a, $b AS b"), D({S("a"): 1, "b": S("x")}))
    assert rows == [{"a": 1, "b": "x"}]
    assert type(rows[0]["b"]) is str


class DistinctText(str):
    """A str subclass whose objects are distinct dict keys however equal their texts."""

    def __hash__(self):
        return id(self)

    def __eq__(self, other):
        return self is other


@pytest.mark.parametrize(
    "make, expected",
    [
        (lambda: {"a": 1, DistinctText("a"): 2, "b": 3}, {"a": 2, "b": 3}),
        (lambda: {DistinctText("a"): 1, "a": 2, "b": 3}, {"a": 2, "b": 3}),
        (lambda: {"b": 3, DistinctText("a"): [1], DistinctText("a"): "x"}, {"a": "x", "b": 3}),
    ],
    ids=["str-then-subclass", "subclass-then-str", "two-subclass-keys"],
)
def test_parameter_keys_of_one_text(target, make, expected):
    # Keys that the dict holds apart but that name one parameter: the later value is taken.
    assert run(target, "RETURN $a AS a, $b AS b", make()) == [expected]


def test_parameters_used_as_query_parameters_not_variables(graph):
    with pytest.raises(RuntimeError, match="Variable not found: p"):
        graph.execute("RETURN p AS x", {"p": 1})


ARGUMENT_ERRORS = [
    ((), {}, TypeError, "{F} missing 1 required positional argument: 'query'"),
    (("RETURN 1", None, 3), {}, TypeError, "{F} takes from 1 to 2 positional arguments but 3 were given"),
    (("RETURN 1",), {"query": "RETURN 1"}, TypeError, "{F} got multiple values for argument 'query'"),
    (("RETURN 1",), {"parameters": {}}, TypeError, "{F} got an unexpected keyword argument 'parameters'"),
    ((5,), {}, TypeError, "argument 'query': 'int' object is not an instance of 'str'"),
    ((None,), {}, TypeError, "argument 'query': 'None' is not an instance of 'str'"),
    ((b"RETURN 1",), {}, TypeError, "argument 'query': 'bytes' object is not an instance of 'str'"),
    (("RETURN 1", [("p", 1)]), {}, TypeError, "argument 'params': 'list' object is not an instance of 'dict'"),
    (("RETURN 1",), {"params": 0}, TypeError, "argument 'params': 'int' object is not an instance of 'dict'"),
    (("RETURN $p", {1: 2}), {}, TypeError, "'int' object is not an instance of 'str'"),
    (("RETURN $p", {None: 2}), {}, TypeError, "'None' is not an instance of 'str'"),
    (("RETURN $p", {"p": {1, 2}}), {}, ValueError, "Unsupported Python type for Cypher value: <class 'set'>"),
    (("RETURN $p", {"p": (1, 2)}), {}, ValueError, "Unsupported Python type for Cypher value: <class 'tuple'>"),
    (("RETURN $p", {"p": [1, {"k": b"x"}]}), {}, ValueError, "Unsupported Python type for Cypher value: <class 'bytes'>"),
    (("RETURN $p", {"p": 10**400}), {}, ValueError, "Unsupported Python type for Cypher value: <class 'int'>"),
    (("RETURN $p", {"p": {"ok": 1, 2: 3}}), {}, TypeError, "'int' object is not an instance of 'str'"),
]


@pytest.mark.parametrize("args, kwargs, error, message", ARGUMENT_ERRORS)
def test_argument_and_parameter_errors(target, args, kwargs, error, message):
    with pytest.raises(error) as e:
        run(target, *args, **kwargs)
    assert type(e.value) is error
    assert str(e.value) == message.format(F=full_name(target))
    # Nothing was taken or left behind: the next call works.
    assert run(target, "RETURN 1 AS x") == [{"x": 1}]


def test_lone_surrogate_query_is_the_interpreters_error(target):
    with pytest.raises(UnicodeEncodeError):
        run(target, "RETURN '\ud800' AS x")
    with pytest.raises(UnicodeEncodeError):
        run(target, "RETURN $p AS x", {"\ud800": 1})


# ---- Errors of the run.

RUN_ERRORS = [
    ("RETURN x", "Variable not found: x"),
    ("RETURN 9223372036854775807 + 1 AS x", "Invalid argument: integer overflow in addition"),
    ("CALL db.nope() YIELD x RETURN x", "Procedure not found: db.nope"),
    ("CREATE CONSTRAINT ON (n:P) ASSERT n.id IS UNIQUE", "Unexpected rule: expected schema command, found create_constraint"),
    # A NUL inside a message is part of it, and so is what follows.
    ("RETURN `a\x00b`", "Variable not found: a\x00b"),
    ("RETURN date('a\x00b')", "Invalid argument: Invalid date string 'a\x00b'"),
]


@pytest.mark.parametrize("query, text", RUN_ERRORS)
def test_execution_error_texts(target, query, text):
    with pytest.raises(RuntimeError) as e:
        run(target, query)
    assert type(e.value) is RuntimeError
    assert str(e.value) == "Query execution error: " + text


def test_syntax_error_text(target):
    with pytest.raises(RuntimeError) as e:
        run(target, "RETURN")
    text = str(e.value)
    assert text.startswith("Query execution error: Parse error: ")
    assert " --> 1:7" in text and "expected projection_body" in text


def test_object_is_usable_after_a_failed_run(graph):
    with pytest.raises(RuntimeError):
        graph.execute("RETURN nope")
    assert graph.execute("CREATE (n) RETURN id(n) AS id") == [{"id": 1}]


# ---- Access: the method holds exclusive access through parameter conversion.


class Probe:
    """Runs `action` from __index__ (during parameter conversion) and records it."""

    def __init__(self, action):
        self.action = action
        self.seen = []

    def __index__(self):
        try:
            self.action()
            self.seen.append("ok")
        except Exception as e:  # noqa: BLE001 - recording is the point
            self.seen.append(f"{type(e).__name__}: {e}")
        return 1


@pytest.mark.parametrize(
    "nested, expected",
    [
        (lambda g: g.execute("RETURN 1"), "RuntimeError: Already borrowed"),
        (lambda g: g.execute(5), "RuntimeError: Already borrowed"),  # access before argument conversion
        (lambda g: g.execute(), "TypeError: {C}.execute() missing 1 required positional argument: 'query'"),
        (lambda g: g.node_count(), "RuntimeError: Already mutably borrowed"),
        (lambda g: repr(g), "RuntimeError: Already mutably borrowed"),
        (lambda g: kyv.execute("RETURN 1"), "ok"),
    ],
    ids=["execute", "execute-bad-query", "execute-no-arguments", "node_count", "repr", "module-function"],
)
def test_nested_calls_during_parameter_conversion(graph, nested, expected):
    probe = Probe(lambda: nested(graph))
    assert graph.execute("RETURN $p AS p", {"p": probe}) == [{"p": 1}]
    assert probe.seen == [expected.format(C=type(graph).__name__)]
    assert graph.execute("RETURN 2 AS x") == [{"x": 2}]


def test_nested_execute_is_refused_inside_an_execute_of_the_same_object_only(graph_class):
    a, b = graph_class(), graph_class()
    probe = Probe(lambda: b.execute("CREATE (:FromNested)"))
    a.execute("CREATE (:Outer {v: $p})", {"p": probe})
    assert probe.seen == ["ok"]
    assert (a.node_count(), b.node_count()) == (1, 1)


class Mutate:
    def __init__(self, change):
        self.change = change
        self.target = None

    def __index__(self):
        self.change(self.target)
        return 1


@pytest.mark.parametrize(
    "change, message",
    [
        (lambda d: d.__setitem__("zz", 0), "dictionary changed size during iteration"),
        (lambda d: (d.pop("b"), d.__setitem__("c", 3)), "dictionary keys changed during iteration"),
    ],
)
def test_params_dict_changed_during_conversion(graph, change, message):
    m = Mutate(change)
    params = {"a": 1, "b": m} if "keys" in message else {"a": m, "b": 2}
    m.target = params
    with pytest.raises(RuntimeError) as e:
        graph.execute("CREATE (:A) RETURN $a", params)
    assert str(e.value) == message
    assert graph.node_count() == 0


# ---- Rollback: a failing script leaves the store exactly as it was.


def build_fixture(graph):
    graph.execute(
        "CREATE (a:Person {name: 'Ann', age: 30})-[:KNOWS {since: 2001}]->(b:Person {name: 'Bob', age: 40}),"
        " (b)-[:WORKS_AT]->(c:Company {name: 'Acme'}), (a)-[:LIKES]->(a)"
    )


def snapshot(graph):
    """Counts and every node and relationship, ids included."""
    nodes = graph.execute("MATCH (n) RETURN n ORDER BY id(n)")
    rels = graph.execute("MATCH ()-[r]->() RETURN r ORDER BY id(r)")
    for row in nodes:
        row["n"]["labels"] = sorted(row["n"]["labels"])
    return graph.node_count(), graph.edge_count(), nodes, rels


FAILING_SCRIPTS = [
    ("create-then-fail", "CREATE (:New {v: 1})-[:R]->(:New); RETURN missing"),
    ("partial-writes-of-failing-statement", "UNWIND [1, 2, 3] AS x CREATE (:T {v: x}) WITH x RETURN 9223372036854775807 + x"),
    ("set-properties", "MATCH (n:Person) SET n.age = n.age + 1, n.extra = 'x' WITH n RETURN n.nope + missing"),
    ("replace-properties", "MATCH (n:Company) SET n = {other: 1}; MATCH ()-[r:KNOWS]->() SET r.since = 0; RETURN missing"),
    ("labels", "MATCH (n:Person) SET n:Extra REMOVE n:Person; RETURN missing"),
    ("remove-property", "MATCH (n:Person) REMOVE n.age; MATCH (c:Company) SET c += {k: [1]}; RETURN missing"),
    ("merge", "MERGE (n:Person {name: 'Zed'}) ON CREATE SET n.v = 1 MERGE (m:Person {name: 'Ann'}) ON MATCH SET m.seen = true; RETURN missing"),
    ("delete-relationship", "MATCH ()-[r:KNOWS]->() DELETE r; RETURN missing"),
    ("detach-delete", "MATCH (n:Person {name: 'Bob'}) DETACH DELETE n; RETURN missing"),
    ("delete-all", "MATCH (n) DETACH DELETE n WITH count(*) AS c RETURN c + missing"),
    ("mixed", "CREATE (x:X); MATCH (n:Person) SET n.k = 1; MATCH (c:Company) DETACH DELETE c; CREATE (:Y); RETURN missing"),
]


@pytest.mark.parametrize("script", [s for _, s in FAILING_SCRIPTS], ids=[name for name, _ in FAILING_SCRIPTS])
def test_failing_script_leaves_the_store_unchanged(graph, script):
    build_fixture(graph)
    before = snapshot(graph)
    with pytest.raises(RuntimeError, match=r"^Query execution error: "):
        graph.execute(script)
    assert snapshot(graph) == before


@pytest.mark.parametrize("name, script", FAILING_SCRIPTS, ids=[n for n, _ in FAILING_SCRIPTS])
def test_failing_script_restores_the_content(graph, name, script):
    """The same as above with ids left out: what the store holds comes back."""

    def content(snap):
        nodes, edges, node_rows, rel_rows = snap
        by_id = {row["n"]["id"]: row["n"]["properties"].get("name") for row in node_rows}
        return (
            nodes,
            edges,
            sorted(repr((r["n"]["labels"], r["n"]["properties"])) for r in node_rows),
            sorted(repr((by_id[r["r"]["start_node_id"]], by_id[r["r"]["end_node_id"]], r["r"]["type"], r["r"]["properties"])) for r in rel_rows),
        )

    build_fixture(graph)
    before = content(snapshot(graph))
    with pytest.raises(RuntimeError):
        graph.execute(script)
    assert content(snapshot(graph)) == before


def test_earlier_successful_call_is_kept(graph):
    graph.execute("CREATE (:Kept)")
    with pytest.raises(RuntimeError):
        graph.execute("CREATE (:Dropped); RETURN missing")
    assert graph.execute("MATCH (n) RETURN labels(n) AS l") == [{"l": ["Kept"]}]


def test_results_leave_the_cycle_collector_as_they_found_it():
    import gc

    g = kyv.Graph()
    g.execute("UNWIND range(1, 100) AS i CREATE (:N {i: i})")
    was = gc.isenabled()
    try:
        for enabled in (True, False):
            (gc.enable if enabled else gc.disable)()
            rows = g.execute("MATCH (n:N) RETURN n ORDER BY n.i")
            assert len(rows) == 100 and rows[0]["n"]["properties"] == {"i": 1}
            assert gc.isenabled() is enabled
            # A failing conversion leaves it alone too.
            with pytest.raises(ValueError):
                g.execute("RETURN date({year: 10000}) AS d")
            assert gc.isenabled() is enabled
    finally:
        (gc.enable if was else gc.disable)()


# ---- CREATE reading the entries of unwound rows.

CREATE_ROWS = [
    {"a": 1, "b": "text", "c": 2.5},
    {"a": None, "b": "a longer text than fits inline", "c": [1, "x", None]},
    {"b": {"k": [1, 2]}, "c": -(2**63)},  # no "a"
    {},
    {"a": [], "b": float("inf"), "c": True},
]


@pytest.mark.parametrize(
    "rows",
    [CREATE_ROWS, [CREATE_ROWS[0], None, CREATE_ROWS[1]], [CREATE_ROWS[0], 7], [CREATE_ROWS[0], "s"]],
    ids=["maps", "null-row", "integer-row", "string-row"],
)
def test_create_from_row_entries_matches_the_general_evaluation(graph_class, rows):
    # `(r.a)` takes the general evaluation; `r.a` reads the row's map in place.
    outcomes = []
    for written in ("{a: r.a, b: r.b, c: r.c}", "{a: (r.a), b: (r.b), c: (r.c)}"):
        g = graph_class()
        try:
            g.execute(f"UNWIND $rows AS r CREATE (:R {written})", {"rows": rows})
            outcomes.append(g.execute("MATCH (n:R) RETURN properties(n) AS p ORDER BY id(n)"))
        except Exception as e:  # noqa: BLE001 - the outcome compared is the error itself
            outcomes.append((type(e), str(e), g.node_count()))
    assert outcomes[0] == outcomes[1]
    if rows is CREATE_ROWS:
        assert [r["p"] for r in outcomes[0]] == [{k: row.get(k) for k in "abc"} for row in rows]
