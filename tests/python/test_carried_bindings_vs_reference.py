"""Randomized comparison with the row pipeline of values bound early in a query and read
in every later clause.

An early part binds every kind of value: nodes, relationships, the relationship lists of
variable-length hops, named paths, lists (of values and of nodes), maps and nulls (from an
UNWIND before the MATCH, an OPTIONAL MATCH that finds nothing, or a WITH). One to three
later stages carry them on and read them: a shortestPath or allShortestPaths MATCH (plain
or OPTIONAL), an OPTIONAL MATCH or a MATCH from a bound node, a WITH (passing every name,
`*`, some names, renamed, DISTINCT, with a WHERE or with ORDER BY and LIMIT), an UNWIND of
a carried list, a grouping WITH with aggregates; a RETURN reads what is left, whole or
through functions, or aggregates it. Every query runs on the planned road and on the row
pipeline, on all four classes; the rows, their order and columns, or the error, must agree.
An internal failure of either road is an answer that differs."""

import random

import pytest

from conftest import reference_pipeline, scaled
from test_planned_vs_reference import OVERFLOW, build_graph, same, shown

NODE, REL, HOPS, PATH, LIST, NODES, MAP, NULL, VALUE = (
    "node", "rel", "hops", "path", "list", "nodes", "map", "null", "value")


class Scope:
    """The names a clause sees, in the order they were bound, with the kind of each."""

    def __init__(self):
        self.bound = []  # (name, kind)
        self.count = 0

    def add(self, name, kind):
        self.bound.append((name, kind))

    def fresh(self, prefix):
        self.count += 1
        return f"{prefix}{self.count}"

    def names(self):
        return [name for name, _ in self.bound]

    def of(self, *kinds):
        return [name for name, kind in self.bound if kind in kinds]

    def kind(self, name):
        return dict(self.bound)[name]


def reader(rng, name, kind):
    """An expression reading `name` of `kind`, whole or through a function."""
    return rng.choice({
        NODE: [name, f"id({name})", f"{name}.v", f"labels({name})"],
        REL: [name, f"type({name})", f"{name}.w", f"id({name})"],
        HOPS: [name, f"size({name})", f"[e IN {name} | id(e)]", f"{name}[0]", f"[e IN {name} | e.w]",
               f"last({name})"],
        PATH: [name, f"length({name})", f"[n IN nodes({name}) | id(n)]", f"relationships({name})",
               f"last(nodes({name}))"],
        LIST: [name, f"size({name})", f"{name}[0]", f"{name}[1..]"],
        NODES: [name, f"[n IN {name} | id(n)]", f"size({name})", f"{name}[0]"],
        MAP: [name, f"{name}.v", f"keys({name})"],
        NULL: [name, f"{name} IS NULL", f"coalesce({name}, 'none')"],
        VALUE: [name, f"{name} IS NULL", f"toString({name})"],
    }[kind])


def number(rng, name, kind):
    """A number read from `name` (null where the value has none); now and then one that
    overflows on some rows."""
    if kind == NODE and rng.random() < 0.05:
        return OVERFLOW.format(f"{name}.v")
    return {
        NODE: f"{name}.v", REL: f"{name}.w", HOPS: f"size({name})", PATH: f"length({name})",
        LIST: f"size({name})", NODES: f"size({name})", MAP: f"{name}.v", NULL: name, VALUE: name,
    }[kind]


def condition(rng, scope):
    name, kind = rng.choice(scope.bound)
    return rng.choice([f"{number(rng, name, kind)} > {rng.randrange(3)}", f"{name} IS NULL",
                       f"{name} IS NOT NULL", f"{number(rng, name, kind)} <= {rng.randrange(1, 4)}"])


def node(rng, var, scope):
    """A node pattern for `var`, sometimes narrowed by a label or by a value bound before."""
    text = var
    if rng.random() < 0.3:
        text += ":" + rng.choice(["A", "B", "C"])
    maps = scope.of(MAP)
    if maps and rng.random() < 0.5:
        text += " {v: %s.v}" % rng.choice(maps)
    elif rng.random() < 0.25:
        text += " {v: %d}" % rng.randrange(5)
    return f"({text})"


def arrow(rng, inner):
    return rng.choice([f"-[{inner}]->", f"<-[{inner}]-", f"-[{inner}]-"])


