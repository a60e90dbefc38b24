"""Expressions of every kind in WHERE and RETURN of plain MATCH ... RETURN parts
(which run batch by batch, each expression compiled or evaluated on its own for
each row) give exactly what the row pipeline gives: the same rows in the same
order, or the same error type and text, for values of every kind."""

import random

import pytest

from conftest import reference_pipeline

# Stored values of every kind a property holds (dates are set by a query below),
# and the numbers, texts and lists among them.
NUMBERS = [0, 1, -1, 2, 7, 9223372036854775807, -9223372036854775808, 2 ** 53 + 1,
           0.0, -0.0, 1.0, 2.5, -7.25, float("nan"), float("inf"), float("-inf"), 9007199254740993.0]
TEXTS = ["", "a", "b", "ab", "A", "é", "ß", "İ", "日本", " padded ", "a longer text than sixteen bytes", "1", "2.5",
         "Ab\u00e9", "x\u00f1", " 12 ", "1e3", "-0", "9223372036854775808", "NaN", "+7"]
LISTS = [[1, 2], [1, None], [], ["a"], [1.0, "a"], [[1]], [2, 1.0, 7]]
VALUES = [None, True, False] + NUMBERS + TEXTS + LISTS

# Constants compared with them: lists for IN (small, mixed and large), texts and patterns.
PATTERNS = ["a.*", ".*", "(", "[a-z]+", "é", "", "\\d+", "A|b", ".*\\.5"]


def random_value(rng):
    return rng.choice(VALUES)


def random_constant(rng):
    """A parameter: any stored value, or a map."""
    return rng.choice([{"a": 1}, {"k": None, "a": "x"}]) if rng.random() < 0.1 else random_value(rng)


def random_list(rng):
    kind = rng.randrange(6)
    if kind == 0:
        return [rng.randrange(-3, 10) for _ in range(rng.randrange(0, 5))]
    if kind == 1:
        return rng.sample(range(-5, 5000), 300) + [rng.choice([1, 7, 2 ** 53 + 1])]
    if kind == 2:
        return [rng.choice(["a", "b", "é", "", "ab", "1"]) for _ in range(rng.randrange(1, 40))]
    if kind == 3:
        return [rng.choice([1, "a", None, 2, "b"]) for _ in range(rng.randrange(1, 6))]
    if kind == 4:
        return [random_value(rng) for _ in range(rng.randrange(0, 6))]
    return rng.choice([None, "ab", 3, {"a": 1}])


