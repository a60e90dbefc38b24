"""Python objects to property values, seen through create_node."""

import collections
import datetime
import decimal
import enum
import fractions
import math

import pytest

import kyv


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value

    def __repr__(self):  # a stable test id: each xdist worker collects on its own
        return f"Index({self.value!r})"


class FloatOnly:
    def __float__(self):
        return 2.5

    def __repr__(self):
        return "FloatOnly()"


class Text(str):
    pass


class Items(list):
    pass


class Mapping(dict):
    pass


class Colour(enum.IntEnum):
    RED = 1


ACCEPTED = [
    None,
    True,
    False,
    0,
    -1,
    2**63 - 1,
    -(2**63),
    2**63,  # becomes the nearest float
    -(2**63) - 1,
    10**300,
    1.5,
    -0.0,
    math.inf,
    math.nan,
    "",
    "naïve ☃ 𝄞",
    Text("sub"),
    [],
    [1, 2.5, "x", None, [True]],
    Items([1, Items([2])]),
    {},
    {"a": {"b": {"c": [1, {"d": None}]}}},
    Mapping(a=1),
    collections.OrderedDict(a=1),
    collections.defaultdict(list, a=[1]),
    Colour.RED,
    Index(5),
    Index(2**64),  # beyond 64 bits: taken as a float
    FloatOnly(),
    decimal.Decimal("1.25"),
    fractions.Fraction(1, 3),
]


@pytest.mark.parametrize("value", ACCEPTED, ids=repr)
def test_accepted_property_values(graph, value):
    assert graph.create_node(["A"], {"p": value}) == 1
    assert graph.create_node(["A"], {"outer": [value], "nested": {"p": value}}) == 2


REFUSED = [
    ((1, 2), "<class 'tuple'>"),
    ({1}, "<class 'set'>"),
    (frozenset(), "<class 'frozenset'>"),
    (b"bytes", "<class 'bytes'>"),
    (bytearray(b"x"), "<class 'bytearray'>"),
    (1j, "<class 'complex'>"),
    (range(3), "<class 'range'>"),
    (datetime.date(2024, 1, 2), "<class 'datetime.date'>"),
    (datetime.datetime(2024, 1, 2), "<class 'datetime.datetime'>"),
    (datetime.timedelta(1), "<class 'datetime.timedelta'>"),
    (object(), "<class 'object'>"),
    (10**400, "<class 'int'>"),
    ("\ud800", "<class 'str'>"),
    (Index(10**400), "<class 'test_conversion.Index'>"),
    (kyv.Graph, "<class 'type'>"),
]


@pytest.mark.parametrize("value, type_repr", REFUSED, ids=[type(v).__name__ for v, _ in REFUSED])
def test_refused_property_values(graph, value, type_repr):
    message = "Unsupported Python type for Cypher value: " + type_repr
    for properties in ({"p": value}, {"p": [1, value]}, {"p": {"q": value}}):
        with pytest.raises(ValueError) as e:
            graph.create_node(["A"], properties)
        assert type(e.value) is ValueError
        assert str(e.value) == message
    assert graph.node_count() == 0


def test_first_failing_element_decides(graph):
    with pytest.raises(ValueError, match=r"<class 'set'>$"):
        graph.create_node([], {"p": [1, {2}, (3,)]})
    with pytest.raises(TypeError, match=r"^'int' object is not an instance of 'str'$"):
        graph.create_node([], {"p": {1: {2}}})


def test_numpy_scalars():
    np = pytest.importorskip("numpy")
    g = kyv.Graph()
    for value in (np.bool_(True), np.bool_(False), np.int64(5), np.int8(-3), np.uint64(2**64 - 1), np.float32(1.5)):
        g.create_node([], {"p": value, "l": [value]})
    assert g.node_count() == 6
    with pytest.raises(ValueError, match=r"numpy\.ndarray"):
        g.create_node([], {"p": np.array([1, 2])})


def test_failing_conversion_hooks_are_quiet(graph):
    class Refusing:
        def __index__(self):
            raise ArithmeticError("no")

        def __float__(self):
            raise ArithmeticError("no")

    with pytest.raises(ValueError, match="Unsupported Python type for Cypher value: <class 'test_conversion"):
        graph.create_node([], {"p": Refusing()})


# ---- What a conversion hook raised, or why a text did not encode, stays with the
# ValueError as its cause, in every way values come in; nothing is written.