def first_part(rng, scope):
    """The early part: values of every kind bound before, by and after a first MATCH."""
    text = []
    if rng.random() < 0.1:
        # Values bound by a WITH that begins the query.
        text.append("WITH [1, null, 2] AS l, {v: 2, s: 'x'} AS m, null AS z")
        scope.add("l", LIST)
        scope.add("m", MAP)
        scope.add("z", NULL)
    elif rng.random() < 0.45:
        # Values bound by an UNWIND before the MATCH: a map, a list, a null.
        which = rng.choice([MAP, LIST, NULL])
        if which == MAP:
            text.append("UNWIND [{v: 1, s: 'x'}, {v: 2, s: null}, {v: 3}] AS m")
            scope.add("m", MAP)
        elif which == LIST:
            text.append("UNWIND [[1, 2], [], null, [3, null]] AS l")
            scope.add("l", LIST)
        else:
            text.append("UNWIND [null, 1] AS z")
            scope.add("z", VALUE)
    a, b = node(rng, "a", scope), node(rng, "b", scope)
    bounds = rng.choice(["*0..2", "*1..2", "*..2", "*2", "*0..1"])
    kind = rng.choice(["", "", ":R", ":S"])
    form = rng.randrange(6)
    if form == 0:
        text.append(f"MATCH {a}{arrow(rng, f'rs{kind}{bounds}')}{b}")
        bound = [("a", NODE), ("rs", HOPS), ("b", NODE)]
    elif form == 1:
        text.append(f"MATCH p = {a}{arrow(rng, f'r{kind}')}{b}")
        bound = [("p", PATH), ("a", NODE), ("r", REL), ("b", NODE)]
    elif form == 2:
        text.append(f"MATCH p = {a}{arrow(rng, f'rs{kind}{bounds}')}{b}")
        bound = [("p", PATH), ("a", NODE), ("rs", HOPS), ("b", NODE)]
    elif form == 3:
        text.append(f"MATCH {a} OPTIONAL MATCH (a){arrow(rng, 'r:S')}{b}")
        bound = [("a", NODE), ("r", REL), ("b", NODE)]
    elif form == 4:
        text.append(f"MATCH {a} OPTIONAL MATCH (a){arrow(rng, f'rs:R{bounds}')}{b}")
        bound = [("a", NODE), ("rs", HOPS), ("b", NODE)]
    else:
        text.append(f"MATCH {a}{arrow(rng, f'rs{bounds}')}(b){arrow(rng, 'r')}(c)")
        bound = [("a", NODE), ("rs", HOPS), ("b", NODE), ("r", REL), ("c", NODE)]
    for name, kind in bound:
        scope.add(name, kind)
    if rng.random() < 0.5:
        # More kinds bound by a WITH: lists of values and of nodes, maps, nulls, and a
        # node or relationship that is null on some rows.
        extras = []
        hops = scope.of(HOPS)
        choices = [("[a, b] AS nl", "nl", NODES), ("{n: a, v: a.v} AS mm", "mm", MAP),
                   ("null AS zn", "zn", NULL), ("CASE WHEN a.v > 1 THEN a END AS an", "an", NODE),
                   ("[a.v, b.s, 1] AS vl", "vl", LIST)]
        if hops:
            choices.append((f"[x IN {hops[0]} | x.w] AS ws", "ws", LIST))
        if scope.of(REL):
            choices.append(("CASE WHEN a.v < 3 THEN r END AS rn", "rn", REL))
        for item, name, kind in rng.sample(choices, rng.randint(1, 3)):
            extras.append(item)
            scope.add(name, kind)
        passed = "*" if rng.random() < 0.5 else ", ".join(n for n, _ in scope.bound[:-len(extras)])
        text.append(f"WITH {passed}, {', '.join(extras)}")
    return " ".join(text)


# ---- the later stages: each reads the scope and may change it


def shortest_stage(rng, scope):
    nodes = scope.of(NODE)
    text = ""
    if len(nodes) >= 2 and rng.random() < 0.6:
        start, end = rng.sample(nodes, 2)
    else:
        # Ends of their own, narrowed so that a few pairs of them are searched for each row.
        start, end = scope.fresh("x"), scope.fresh("y")
        ends = [rng.choice([f"{start}:{rng.choice('ABC')}", f"{start} {{v: {rng.randrange(5)}}}"]),
                rng.choice([f"{end}:{rng.choice('ABC')}", f"{end} {{v: {rng.randrange(5)}}}"])]
        text = f"MATCH ({ends[0]}), ({ends[1]}) "
        scope.add(start, NODE)
        scope.add(end, NODE)
    which = rng.choice(["shortestPath", "allShortestPaths"])
    rels = scope.fresh("sr") if rng.random() < 0.25 else ""
    inner = rels + rng.choice(["*", "*..3", "*1..3", ":R*"])
    q = scope.fresh("q")
    optional = rng.random() < 0.3
    where = ""
    if rng.random() < 0.3:
        name, kind = rng.choice(scope.bound)
        where = f" WHERE length({q}) > 0 OR {number(rng, name, kind)} IS NULL"
    text += f"{'OPTIONAL ' if optional else ''}MATCH {q} = {which}(({start}){arrow(rng, inner)}({end})){where}"
    if rels:
        scope.add(rels, HOPS)
    scope.add(q, PATH)
    return text