# Each form names @x and @y (values of any kind of a row), @s (a text or null),
# @n (a number or null), @l (a list or null) and $c (a constant).
FORMS = [
    "@x IN $c", "@n IN $c", "@s IN $c", "@x IN [1, 2.0, 'a', null]", "@s IN ['a', 'b', 'é']", "@n IN [7, 1, -1]",
    "NOT @x IN $c", "@x IN @l",
    "@x IS NULL", "@x IS NOT NULL", "a:V", "b:W", "a:V:W", "e:E", "(a:V) IS NULL",
    "@s STARTS WITH @y", "@s STARTS WITH 'a'", "@s ENDS WITH $c", "@s CONTAINS @s", "@x CONTAINS 'b'",
    "@s =~ $c", "@x =~ @y", "@s =~ 'a.*'",
    "CASE @x WHEN 1 THEN 'one' WHEN 'a' THEN 2 WHEN @y THEN 'y' ELSE @x END",
    "CASE WHEN @n > 0 THEN 1 WHEN @x THEN 2 WHEN @y = $c THEN 3 END",
    "CASE @x WHEN $c THEN 1 / 0 ELSE 'no' END", "CASE @n WHEN 1 THEN 'i' WHEN 1.0 THEN 'f' END",
    "coalesce(@x, @y, $c)", "coalesce(null, @s)",
    "size(@s)", "size(@l) > 1", "size(@x)", "id(a) + id(b)", "type(e)", "type(e) = 'E'", "labels(b)", "labels(a)[0]", "keys(a)", "properties(e)",
    "toLower(@s)", "toUpper(@s) = 'A'", "substring(@s, 1, 2)", "trim(@s)", "split(@s, 'a')", "replace(@s, 'a', 'x')",
    "reverse(@s)", "toString(@x)", "size(toString(@n)) + size(toString(@x))", "toString(@n) + toString(@s)",
    "toInteger(@x)", "toFloat(@x)", "left(@s, 1)", "toLower(@x)", "toInteger(@s) + 1", "toFloat(@s) * 2",
    "toInteger(@n / 3) * 3", "toFloat(@x) < @n",
    "toUpper(substring(@s, 0, 2))", "toLower(left(@s, 2)) = 'a'", "right(@s, 3)", "right(@s, @n)", "substring(@s, @n)",
    "substring(@s, 1, @x)", "substring(@x, 0, 1)", "ltrim(@s) + rtrim(@s)", "size(trim(@s))", "left(@x, 2)",
    "toUpper(@x) STARTS WITH 'A'", "toLower(toUpper(@s)) = toLower(@s)", "size(toUpper(@s)) = size(@s)",
    "substring(@s, $c, 1)", "left(@x, $c) = $c", "substring(@s, @n, 2)", "substring(@s, 0, @n)", "toLower(@s) < toUpper(@x)", "'A' <= toUpper(substring(@s, 0, 2))", "$c >= @n", "2 < @x",
    "abs(@n)", "ceil(@n)", "floor(@n) = @n", "round(@n)", "sqrt(@n)", "sign(@n)", "@n % 3 = 1", "exp(@n) > 1",
    "abs(@n - 50)", "sign(@n) * ceil(@x)", "round(@n) = floor(@n + 0.5)", "sqrt(abs(@x))", "abs(@n) IS NULL",
    "CASE WHEN @n < 0 THEN 'neg' WHEN @n < 1 THEN -0.0 WHEN @n < 100 THEN @n ELSE [1] END",
    "CASE WHEN a.n < 2 THEN a.s WHEN a.n < 1.5 THEN 0.0 WHEN a.n <= 7 THEN toUpper(a.s) END",
    "CASE WHEN @x < 'b' THEN 1 WHEN @x >= 2 THEN @s END", "@x IN ['a', 'b'] IS NULL",
    "(@n IN [1, 2, 7]) = (@s IS NULL)", "CASE @s WHEN 'a' THEN substring(@s, 0, 1) ELSE left(@s, 40) END",
    "head(@l)", "last(@l)", "tail(@l)", "range(0, size(@l))", "reverse(@l)",
    "[x IN @l | x]", "any(x IN @l WHERE x = 1)", "reduce(s = 0, x IN @l | s + x)", "[x IN [@x, @y] WHERE x IS NOT NULL]",
    "@x AND @y", "@x OR @y", "NOT @x", "@x XOR @y", "@x AND @y OR NOT $c", "@y = $c AND @x", "@n > 0 OR @y",
    "(a)-->(b)", "(b)-[:E]->()", "(a)-[:F]->(b)", "[(a)-->(x) | x.k]", "exists((a)<--())",
    "[(a)-[r:E]->(x) WHERE r.w > @n | x.k]", "size([(b)<--(x:W) | x])", "(a)-->(x:W)", "[p = (a)-->() | length(p)]",
    "[x IN @l WHERE (a)-->(b) | [(b)-->(y) | y.k]]",
    "{k: @x, l: @y}.k", "[@x, @y][1]", "[@x, @y, $c][$i]", "@l[0]", "[@x, @s, @l][@n]", "[@x, @y][@n]",
    "@x[@y]", "@l[-1]", "a[@s]", "a['k']", "e[@x]", "{k: @x, l: @y}[@s]", "{k: @x, m: {n: [@y, @l]}}",
    "[@x, [@n, [@s, a.k]]]", "[a, e][$i]", "@s[1..3]", "@l[1..]", "@l[..@n]", "@x[@n..@y]", "@l[$i..]",
    "@s[..$i]", "@x[1..2]", "split(@s, 'a')[-1]", "size([@x, @y, @l][$i..])", "[k IN [@x, @y] | k]",
    "[x IN @l WHERE x > @n | x * 2]", "all(x IN @l WHERE x > 0)", "none(x IN [@x, @y] WHERE x = $c)",
    "single(x IN @l WHERE x IS NULL)", "reduce(s = '', x IN [@s, @x] | s + x)", "reduce(a = @n, a IN @l | a)",
    "[a IN [@x, a.k] | a]", "[x IN @x | x]", "[x IN range(0, 2) | [y IN range(0, x) | y + x + a.k]]",
    "[x IN [1, 2] WHERE (a)-->(b) | x]", "[x IN [a, b] | x.k]", "any(x IN @l WHERE x IN $c)",
    "reduce(s = 0, x IN [1, 2, 3] | s + x * a.k)", "[x IN @l | {v: x, k: a.k}]", "size([x IN @l WHERE x = @y])",
    "[x IN [1, 2] | [x IN [x, @n] | x]]", "reduce(s = @x, x IN @l | s)",
    "endNode(e).s", "[a, b][$i].k", "(CASE WHEN @n > 0 THEN a ELSE e END).s", "@x.k", "[x IN @l | x.k]",
    "[x IN [a, e, $c] | x.s]", "@s + @s", "@s + 'x' + @s", "(@s + @s) + @x", "toUpper(@s) + @s", "@s + @n",
    "size(@s + @s) > 2", "@s + @s STARTS WITH 'a'",
    "@x IN range(0, 3)", "@n IN range(0, $i + 5)", "@s IN split('a,b,é', ',')", "toUpper($c)", "@x IN $c[0..2]",
    "size(range(0, 10)) + @n", "@n IN range(-2, 70000)", "head(range(0, 3, $i))", "[1, 2, 3][$c]",
    "CASE WHEN @n > 0 THEN 1 ELSE range(0, 2, 0) END", "{a: toUpper($c)}", "a", "e", "[a, e, b]", "@x = @y", "@x < @y",
    "a.v + b.v", "@n + @n * 2", "@n / 2", "@n / @x", "@x % @n", "7 / @n = 7.0 / @n", "@n % 0", "@n / 0", "@n / 0.0",
    "@n - 2.5 * @n", "abs(@n - 50) / 3 % 2", "date(@x)", "@x.year", "-@n", "count(@x)", "startNode(e).k",
]