class RaisingIndex:
    def __index__(self):
        raise ZeroDivisionError("from __index__")


class RaisingFloat:
    def __float__(self):
        raise LookupError("from __float__")


class StrRaising(str):
    def __str__(self):
        raise AssertionError("never called: the text is read directly")


def writers(graph):
    """Each way a property or parameter value reaches the engine, with the note a bulk
    call adds naming the failing element."""
    ways = [
        (lambda v: graph.create_node(["A"], {"p": v}), None),
        (lambda v: graph.create_relationship(1, 1, "R", {"p": [0, v]}), None),
        (lambda v: graph.execute("CREATE (n {p: $p})", {"p": {"q": v}}), None),
    ]
    if hasattr(graph, "bulk_create_nodes"):
        ways += [
            (lambda v: graph.bulk_create_nodes([(["A"], {}), (["A"], {"p": v})]),
             "element nodes[1] failed; no node was created"),
            (lambda v: graph.bulk_create_relationships([(1, 1, "R", {}), (1, 1, "R", {"p": {"q": [v]}})]),
             "element relationships[1] failed; no relationship was created"),
        ]
    return ways


def test_a_failing_conversion_keeps_its_reason_as_the_cause(graph):
    class CallsBack:
        def __index__(self):
            return graph.node_count()

    cases = [
        (RaisingIndex(), ZeroDivisionError, "from __index__"),
        (RaisingFloat(), LookupError, "from __float__"),
        (CallsBack(), RuntimeError, "Already mutably borrowed"),
        ("ok\ud800", UnicodeEncodeError,
         "'utf-8' codec can't encode character '\\ud800' in position 2: surrogates not allowed"),
        (StrRaising("x\udfff"), UnicodeEncodeError,
         "'utf-8' codec can't encode character '\\udfff' in position 1: surrogates not allowed"),
    ]
    graph.create_node(["Existing"])
    for value, cause, reason in cases:
        for write, note in writers(graph):
            with pytest.raises(ValueError) as e:
                write(value)
            assert str(e.value) == "Unsupported Python type for Cypher value: " + repr(type(value))
            assert type(e.value.__cause__) is cause and str(e.value.__cause__) == reason, (value, write)
            assert getattr(e.value, "__notes__", []) == ([note] if note else [])
    assert (graph.node_count(), graph.edge_count()) == (1, 0)
    # Values of no convertible kind have no cause to report.
    for value in ({1}, 10**400, RaisingIndex):
        with pytest.raises(ValueError) as e:
            graph.create_node([], {"p": value})
        assert e.value.__cause__ is None
    assert graph.create_node([], {"p": StrRaising("fine")}) == 2


# ---- Nesting that never ends, or goes absurdly deep: RecursionError, no crash.


def self_list():
    items = []
    items.append(items)
    return items


def self_dict():
    d = {}
    d["me"] = d
    return d


def deep_cycle():
    outer = [{"k": None}]
    outer[0]["k"] = [1, outer]
    return outer


def deep_list(levels):
    value = []
    for _ in range(levels):
        value = [value]
    return value


def deep_dict(levels):
    value = {}
    for _ in range(levels):
        value = {"d": value}
    return value


@pytest.mark.parametrize(
    "make",
    [self_list, self_dict, deep_cycle, lambda: deep_list(100_000), lambda: deep_dict(100_000)],
    ids=["list-contains-itself", "dict-contains-itself", "cycle-through-dict", "deep-list", "deep-dict"],
)
def test_endless_or_absurd_nesting_raises_recursion_error(graph, make):
    value = make()
    with pytest.raises(RecursionError):
        graph.create_node([], {"p": value})
    with pytest.raises(RecursionError):
        graph.create_node([], value if isinstance(value, dict) else {"p": [value]})
    assert graph.node_count() == 0
    assert graph.create_node([]) == 1


def test_moderate_nesting_is_accepted(graph):
    assert graph.create_node([], {"p": deep_list(200), "q": deep_dict(200)}) == 1


def test_shared_but_acyclic_values_are_fine(graph):
    leaf = [1, 2]
    assert graph.create_node([], {"a": leaf, "b": [leaf, leaf], "c": {"x": leaf}}) == 1


# ---- A dict changed by code that runs while it is converted.