def optional_stage(rng, scope):
    nodes = scope.of(NODE)
    if not nodes:
        return None
    n = rng.choice(nodes)
    o, c = scope.fresh("o"), scope.fresh("c")
    hop = rng.random() < 0.3
    inner = f"{o}{rng.choice(['', ':R', ':S'])}" + ("*1..2" if hop else "")
    where = ""
    if rng.random() < 0.4:
        name, kind = rng.choice(scope.bound)
        where = f" WHERE {c}.v >= {number(rng, name, kind)}"
    elif scope.of(NODES) and rng.random() < 0.3:
        where = f" WHERE {c} IN {scope.of(NODES)[0]}"
    optional = rng.random() < 0.7
    text = f"{'OPTIONAL ' if optional else ''}MATCH ({n}){arrow(rng, inner)}({c})"
    scope.add(o, HOPS if hop else REL)
    scope.add(c, NODE)
    if rng.random() < 0.25:
        # A second part from the new node.
        d = scope.fresh("d")
        text += f", ({c}){arrow(rng, '')}({d})"
        scope.add(d, NODE)
    return text + where


def with_stage(rng, scope):
    names = scope.names()
    form = rng.randrange(7)
    if form == 0:
        return f"WITH {', '.join(names)}"
    if form == 1:
        return "WITH *"
    if form == 2:
        return f"WITH {', '.join(names)} WHERE {condition(rng, scope)}"
    if form == 3:
        name, kind = rng.choice(scope.bound)
        return f"WITH {', '.join(names)} ORDER BY {number(rng, name, kind)} LIMIT {rng.randrange(1, 12)}"
    if form == 4:
        return f"WITH DISTINCT {', '.join(names)}"
    if form == 5 and len(names) > 1:
        kept = rng.sample(scope.bound, rng.randint(1, len(names) - 1))
        kept.sort(key=scope.bound.index)
        scope.bound = kept
        return f"WITH {', '.join(n for n, _ in kept)}"
    # A name renamed: the value read under its new name.
    index = rng.randrange(len(names))
    old, kind = scope.bound[index]
    new = scope.fresh("w")
    scope.bound[index] = (new, kind)
    return "WITH " + ", ".join(n if n != old else f"{old} AS {new}" for n in names)


def unwind_stage(rng, scope):
    choices = []
    for name, kind in scope.bound:
        choices += {
            HOPS: [(name, REL), (name, REL), (f"coalesce({name}, [])", REL)],
            PATH: [(f"nodes({name})", NODE), (f"relationships({name})", REL), (f"[{name}]", PATH)],
            LIST: [(name, VALUE)],
            NODES: [(name, NODE), (name, NODE), (f"{name}[1..]", NODE)],
            MAP: [(f"[{name}]", MAP), (f"keys({name})", VALUE)],
            NULL: [(name, VALUE)],
            NODE: [(f"[{name}, null]", NODE)],
            REL: [(f"[{name}]", REL)],
            VALUE: [(f"[{name}, {name}]", VALUE)],
        }[kind]
    expression, kind = rng.choice(choices)
    u = scope.fresh("u")
    scope.add(u, kind)
    text = f"UNWIND {expression} AS {u}"
    if kind == NODE and rng.random() < 0.4:
        # A MATCH from each unwound node.
        t = scope.fresh("t")
        text += f" MATCH ({u}){arrow(rng, t)}()"
        scope.add(t, REL)
    return text


def aggregate(rng, name, kind):
    """An aggregate of `name` and the kind of its value."""
    return rng.choice([
        (f"collect({name})", {NODE: NODES, REL: HOPS}.get(kind, LIST)),
        (f"count({name})", VALUE), (f"count(DISTINCT {name})", VALUE),
        (f"size(collect({reader(rng, name, kind)}))", VALUE),
        (f"collect(DISTINCT {reader(rng, name, kind)})", LIST),
    ])


def grouping_stage(rng, scope):
    keys = rng.sample(scope.bound, rng.randint(0, min(2, len(scope.bound))))
    keys.sort(key=scope.bound.index)
    name, kind = rng.choice(scope.bound)
    value, value_kind = aggregate(rng, name, kind)
    g = scope.fresh("g")
    items = [n for n, _ in keys] + [f"{value} AS {g}"]
    scope.bound = keys + [(g, value_kind)]
    if rng.random() < 0.3:
        k = scope.fresh("k")
        items.append(f"count(*) AS {k}")
        scope.add(k, VALUE)
    return "WITH " + ", ".join(items)