SHAPES = [
    "MATCH (a:V)-[e:E]->(b) WHERE {} RETURN a.k AS a, b.k AS b",
    "MATCH (a:V)-[e:E]->(b:V) RETURN a.k AS a, {} AS x",
    "MATCH (a:V)-[e:E]->(b:V) RETURN {} AS x, count(*) AS c",
    "MATCH (a:V)-[e:E]->(b) WHERE a.k % 2 = 0 AND {} RETURN count(*) AS c",
]

ANY = ["a.v", "b.v", "e.w", "a.w", "$c"]
TYPED = {"@s": ["a.s", "e.s", "b.s"], "@n": ["a.n", "e.n", "b.n"], "@l": ["a.l", "e.l"]}


def expression(form, rng):
    for token, choices in TYPED.items():
        form = form.replace(token, rng.choice(choices))
    return form.replace("@x", rng.choice(ANY)).replace("@y", rng.choice(ANY))


def outcome(graph, query, params):
    try:
        return graph.execute(query, params)
    except Exception as error:  # the error text is part of the answer
        return (type(error), str(error))


def as_reference(graph, query, params):
    batched = outcome(graph, query, params)
    with reference_pipeline():
        reference = outcome(graph, query, params)
    assert repr(batched) == repr(reference), query
    return batched


def typed_properties(rng):
    """A text, a number and a list, each absent now and then."""
    out = {}
    for key, choices in (("s", TEXTS), ("n", NUMBERS), ("l", LISTS)):
        if rng.random() < 0.9:
            out[key] = rng.choice(choices)
    return out


def random_graph(graph_class, rng):
    g = graph_class()
    ids = []
    for k in range(16):
        properties = {"k": k, **typed_properties(rng)}
        for key in ("v", "w"):
            value = random_value(rng)
            if value is not None:
                properties[key] = value
        labels = ["V", "W"] if k % 5 == 0 else ["X", "V"] if k % 7 == 1 else ["V"]
        ids.append(g.create_node(labels, properties))
    g.execute("MATCH (a:V) WHERE a.k % 7 = 3 SET a.v = date('2020-01-0' + toString(a.k % 7 + 1))")
    for a in ids:
        for b in ids:
            if rng.random() < 0.25:
                properties = typed_properties(rng)
                value = random_value(rng)
                if value is not None:
                    properties["w"] = value
                g.create_relationship(a, b, "E", properties)
    return g


@pytest.mark.parametrize("seed", range(2))
def test_expressions_agree_with_the_row_pipeline(graph_class, seed):
    rng = random.Random(seed * 7919 + len(graph_class.__name__))
    g = random_graph(graph_class, rng)
    for form in FORMS:
        for shape in SHAPES:
            for _ in range(2):
                params = {"c": random_list(rng) if "IN $c" in form else
                          rng.choice(PATTERNS) if "=~ $c" in form else random_constant(rng), "i": rng.randrange(-3, 3)}
                as_reference(g, shape.format(expression(form, rng)), params)