class Mutate:
    """Changes `target` from __index__ (run while the dict is converted)."""

    def __init__(self, change):
        self.change = change
        self.target = None

    def __index__(self):
        self.change(self.target)
        return 1


@pytest.mark.parametrize("where", ["properties", "nested"])
@pytest.mark.parametrize(
    "build, change, message",
    [
        (lambda m: {"a": m, "b": 2}, lambda d: d.__setitem__("z", 0), "dictionary changed size during iteration"),
        (lambda m: {"a": m, "b": 2}, lambda d: d.pop("b"), "dictionary changed size during iteration"),
        (lambda m: {"a": 1, "b": m}, lambda d: d.__setitem__("z", 0), "dictionary changed size during iteration"),
        (
            lambda m: {"a": 1, "b": m},
            lambda d: (d.pop("a"), d.__setitem__("c", 3)),
            "dictionary keys changed during iteration",
        ),
    ],
    ids=["grows-early", "shrinks", "grows-at-last-entry", "keys-replaced"],
)
def test_dict_changed_during_conversion(graph, build, change, message, where):
    m = Mutate(change)
    d = build(m)
    m.target = d
    properties = d if where == "properties" else {"outer": d}
    with pytest.raises(RuntimeError) as e:
        graph.create_node([], properties)
    assert type(e.value) is RuntimeError
    assert str(e.value) == message
    assert graph.node_count() == 0


def test_list_shrinking_during_conversion_stops_at_new_end(graph):
    items = []

    class Shrink:
        def __index__(self):
            del items[1:]
            return 1

    items.extend([Shrink(), {1}, {2}])  # the sets would be refused if they were read
    assert graph.create_node([], {"p": items}) == 1


def test_list_growing_during_conversion_stops_at_old_end(graph):
    items = []

    class Grow:
        def __index__(self):
            items.append({1})  # would be refused if it were read
            return 1

    items.extend([Grow(), 2])
    assert graph.create_node([], {"p": items}) == 1


def test_item_removed_while_converted_stays_alive(graph):
    items = []

    class Remove:
        def __index__(self):
            items.clear()
            return 1

    items.append(Remove())
    assert graph.create_node([], {"p": items}) == 1


# ---- Texts met more than once in one value.


def test_repeated_and_unique_texts_in_one_parameter_keep_their_values(graph):
    # Far more shared text objects than a conversion remembers, mixed with texts
    # held by their dict alone, so remembered texts are replaced over and over.
    shared = [f"shared-{i}-é" for i in range(700)]
    rows = [
        {"shared": shared[(i * 7) % len(shared)], "own": f"own-{i}", "pair": [shared[i % 3], shared[i % 3]], "n": i}
        for i in range(5000)
    ]
    got = graph.execute("UNWIND $rows AS r RETURN r.shared AS shared, r.own AS own, r.pair AS pair, r.n AS n",
                        {"rows": rows})
    assert [(r["shared"], r["own"], r["pair"], r["n"]) for r in got] == [
        (r["shared"], r["own"], r["pair"], r["n"]) for r in rows
    ]


def test_repeated_text_that_cannot_be_encoded_fails_every_time(graph):
    bad = "a\ud800"
    for value in ([bad, bad], {"x": bad, "y": [bad]}, [["ok", bad], bad]):
        with pytest.raises(ValueError, match="^Unsupported Python type for Cypher value: <class 'str'>$"):
            graph.execute("RETURN $v AS v", {"v": value})


# ---- Parameters of many shapes, read back unchanged.


class Row(dict):
    pass


def same(got, want):
    """Equal with the same types all the way down (True is not 1), NaN equal to NaN, and maps
    in the same key order."""
    if type(want) is float and math.isnan(want):
        return type(got) is float and math.isnan(got)
    if isinstance(want, dict):
        return (type(got) is dict and list(got) == list(want)
                and all(same(got[k], want[k]) for k in want))
    if isinstance(want, list):
        return type(got) is list and len(got) == len(want) and all(map(same, got, want))
    return type(got) is type(want) and got == want


SHARED_ROW = {"id": 1, "name": "n"}