STAGES = [shortest_stage, optional_stage, with_stage, unwind_stage, grouping_stage]
# How often a stage follows another: after a shortestPath MATCH, most often an UNWIND or
# an OPTIONAL MATCH reading what the rows carry.
FIRST_WEIGHTS = [4, 2, 2, 2, 1]
WEIGHTS_AFTER = {shortest_stage: [1, 3, 2, 5, 1]}


def returned(rng, scope):
    if rng.random() < 0.25:
        keys = rng.sample(scope.bound, rng.randint(0, min(2, len(scope.bound))))
        name, kind = rng.choice(scope.bound)
        items = [f"{reader(rng, n, k)} AS k{i}" for i, (n, k) in enumerate(keys)]
        items.append(f"{aggregate(rng, name, kind)[0]} AS agg")
        return "RETURN " + ", ".join(items)
    read = rng.sample(scope.bound, rng.randint(1, min(4, len(scope.bound))))
    return "RETURN " + ", ".join(f"{reader(rng, n, k)} AS v{i}" for i, (n, k) in enumerate(read))


def carried_query(rng):
    scope = Scope()
    clauses = [first_part(rng, scope)]
    stage = None
    for _ in range(rng.randint(1, 3)):
        stage = rng.choices(STAGES, WEIGHTS_AFTER.get(stage, FIRST_WEIGHTS))[0]
        clause = stage(rng, scope)
        if clause:
            clauses.append(clause)
    clauses.append(returned(rng, scope))
    return " ".join(clauses)


# ---- the comparison


def outcome(g, query):
    try:
        rows = g.execute(query)
    except (KeyboardInterrupt, SystemExit):
        raise
    except BaseException as e:  # the error itself is part of the answer; an internal failure differs
        return ("error", type(e).__name__, str(e))
    return ("rows", [list(row.items()) for row in rows])


def compare(graph_class, seed, nodes, relationships, cases):
    rng = random.Random(f"carried/{seed}")
    g = build_graph(graph_class, seed, nodes, relationships)
    failures = []
    for case in range(cases):
        query = carried_query(rng)
        planned = outcome(g, query)
        with reference_pipeline():
            reference = outcome(g, query)
        if not same(planned, reference) or planned[1] == "InternalFailure":
            failures.append(f"{graph_class.__name__} seed={seed} case={case}\n  query: {query}\n"
                            f"  planned {shown(planned)}\n  reference {shown(reference)}")
    if failures:
        pytest.fail(f"{len(failures)} queries differ from the row pipeline:\n\n" + "\n\n".join(failures[:8]),
                    pytrace=False)


@pytest.mark.parametrize("seed", [3, 17, 29])
def test_small_graphs(graph_class, seed):
    compare(graph_class, seed, 9, 16, scaled(150))


def test_sparse_graph(graph_class):
    """Few relationships: many rows find no route and no optional match (null values)."""
    compare(graph_class, 41, 10, 5, scaled(80))


def test_optional_parts_from_an_unwound_node(graph_class):
    """The parts of an OPTIONAL MATCH from a node unwound after a WITH: where the parts
    find something apart but not together, the row keeps its null row."""
    g = graph_class()
    g.execute("CREATE (a:N {k: 1})-[:R]->(:N {k: 2}), (:N {k: 3})-[:R]->(:N {k: 4})-[:R]->(:N {k: 5}), (a)<-[:S]-(:N)")
    query = ("MATCH (a:N) WITH a UNWIND [a] AS u OPTIONAL MATCH (u)-[o]->(c), (c)-->(d) "
             "RETURN u.k AS u, type(o) AS o, c.k AS c, d.k AS d")
    planned = outcome(g, query)
    with reference_pipeline():
        reference = outcome(g, query)
    assert planned == reference
    assert planned[0] == "rows"


@pytest.mark.parametrize("setup", ["", "CREATE (:N {k: 1})", "CREATE (:N {k: 5})-[:R]->(:N {k: 6})"])
def test_hop_list_unwound_after_a_shortest_path(graph_class, setup):
    g = graph_class()
    if setup:
        g.execute(setup)
    query = ("MATCH (a)-[rs*0..2]->(b) MATCH (x {k: 5}), (y {k: 6}) MATCH p = shortestPath((x)-[*]-(y)) "
             "UNWIND rs AS u RETURN u")
    planned = outcome(g, query)
    with reference_pipeline():
        reference = outcome(g, query)
    assert planned == reference
    assert planned[0] == "rows"