def test_in_lists_follow_equality(graph_class):
    """IN over constant lists: 1 and 1.0 equal, NaN equals nothing, nulls make
    a miss unknown, large lists as small ones, and parameters of every kind."""
    g = graph_class()
    for value in VALUES + [3, 4999]:
        g.create_node(["N"], {} if value is None else {"v": value})
    lists = [[1, 2], [1.0], [None], [1, None], [], [float("nan")], list(range(-100, 5000)), list(range(5000)) + [None],
             ["a", "é", "ß"], ["a"] * 50 + [None], [[1, 2], [1, None]], [2 ** 53, 9223372036854775807], None, "ab",
             [True, 0]]
    for values in lists:
        for query in ["MATCH (n:N) WHERE n.v IN $l RETURN n.v AS v",
                      "MATCH (n:N) RETURN n.v IN $l AS x, count(*) AS c",
                      "MATCH (n:N) WHERE NOT n.v IN $l RETURN count(*) AS c"]:
            as_reference(g, query, {"l": values})
    # The same text again with another list: the sets are built for each list.
    for values in [[1], ["a"], [7, 1], [None, "b"]]:
        assert as_reference(g, "MATCH (n:N) WHERE n.v IN $l RETURN count(*) AS c", {"l": values})[0]["c"] >= 1


def test_patterns_see_the_names_the_rows_bind(graph_class):
    """A name a pattern inside an expression uses is a new variable there only
    when the row does not bind it: an UNWIND's variable keeps its value."""
    g = random_graph(graph_class, random.Random(5))
    for query in [
        "UNWIND [1, 2] AS x MATCH (a:V)-[e:E]->(b) RETURN x, size([(a)-->(x) | x]) AS n",
        "UNWIND [1, 2] AS x MATCH (a:V)-[e:E]->(b) WHERE size([(a)-->(x) | x]) > 0 RETURN a.k AS a",
        "UNWIND [1] AS x MATCH (a:V) WHERE (a)-->(x) RETURN count(*) AS c",
        "UNWIND [1] AS u MATCH (a:V) WHERE (a)-->(x) RETURN count(*) AS c",
        "MATCH (a:V)-[e:E]->(b) RETURN a.k AS a, [(b)-[f]->(x) WHERE f <> e | [x.k, f.w]] AS xs",
    ]:
        as_reference(g, query, {})


def test_errors_on_one_row_are_raised_as_the_row_pipeline_raises_them(graph_class):
    g = graph_class()
    g.execute("UNWIND range(0, 2100) AS i CREATE (:N {i: i, t: CASE WHEN i = 1500 THEN 'x' ELSE 'y' END})")
    for query in [
        "MATCH (n:N) WHERE n.t =~ CASE n.i WHEN 1700 THEN '(' ELSE 'y' END RETURN count(*) AS c",
        "MATCH (n:N) WHERE toInteger(n.i) - CASE n.t WHEN 'x' THEN 'a' ELSE 0 END > 0 RETURN n.i AS i",
        "MATCH (n:N) RETURN size(CASE n.i WHEN 2000 THEN 5 ELSE n.t END) AS s, count(*) AS c",
        "MATCH (n:N) RETURN CASE WHEN n.i < 1600 OR n.t + 1 > 0 THEN 'a' ELSE 'b' END AS k, count(*) AS c",
        "MATCH (n:N) WHERE n.i < 1400 OR n.t + 1 > 0 RETURN count(*) AS c",
        "MATCH (n:N) WHERE n.i > 1400 AND size(n.i) > 0 RETURN n.i AS i LIMIT 3",
        "MATCH (n:N) WHERE n.i > 2000 AND toUpper(n.t) = 'Y' RETURN n.i AS i",
        "MATCH (n:N) WHERE n.t = 'x' AND 1 / (n.i - 1500) > 0 RETURN n.i AS i",
        "MATCH (n:N) RETURN n.i AS i, nosuchfunction(n.i) AS x",
        "MATCH (n:N) WHERE n.i = $missing RETURN n.i AS i",
    ]:
        as_reference(g, query, {})