PARAMETER_SHAPES = [
    # (parameter value, what comes back)
    ([{"id": 1, "name": "a", "age": 30, "city": "Oslo"}, {"id": 2, "name": "b", "age": 31, "city": "Oslo"}],
     [{"id": 1, "name": "a", "age": 30, "city": "Oslo"}, {"id": 2, "name": "b", "age": 31, "city": "Oslo"}]),
    # the key order changes between rows, a key goes missing, a key comes new
    ([{"a": 1, "b": 2}, {"b": 3, "a": 4}, {"a": 5}, {"c": 6, "a": 7, "b": 8}],
     [{"a": 1, "b": 2}, {"b": 3, "a": 4}, {"a": 5}, {"c": 6, "a": 7, "b": 8}]),
    ([SHARED_ROW, SHARED_ROW], [{"id": 1, "name": "n"}, {"id": 1, "name": "n"}]),
    ([Row(a=1), collections.OrderedDict(b=[2]), {"c": Row(d=True)}], [{"a": 1}, {"b": [2]}, {"c": {"d": True}}]),
    ({Text("k"): 1, "j": Text("v")}, {"k": 1, "j": "v"}),
    ([True, False, 1, 0, {"t": True, "one": 1}], [True, False, 1, 0, {"t": True, "one": 1}]),
    ([0, -1, 1, 2**30 - 1, 2**30, -(2**30), 2**31, 2**62, 2**63 - 1, -(2**63)],
     [0, -1, 1, 2**30 - 1, 2**30, -(2**30), 2**31, 2**62, 2**63 - 1, -(2**63)]),
    ({"big": 2**63, "huge": -(2**70)}, {"big": float(2**63), "huge": float(-(2**70))}),
    ([math.nan, math.inf, -0.0, {"x": math.nan}], [math.nan, math.inf, -0.0, {"x": math.nan}]),
    ({"é": "日本", "a": ["ascii", "ü", "😀", ""]}, {"é": "日本", "a": ["ascii", "ü", "😀", ""]}),
    ({"a": [1, {"b": [None, 2.5, [[]], {}]}], "n": None}, {"a": [1, {"b": [None, 2.5, [[]], {}]}], "n": None}),
    (Items([Row(x=Items([1]))]), [{"x": [1]}]),
]


@pytest.mark.parametrize("value, want", PARAMETER_SHAPES, ids=range(len(PARAMETER_SHAPES)))
def test_parameter_shapes_come_back_unchanged(graph, value, want):
    [row] = graph.execute("RETURN $v AS v", {"v": value})
    assert same(row["v"], want)
    if isinstance(value, list):
        got = graph.execute("UNWIND $v AS r RETURN r", {"v": value})
        assert same([r["r"] for r in got], want)


@pytest.mark.parametrize(
    "value, error, message",
    [
        ([{"a": 1}, {1: 2}], TypeError, r"^'int' object is not an instance of 'str'$"),
        ([{"a": 1}, {"a\ud800": 2}], UnicodeEncodeError, "surrogates not allowed"),
        ([{"a": "x"}, {"a": "x\udc80"}], ValueError, r"^Unsupported Python type for Cypher value: <class 'str'>$"),
        ([{"a": 1}, {"a": 10**400}], ValueError, r"^Unsupported Python type for Cypher value: <class 'int'>$"),
        ([{"a": 1}, {"a": object()}], ValueError, r"^Unsupported Python type for Cypher value: <class 'object'>$"),
        ([1, 2.5, b"x"], ValueError, r"^Unsupported Python type for Cypher value: <class 'bytes'>$"),
    ],
    ids=["int key", "surrogate key", "surrogate text", "int too large", "object", "bytes"],
)
def test_a_bad_row_among_good_ones_fails_the_call(graph, value, error, message):
    with pytest.raises(error, match=message):
        graph.execute("UNWIND $rows AS r RETURN r", {"rows": value})


def test_every_key_of_a_wide_parameter_map_is_found(graph):
    # Past a dozen entries a map keeps an index of its keys: each must lead to its own value.
    wide = {f"key{i}": i for i in range(40)}
    rows = [wide, dict(reversed(list(wide.items())))]
    keys = list(wide)
    got = graph.execute("UNWIND $rows AS r UNWIND $keys AS k RETURN r[k] AS v", {"rows": rows, "keys": keys})
    assert [r["v"] for r in got] == list(range(40)) * 2
    [row] = graph.execute("RETURN $m.key39 AS a, $m.key0 AS b, size(keys($m)) AS n", {"m": wide})
    assert (row["a"], row["b"], row["n"]) == (39, 0, 40)