def test_computed_keys_group_as_the_row_pipeline_groups_them(graph_class):
    """Computed grouping keys over several batches: short and long texts (non-ASCII
    ones cut by characters), the floats 0.0, -0.0 and NaN apart, nulls, and
    values of mixed kinds from one CASE."""
    g = graph_class()
    rng = random.Random(11)
    texts = ["", "a", "ab", "Abécd", "ßß", "İx", "日本語", "x" * 40, "é" * 12,
             "a longer text than sixteen bytes", " padded "]
    floats = [0.0, -0.0, float("nan"), 1.5, -2.5, float("inf")]
    rows = []
    for i in range(5000):
        row = {"i": i, "t": rng.choice(texts), "f": rng.choice(floats)}
        if i % 13 == 0:
            del row["t"]
        rows.append(row)
    g.execute("UNWIND $rows AS r CREATE (:N {i: r.i, t: r.t, f: r.f})", {"rows": rows})
    for key in ["toUpper(substring(n.t, 0, 2))", "toLower(n.t)", "right(n.t, 20)", "left(n.t, 17)", "trim(n.t)",
                "size(n.t)", "sign(n.f)", "ceil(n.f)", "abs(n.f)", "n.f * 1.0",
                "CASE WHEN n.i < 1000 THEN n.t WHEN n.i < 2000 THEN n.f WHEN n.i < 3000 THEN n.i % 7 ELSE null END",
                "CASE WHEN n.f < 0 THEN -0.0 WHEN n.f > 0 THEN 0.0 END",
                "CASE n.i % 5 WHEN 0 THEN 'x' WHEN 1 THEN 2 WHEN 2 THEN 'x' WHEN 3 THEN 2.0 ELSE null END",
                "CASE WHEN n.i < 2500 THEN $p WHEN n.t STARTS WITH 'a' THEN 'a' ELSE $p END",
                "n.t STARTS WITH 'a'", "n.i % 5 IN [1, 2]", "n.i % 997", "(n.i * 7919) % 5000 / 3.0",
                "toString(n.i % 300)"]:
        for p in ["a", 2]:
            query = f"MATCH (n:N) RETURN {key} AS k, count(*) AS c, min(n.i) AS m"
            as_reference(g, query, {"p": p})
            as_reference(g, f"MATCH (n:N) WHERE {key} IS NOT NULL RETURN {key} AS k, n.i AS i ORDER BY i LIMIT 50",
                         {"p": p})


def test_label_tests_over_many_rows_follow_label_changes(graph_class):
    """Label tests in filters and values over batches of nodes, before and after
    labels are added and removed, and of nodes a hop reaches."""
    g = graph_class()
    g.execute("UNWIND range(0, 4999) AS i CREATE (n:N {i: i})")
    g.execute("MATCH (n:N) WHERE n.i % 3 = 0 SET n:A")
    g.execute("MATCH (n:N) WHERE n.i % 5 = 0 SET n:B")
    ids = [row["id"] for row in g.execute("MATCH (n:N) RETURN id(n) AS id ORDER BY n.i")]
    g.execute("UNWIND $pairs AS p MATCH (a) WHERE id(a) = p[0] MATCH (b) WHERE id(b) = p[1] CREATE (a)-[:R]->(b)",
              {"pairs": [[ids[i], ids[(i * 7) % 5000]] for i in range(0, 5000, 4)]})
    queries = [
        "MATCH (n) WHERE n:A AND n.i % 2 = 0 RETURN count(*) AS c",
        "MATCH (n) WHERE n:A:B OR n.i < 3 RETURN n.i AS i ORDER BY i",
        "MATCH (n:N) RETURN n:A AS a, n:B AS b, count(*) AS c",
        "MATCH (n:N) WHERE NOT n:A AND toUpper(substring('ab', 0, 1)) = 'A' RETURN count(*) AS c",
        "MATCH (a:N)-[:R]->(b) WHERE b:B RETURN count(*) AS c",
        "MATCH (a:N)-[:R]->(b) RETURN b:A AS a, count(*) AS c",
        "MATCH (n:N) WHERE n:Missing RETURN count(*) AS c",
    ]
    for query in queries:
        as_reference(g, query, {})
    g.execute("MATCH (n:A) WHERE n.i % 2 = 1 REMOVE n:A SET n:Missing")
    g.execute("MATCH (n:N) WHERE n.i % 7 = 0 SET n:A")
    for query in queries:
        as_reference(g, query, {})


def test_values_made_once_follow_the_parameters_of_each_call(graph_class):
    """A value made once per run from parameters is made again on the next call."""
    g = random_graph(graph_class, random.Random(3))
    for n in [0, 3, 1, 7, -1, 7, 2]:
        for query in ["MATCH (a:V) WHERE a.k IN range(0, $n) RETURN count(*) AS c",
                      "MATCH (a:V) RETURN a.k AS k, size(range(0, $n)) + a.k AS s ORDER BY k",
                      "MATCH (a:V) WHERE a.s IN split($t, ',') RETURN a.k AS k"]:
            as_reference(g, query, {"n": n, "t": ",".join(TEXTS[:n + 2])})
