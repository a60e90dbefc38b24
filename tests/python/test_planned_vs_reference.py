"""Randomized comparison of every query's normal answer with the row pipeline's.

Each generator writes queries of one family (several pattern parts in every order,
variable-length hops and shortest paths, OPTIONAL MATCH, WITH chains, ordering, UNWIND,
updates, errors raised on some rows) over random graphs of all four classes, with fixed
seeds. Every query runs twice: as the engine plans it, and under `reference_pipeline()`.
The two must agree exactly: the rows in their order with their column names, or the error
type and text; after a write, the graph (its dump and its counts) must agree as well.
Graphs of a few thousand nodes let scans, WITH chains, ORDER BY and errors cross the
batches of 1,024 rows. Both roads are timed too: a query the planned road answers far more
slowly than the row pipeline is reported, and fails where the gap is extreme (both_roads)."""

import itertools
import json
import os
import random
import tempfile
import time
import warnings

import pytest

from conftest import GRAPH_CLASSES, reference_pipeline, scaled

LABELS = ["A", "B", "C"]
TYPES = ["R", "S"]
STRINGS = ["x", "y", "z", "xy"]
# Overflows for a node whose v is 4: an error that only some rows raise.
OVERFLOW = "9223372036854775804 + {}"


# ---- random graphs


def build_graph(cls, seed, nodes, relationships, hubs=False):
    """A random graph: nodes with 0-2 of LABELS and properties v (0-4), s (STRINGS), f
    (float), each sometimes missing; relationships of TYPES with w (0-3) sometimes
    missing. With `hubs`, ends are drawn so that a few nodes gather most relationships.
    The same arguments give the same graph, ids included."""
    rng = random.Random(seed)
    g = cls()
    ids = []
    for _ in range(nodes):
        labels = rng.sample(LABELS, rng.choice([0, 1, 1, 1, 2]))
        props = {}
        if rng.random() < 0.85:
            props["v"] = rng.randrange(5)
        if rng.random() < 0.7:
            props["s"] = rng.choice(STRINGS)
        if rng.random() < 0.3:
            props["f"] = rng.choice([0.5, -1.25, 2.0, 3.75])
        ids.append(g.create_node(labels, props))
    cumulative = list(itertools.accumulate(1.0 / (i + 1) for i in range(nodes))) if hubs else None
    for _ in range(relationships):
        if hubs:
            a, b = rng.choices(ids, cum_weights=cumulative, k=2)
        else:
            a, b = rng.choice(ids), rng.choice(ids)
        props = {"w": rng.randrange(4)} if rng.random() < 0.8 else {}
        g.create_relationship(a, b, rng.choice(TYPES), props)
    return g


def dump(g):
    """The graph as its save() gives it, without the time of the save."""
    fd, path = tempfile.mkstemp(suffix=".json")
    os.close(fd)
    try:
        g.save(path)
        with open(path) as f:
            document = json.load(f)
    finally:
        os.remove(path)
    document.pop("created_at", None)
    return document, g.node_count(), g.edge_count()


def outcome(g, query, params):
    try:
        rows = g.execute(query, params)
    except Exception as e:  # the error itself is part of the answer
        return ("error", type(e).__name__, str(e))
    return ("rows", [list(row.items()) for row in rows])


# The planned road may cost no more than a small factor of the row pipeline's time. Times
# under FLOOR_SECONDS count as FLOOR_SECONDS (a short query's time is mostly noise), so a
# gap is judged only where the planned road takes a good part of a second: past
# REPORTED_RATIO it is reported (a SlowRoadWarning in the summary; KYV_REPORTED_RATIO lowers
# it to survey the gaps), past FAILING_RATIO, still after timing both roads again, a read
# fails. A write cannot run again on the same graph: its gap is reported only.
FLOOR_SECONDS = 0.02
REPORTED_RATIO = float(os.environ.get("KYV_REPORTED_RATIO", "20"))
FAILING_RATIO = 50
RETIMINGS = 2


class SlowRoadWarning(UserWarning):
    """The planned road took far longer than the row pipeline on one query."""


def timed_outcome(g, query, params):
    start = time.perf_counter()
    result = outcome(g, query, params)
    return result, time.perf_counter() - start


def road_ratio(planned_seconds, reference_seconds):
    return max(planned_seconds, FLOOR_SECONDS) / max(reference_seconds, FLOOR_SECONDS)


def both_roads(normal_graph, reference_graph, query, params, label=""):
    """The query's outcome as the engine plans it (on `normal_graph`) and on the row
    pipeline (on `reference_graph`, which may be the same graph for a read), and a problem
    text when the planned road was extremely slower, or None. `label` names the case in
    the report of a slower road."""
    normal, planned_seconds = timed_outcome(normal_graph, query, params)
    with reference_pipeline():
        reference, reference_seconds = timed_outcome(reference_graph, query, params)
    ratio = road_ratio(planned_seconds, reference_seconds)
    if ratio <= REPORTED_RATIO:
        return normal, reference, None
    if ratio > FAILING_RATIO and normal_graph is reference_graph:
        # Timed again, each road keeping its best time: a stall of the machine is no gap.
        for _ in range(RETIMINGS):
            planned_seconds = min(planned_seconds, timed_outcome(normal_graph, query, params)[1])
            with reference_pipeline():
                reference_seconds = min(reference_seconds, timed_outcome(reference_graph, query, params)[1])
        ratio = road_ratio(planned_seconds, reference_seconds)
    text = (f"planned road {ratio:.1f}x the row pipeline's time ({planned_seconds * 1000:.1f} ms against "
            f"{reference_seconds * 1000:.1f} ms) {label}: {shown(query, 300)}")
    if ratio > FAILING_RATIO and normal_graph is reference_graph:
        return normal, reference, text
    if ratio > REPORTED_RATIO:
        warnings.warn(text, SlowRoadWarning, stacklevel=2)
    return normal, reference, None


def same(a, b):
    # repr compares NaN with NaN and keeps the column order of each row.
    return repr(a) == repr(b)


def check_generated_reads(g, generate, cases, where):
    """Runs `cases` read queries from `generate()` on `g` on both roads and fails the test
    with the first few that differ or that the planned road runs far slower."""
    failures = []
    for case in range(cases):
        query = generate()
        label = f"{where} case={case}"
        normal, reference, slow = both_roads(g, g, query, {}, label)
        if slow:
            failures.append(slow)
        if not same(normal, reference):
            failures.append(f"{label}\n  query: {query}\n"
                            f"  planned {shown(normal)}\n  reference {shown(reference)}")
    if failures:
        pytest.fail(f"{len(failures)} queries differ from the row pipeline:\n\n" + "\n\n".join(failures[:6]),
                    pytrace=False)


def shown(value, limit=600):
    text = repr(value)
    return text if len(text) <= limit else text[:limit] + f"... ({len(text)} characters)"


# ---- pieces of queries


def node(rng, var, anchor=0.3, labelled=0.4):
    """A node pattern for `var`, sometimes with a label and a property map."""
    text = var
    if rng.random() < labelled:
        text += ":" + rng.choice(LABELS)
    if rng.random() < anchor:
        text += " {v: %s}" % rng.choice(["$v", "1", "2", "0"])
    return f"({text})"


def rel(rng, var=""):
    kind = rng.choice(["", ":R", ":S", ":R|S", ":R"])
    props = " {w: %d}" % rng.randrange(3) if rng.random() < 0.1 else ""
    inner = f"[{var}{kind}{props}]"
    return rng.choice([f"-{inner}->", f"<-{inner}-", f"-{inner}-", f"-{inner}->"])


def predicate(rng, variables, rels=()):
    """A WHERE over the bound variables; sometimes a relationship property."""
    a, b = rng.choice(variables), rng.choice(variables)
    choices = [
        f"{a}.v > {b}.v", f"{a}.v = $v", f"{a}.s = 'x'", f"{a} <> {b}", f"id({a}) < id({b})",
        f"{a}.v IS NULL", f"{a}.s STARTS WITH 'x'", f"{a}.v IN [1, 3]", f"{a}:A", f"NOT {a}:B",
        f"{a}.v + {b}.v >= 4 OR {a}.s CONTAINS 'y'", f"coalesce({a}.v, 9) < 3",
        f"({a})-[:R]->({b})", f"NOT ({a})-[:S]-()", f"EXISTS {{ ({a})-->(x) WHERE x.v > {b}.v }}",
        f"EXISTS {{ MATCH ({a})<-[:R]-(x) WHERE x.s = 'x' RETURN x }}",
    ]
    if rels:
        r = rng.choice(rels)
        choices += [f"{r}.w = 1", f"{r}.w > {a}.v", f"type({r}) = 'R'"]
    return rng.choice(choices)


def returned(rng, variables, rels=()):
    """A RETURN over the bound variables: whole entities, ids, properties or aggregates."""
    form = rng.randrange(7)
    if form == 0:
        return "RETURN count(*) AS n"
    if form == 1:
        return "RETURN " + ", ".join(f"id({v}) AS {v}" for v in variables)
    if form == 2:
        return "RETURN " + ", ".join([*variables, *rels][:4])
    if form == 3:
        v = rng.choice(variables)
        return f"RETURN {v}.v AS k, count(*) AS n, collect(id({rng.choice(variables)})) AS ids"
    if form == 4:
        return f"RETURN DISTINCT {rng.choice(variables)}.s AS s, {rng.choice(variables)}.v AS v"
    if form == 5 and rels:
        r = rng.choice(rels)
        return f"RETURN type({r}) AS t, {r}.w AS w, id(startNode({r})) AS s, id({rng.choice(variables)}) AS x"
    v = rng.choice(variables)
    if rng.random() < 0.3:
        return f"RETURN id({v}) AS i, [({v})-[:R]->(x) | x.v] AS vs"
    return f"RETURN {v}.v AS v, {v}.s AS s, id({v}) AS i ORDER BY v DESC, s SKIP 1 LIMIT 7"


# ---- generators: each gives (query, params) for one random case


def gen_parts(rng):
    """Several pattern parts sharing variables, the parts in a random order: a random
    connected pattern over 2-4 nodes (a triangle or a closing relationship at times), one
    relationship per part, sometimes a part of two hops, a part with no shared variable or
    an anchor bound by an earlier clause."""
    count = rng.randint(2, 4)
    variables = ["a", "b", "c", "d"][:count]
    edges = [(variables[rng.randrange(i)], variables[i]) for i in range(1, count)]
    for _ in range(rng.choice([0, 1, 1, 2])):
        x, y = rng.sample(variables, 2)
        edges.append((x, y))
    rels = [f"r{i}" for i in range(len(edges))]
    parts = []
    for (x, y), r in zip(edges, rels):
        parts.append(f"{node(rng, x, 0.1, 0.2)}{rel(rng, r if rng.random() < 0.6 else '')}{node(rng, y, 0.1, 0.2)}")
    if len(parts) >= 2 and rng.random() < 0.3:  # two hops as one chain part
        first = parts.pop(0)
        second = parts.pop(0)
        if edges[1][0] == edges[0][1]:
            parts.insert(0, first + second[second.index(")") + 1:])
        else:
            parts[0:0] = [first, second]
    rels = [r for r in rels if any(f"[{r}" in p for p in parts)]
    if rng.random() < 0.2:
        parts.append(node(rng, "e", 0.5))
        variables = [*variables, "e"]
    rng.shuffle(parts)
    prefix = ""
    if rng.random() < 0.25:
        prefix = "MATCH (a) WHERE a.v = $v WITH a ORDER BY id(a) LIMIT 3 "
    elif rng.random() < 0.15:
        prefix = "UNWIND $ids AS i MATCH (a) WHERE id(a) = i "
    where = f" WHERE {predicate(rng, variables, rels)}" if rng.random() < 0.5 else ""
    return f"{prefix}MATCH {', '.join(parts)}{where} {returned(rng, variables, rels)}"


def gen_parts_orders(rng):
    """One pattern of three parts written in each of its six orders (the caller runs each)."""
    shape = rng.choice([
        [("a", "b"), ("b", "c"), ("a", "c")],  # triangle
        [("a", "b"), ("b", "c"), ("c", "a")],  # directed cycle
        [("a", "b"), ("a", "c"), ("b", "d")],  # tree
        [("a", "b"), ("b", "c"), ("b", "c")],  # two relationships between bound nodes
    ])
    parts = [f"{node(rng, x, 0.1, 0.2)}{rel(rng, f'r{i}')}({y})" for i, (x, y) in enumerate(shape)]
    variables = sorted({v for edge in shape for v in edge})
    rels = [f"r{i}" for i in range(len(shape))]
    tail = returned(rng, variables, rels)
    where = f" WHERE {predicate(rng, variables, rels)}" if rng.random() < 0.4 else ""
    return [f"MATCH {', '.join(order)}{where} {tail}" for order in itertools.permutations(parts)]


def gen_paths(rng):
    """Variable-length hops (bounds, directions, types, property maps, named paths, the
    relationship list) and shortestPath / allShortestPaths between bound nodes."""
    form = rng.randrange(4)
    lo = rng.choice(["", "0", "1", "2"])
    hi = rng.choice(["1", "2", "3"])
    bounds = rng.choice([f"*{lo}..{hi}", f"*{hi}", "*..2", f"*{lo}..{hi}"])
    kind = rng.choice(["", ":R", ":S", ":R|S"])
    props = " {w: 1}" if rng.random() < 0.15 else ""
    arrow = rng.choice(["-[r{}]->", "<-[r{}]-", "-[r{}]-", "-[r{}]->"]).format(kind + bounds + props)
    a = node(rng, "a", 0.6)
    if form == 0:
        if rng.random() < 0.3:
            return f"MATCH p = {a}{arrow}{node(rng, 'b', 0.2)} RETURN p, r"
        return (f"MATCH p = {a}{arrow}{node(rng, 'b', 0.2)} RETURN id(a) AS a, id(b) AS b, length(p) AS n, "
                "[x IN r | id(x)] AS rels, [x IN nodes(p) | id(x)] AS ns")
    if form == 1:
        tail = rng.choice(["RETURN count(DISTINCT b) AS n", "RETURN id(b) AS b, count(*) AS n",
                           "RETURN b.v AS v, count(*) AS n ORDER BY n DESC, v LIMIT 3",
                           "WITH DISTINCT b WHERE b.v > 1 RETURN id(b) AS b"])
        return f"MATCH {a}{arrow}(b) {tail}"
    if form == 2:
        return (f"MATCH {a}{arrow}(b){rel(rng, 's')}(c) WHERE {predicate(rng, ['a', 'b', 'c'], ['s'])} "
                "RETURN id(a) AS a, id(b) AS b, id(c) AS c, size(r) AS n")
    which = rng.choice(["shortestPath", "allShortestPaths"])
    hops = rng.choice(["*", "*..3", "*1..4", ":R*"])
    direction = rng.choice(["-[{}]->", "-[{}]-", "<-[{}]-"]).format(hops)
    return (f"MATCH {node(rng, 'a', 0.5)}, {node(rng, 'b', 0.5)} WHERE id(a) < id(b) "
            f"MATCH p = {which}((a){direction}(b)) "
            "RETURN id(a) AS a, id(b) AS b, length(p) AS n, [x IN nodes(p) | id(x)] AS ns")


def gen_optional(rng):
    """OPTIONAL MATCH: null rows, WHERE on both ends, several parts, counts and coalesce."""
    first = f"MATCH {node(rng, 'a', 0.4)}"
    if rng.random() < 0.3:
        first += f" WHERE {predicate(rng, ['a'])}"
    optional = rng.choice([
        f"OPTIONAL MATCH (a){rel(rng, 'r')}{node(rng, 'b', 0.2)}",
        f"OPTIONAL MATCH (a){rel(rng, 'r')}(b) WHERE b.v < a.v",
        f"OPTIONAL MATCH (a){rel(rng, 'r')}(b){rel(rng)}(c)",
        f"OPTIONAL MATCH (a){rel(rng, 'r')}(b), (b){rel(rng)}(c) WHERE id(c) <> id(a)",
        f"OPTIONAL MATCH (b:C)-[r]->(a)",
    ])
    tail = rng.choice([
        "RETURN id(a) AS a, count(b) AS n",
        "RETURN id(a) AS a, id(b) AS b, r.w AS w",
        "RETURN id(a) AS a, coalesce(b.s, 'none') AS s, b IS NULL AS missing",
        "WITH a, count(r) AS d WHERE d = 0 RETURN id(a) AS a",
        "RETURN a, b",
        "WITH a, b OPTIONAL MATCH (b)-[q]->(a) RETURN id(a) AS a, id(b) AS b, id(q) AS q",
        "RETURN count(DISTINCT b) AS n, collect(b.v) AS vs",
    ])
    return f"{first} {optional} {tail}"


def gen_with(rng):
    """WITH chains: grouping, aggregates, DISTINCT, WHERE on the grouped rows, ORDER BY /
    SKIP / LIMIT between clauses, and a MATCH continuing from a WITH's node."""
    query = f"MATCH {node(rng, 'a', 0.2)}{rel(rng, 'r')}(b) "
    steps = [
        "WITH a, count(*) AS c WHERE c > 1 MATCH (a)-->(b) ",  # grouped, then b bound again
        "WITH DISTINCT a, b ",
        "WITH a, b WHERE a.v >= b.v ",
        "WITH a, b ORDER BY b.v DESC, id(b) SKIP 1 LIMIT 9 ",
        "WITH a, collect(b.v) AS vs, sum(b.v) AS total WHERE total > 2 MATCH (b)<--(a) ",
        f"WITH a, b MATCH (b){rel(rng, 'q')}(x) WITH a, x AS b ",
        "WITH a, b, a.v * 2 + coalesce(b.v, 0) AS score WHERE score % 2 = 0 ",
        "WITH *, size(a.s) AS len WHERE len IS NULL OR len < 2 ",
    ]
    for _ in range(rng.randint(1, 3)):
        query += rng.choice(steps)
    tail = rng.choice([
        "RETURN id(a) AS a, id(b) AS b",
        "RETURN a.v AS v, count(*) AS n ORDER BY n DESC, v",
        "RETURN DISTINCT a.s AS s ORDER BY s",
        "RETURN a, b ORDER BY a.v, b.s LIMIT 5",
        "RETURN count(DISTINCT a) AS n, avg(b.v) AS m, max(a.s) AS s, min(b.f) AS f",
    ])
    return query + tail


def gen_order(rng):
    """ORDER BY with ties and nulls, directions, SKIP and LIMIT, DISTINCT, whole nodes."""
    key = rng.choice(["n.v", "n.s", "n.f", "n.v + 1", "coalesce(n.s, 'a')", "id(n) % 3", "n.v IS NULL"])
    second = rng.choice(["", ", n.s", ", n.v DESC", ", id(n) DESC"])
    direction = rng.choice(["", " DESC", " ASC"])
    skip = rng.choice(["", " SKIP 0", " SKIP 2", " SKIP $k"])
    limit = rng.choice(["", " LIMIT 1", " LIMIT 5", " LIMIT $k", " LIMIT 0"])
    source = rng.choice(["MATCH (n)", "MATCH (n:A)", f"MATCH (n){rel(rng)}(m)", "MATCH (n) WHERE n.v <> 2"])
    form = rng.randrange(4)
    if form == 0:
        return f"{source} RETURN n ORDER BY {key}{direction}{second}{skip}{limit}"
    if form == 1:
        return f"{source} RETURN n.v AS v, n.s AS s ORDER BY {key}{direction}{second}{skip}{limit}"
    if form == 2:
        return f"{source} RETURN DISTINCT n.v AS v, n.s AS s ORDER BY s{direction}, v{skip}{limit}"
    return f"{source} WITH n ORDER BY {key}{direction}{second}{limit} RETURN id(n) AS i, n.v AS v{skip}"


def gen_unwind(rng):
    """UNWIND of parameters, literals with nulls and ranges, before MATCH, nested, with WITH;
    UNION and UNION ALL of two parts."""
    return rng.choice([
        "UNWIND $xs AS x MATCH (n {v: x}) RETURN x, id(n) AS n",
        "UNWIND $xs AS x MATCH (n) WHERE n.v = x RETURN x, count(n) AS c",
        "UNWIND [1, null, 2, 2] AS x OPTIONAL MATCH (n) WHERE n.v = x RETURN x, id(n) AS n",
        "UNWIND range(0, $k) AS i WITH i WHERE i % 2 = 0 RETURN sum(i) AS s, collect(i) AS l",
        "UNWIND $xs AS x UNWIND [x, x + 1] AS y RETURN x, y ORDER BY y DESC, x",
        "MATCH (n:A) UNWIND [n.v, n.s] AS x RETURN id(n) AS n, x",
        "UNWIND $ids AS i MATCH (a)-[r]->(b) WHERE id(a) = i RETURN i, id(r) AS r, b.v AS v",
        "UNWIND $rows AS row MATCH (n {v: row.v}) RETURN row.s AS s, count(*) AS c",
        "MATCH (n) WITH collect(n.v) AS vs UNWIND vs AS v RETURN v, count(*) AS c ORDER BY c DESC, v",
        "UNWIND [] AS x MATCH (n) RETURN count(*) AS c",
        "MATCH (n:A) RETURN n.v AS v UNION MATCH (n:B) RETURN n.v AS v",
        "MATCH (n:A)-->(m) RETURN m.s AS s UNION ALL UNWIND $xs AS x MATCH (n {v: x}) RETURN n.s AS s",
    ])


def gen_errors(rng):
    """Queries whose evaluation fails on some rows only (a type error or an overflow),
    reached in the middle of a scan, a WHERE, an ORDER BY key, an aggregate or a write;
    sometimes two different failures on different rows."""
    failing = rng.choice([
        "CASE WHEN n.v = 3 AND n.f > 0 THEN -n.s ELSE n.v END",
        OVERFLOW.format("n.v"),
        "sqrt(CASE WHEN n.v = 2 AND n.s = 'xy' THEN n.s ELSE n.v END)",
        "CASE WHEN n.v = 1 AND n.f < 0 THEN n.v * n.s WHEN n.v = 4 AND n.s = 'z' THEN range(1, n.s) ELSE 0 END",
        "n.v IN CASE WHEN n.v = 3 AND n.s = 'y' THEN 3 ELSE [3] END",
    ])
    return rng.choice([
        f"MATCH (n) RETURN id(n) AS i, {failing} AS x",
        f"MATCH (n) WHERE {failing} > 0 RETURN count(*) AS c",
        f"MATCH (n) RETURN n.s AS s, sum({failing}) AS x",
        f"MATCH (n) RETURN id(n) AS i ORDER BY {failing} LIMIT 3",
        f"MATCH (n)-[r]->(m) WITH n, count(r) AS d RETURN id(n) AS i, {failing} AS x",
        f"MATCH (n) OPTIONAL MATCH (n)-->(m) RETURN id(n) AS i, {failing.replace('n.', 'm.')} AS x",
        f"MATCH (n) WITH n WHERE n.v IS NOT NULL RETURN id(n) AS i, {failing} AS x LIMIT 50",
        f"UNWIND range(1, 30) AS k MATCH (n) WHERE id(n) = k RETURN k, {failing} AS x",
    ])


def gen_updates(rng):
    """Writes: SET (properties, labels, maps), REMOVE, CREATE, MERGE (with ON CREATE / ON
    MATCH), DELETE and DETACH DELETE, FOREACH; some return rows, some fail on some row."""
    return rng.choice([
        "MATCH (n:A) WHERE n.v > $v SET n.v = n.v + 1, n.t = 'u' RETURN count(*) AS c",
        "MATCH (n) WHERE n.s = 'x' SET n:D RETURN id(n) AS i, labels(n) AS l",
        "MATCH (n:B) SET n += {q: 1, v: null} RETURN n",
        "MATCH (n) WHERE n.v = 0 REMOVE n.s, n:A RETURN id(n) AS i",
        "MATCH (a:A), (b:B) WHERE a.v = b.v AND id(a) < id(b) CREATE (a)-[r:NEW {w: a.v}]->(b) RETURN id(r) AS r",
        "UNWIND $rows AS row CREATE (n:N {v: row.v, s: row.s}) RETURN id(n) AS i",
        "UNWIND $xs AS x MERGE (m:M {v: x}) ON CREATE SET m.c = 1 ON MATCH SET m.c = m.c + 1 "
        "RETURN id(m) AS i, m.c AS c",
        "MATCH (a)-[r:R]->(b) WHERE r.w = 1 DELETE r RETURN count(*) AS c",
        "MATCH (n:C) DETACH DELETE n",
        "MATCH (n) WHERE n.v = 0 DELETE n",
        "MATCH (a:A) WHERE a.v < 3 FOREACH (x IN range(1, a.v) | CREATE (a)-[:F]->(:G {x: x}))",
        "MATCH (a) WHERE a.v = $v MERGE (a)-[:M]->(b:H {v: a.v}) RETURN id(a) AS a, id(b) AS b",
        "MATCH (a)-[r]->(b) WITH a, count(r) AS d SET a.d = d WITH a WHERE a.d > 1 RETURN id(a) AS a, a.d AS d",
        "MATCH (n) SET n.z = " + OVERFLOW.format("n.v") + " RETURN count(*) AS c",
        "MATCH (n) WHERE n.v = 2 CREATE (m:E {q: CASE WHEN n.s = 'y' THEN -n.s ELSE 1 END}) RETURN id(m) AS m",
        "UNWIND range(1, 1500) AS i CREATE (:E {i: i, q: CASE WHEN i = 1400 THEN -'x' ELSE i END})",
        "MATCH (n) WHERE id(n) % 7 = 0 DETACH DELETE n RETURN count(*) AS c",
        "MATCH (n:A) OPTIONAL MATCH (n)-[r:S]->() DELETE r SET n.cut = true RETURN count(*) AS c",
        "MATCH (n) WITH n ORDER BY n.v DESC, id(n) LIMIT 5 SET n.top = true RETURN id(n) AS i",
        "MERGE (a:P {v: $v}) MERGE (b:P {v: $k}) MERGE (a)-[r:L]->(b) RETURN id(a) AS a, id(b) AS b",
        "MATCH (n) FOREACH (x IN CASE WHEN n.v = 4 THEN [1] ELSE [] END | SET n.four = x) RETURN count(*) AS c",
    ])


def gen_large_reads(rng):
    """Reads over a graph of a few thousand nodes whose work stays linear in the row
    pipeline too: scans, groups, orders, OPTIONAL MATCH per node, WITH chains, UNWIND, and
    failures on a row past the first batch (or two failures on different rows)."""
    late = rng.choice([1500, 2100, 2500])
    return rng.choice([
        "MATCH (n) RETURN n.v AS v, n.s AS s, id(n) AS i ORDER BY v DESC, s SKIP 1000 LIMIT 40",
        "MATCH (n) RETURN n ORDER BY n.f, n.s DESC LIMIT 1100",
        "MATCH (n) WITH n ORDER BY n.v, n.s RETURN id(n) AS i",
        "MATCH (n) RETURN DISTINCT n.v AS v, n.s AS s",
        "MATCH (n) WITH n.v AS v, count(*) AS c WHERE c > 100 RETURN v, c ORDER BY v",
        "MATCH (n)-[r]->(m) RETURN n.v AS v, m.s AS s, count(*) AS c, sum(r.w) AS w",
        "MATCH (n) OPTIONAL MATCH (n)-[r:R]->(m) WHERE m.v > n.v RETURN id(n) AS i, count(m) AS c",
        "MATCH (n:A) OPTIONAL MATCH (n)<-[r]-(m:B) RETURN id(n) AS i, id(m) AS m, r.w AS w",
        "MATCH (n)-[r]->(m) WITH n, count(r) AS d WHERE d > 1 MATCH (n)<-[q]-(x) RETURN id(n) AS n, d, id(x) AS x",
        "MATCH (n)-[:R]->(m) WITH DISTINCT m WHERE m.v IS NOT NULL RETURN m.v AS v, count(*) AS c",
        "MATCH (n)-[*1..2]->(m:C) WHERE n.v = 4 AND n.s = 'z' RETURN id(n) AS n, count(DISTINCT m) AS c",
        "MATCH (a {v: 1, s: 'z'})-[r]->(b), (b)-[q]->(c) RETURN id(a) AS a, id(b) AS b, id(c) AS c, id(q) AS q",
        "MATCH (b)-[q:R]->(c), (a {v: 1, s: 'z'})-[r]->(b) RETURN id(a) AS a, id(c) AS c",
        "MATCH (a {v: 4, s: 'x'})-[r]-(b), (b)-[q]-(c), (c)-[]-(a) RETURN count(*) AS n",
        "UNWIND range(1, 5000) AS i WITH i WHERE i % 3 = 0 RETURN count(*) AS c, sum(i) AS s, collect(i)[-1] AS l",
        "MATCH (n) WITH collect(n) AS all UNWIND all AS m RETURN id(m) AS i, m.v AS v SKIP 2000",
        f"MATCH (n) RETURN id(n) AS i, CASE WHEN id(n) = {late} THEN -'x' ELSE n.v END AS x",
        f"MATCH (n) RETURN id(n) AS i, CASE WHEN id(n) = {late} THEN -'x' ELSE n.v END AS x LIMIT 1030",
        f"MATCH (n) WITH n, CASE WHEN id(n) = {late} THEN -'x' ELSE n.v END AS x RETURN count(*) AS c LIMIT 1",
        f"MATCH (n) WHERE CASE WHEN id(n) = {late} THEN -'x' ELSE true END RETURN id(n) AS i LIMIT 20",
        f"MATCH (n) WHERE CASE WHEN id(n) = {late} THEN {OVERFLOW.format(4)} ELSE n.v END > 2 RETURN count(*) AS c",
        f"MATCH (n) RETURN id(n) AS i ORDER BY CASE WHEN id(n) = {late} THEN sqrt('x') ELSE n.v END LIMIT 3",
        f"MATCH (n) RETURN n.s AS s, sum(CASE WHEN id(n) = {late} THEN 'x' ELSE n.v END) AS x",
        "MATCH (n) RETURN id(n) AS i, CASE id(n) WHEN 1300 THEN -'x' WHEN 2200 THEN sqrt('y') ELSE 0 END AS x",
        f"MATCH (n) OPTIONAL MATCH (n)-[r]->(m) RETURN id(n) AS i, CASE WHEN id(n) = {late} THEN -m.s END AS x",
    ])


def gen_large_writes(rng):
    """Writes over a graph of a few thousand nodes, some failing past the first batch."""
    late = rng.choice([1200, 2000, 2400])
    return rng.choice([
        "MATCH (n) SET n.z = n.v * 2 RETURN count(*) AS c",
        "MATCH (n) WHERE n.v > 1 SET n.v = n.v - 1, n:T REMOVE n.s",
        f"UNWIND range(1, 2500) AS i CREATE (:E {{i: i, q: CASE WHEN i = {late} THEN -'x' ELSE i END}})",
        "UNWIND range(1, 2500) AS i CREATE (n:E {i: i}) RETURN id(n) AS n SKIP 2400",
        "MATCH (n) WHERE n.v = 1 DETACH DELETE n",
        "UNWIND range(1, 1500) AS i MERGE (m:M {v: i % 700}) ON MATCH SET m.seen = i RETURN count(*) AS c",
        f"MATCH (n) SET n.q = CASE WHEN id(n) = {late} THEN -'x' ELSE 1 END",
        "MATCH (a)-[r:S]->(b) WHERE r.w = 0 DELETE r RETURN count(*) AS c",
        "MATCH (n:B) WITH n ORDER BY n.v DESC, id(n) LIMIT 1200 SET n.rank = true RETURN count(*) AS c",
        "MATCH (n:A) FOREACH (x IN CASE WHEN n.v = 4 THEN [1, 2] ELSE [] END | CREATE (n)-[:F]->(:G {x: x}))",
    ])


def params(rng, graph_ids):
    return {
        "v": rng.randrange(5),
        "k": rng.randrange(6),
        "xs": [rng.randrange(5) for _ in range(rng.randrange(4))] + [None] * rng.randrange(2),
        "ids": rng.sample(graph_ids, min(len(graph_ids), 4)),
        "rows": [{"v": rng.randrange(5), "s": rng.choice(STRINGS)} for _ in range(rng.randrange(5))],
    }


def used_params(query, values):
    return {k: v for k, v in values.items() if "$" + k in query}


# ---- the comparison


# (generator, writes, cases per graph, (nodes, relationships) of the small graphs). The
# cases per graph are the CI size; KYV_TEST_SCALE runs that many times more.
GROUPS = {
    "parts": (gen_parts, False, scaled(60), (8, 30)),
    "parts_orders": (gen_parts_orders, False, scaled(12), (8, 28)),
    "paths": (gen_paths, False, scaled(50), (8, 14)),
    "optional": (gen_optional, False, scaled(40), (10, 16)),
    "with": (gen_with, False, scaled(50), (10, 20)),
    "order": (gen_order, False, scaled(50), (14, 12)),
    "unwind": (gen_unwind, False, scaled(30), (10, 14)),
    "errors": (gen_errors, False, scaled(50), (12, 16)),
    "updates": (gen_updates, True, scaled(30), (10, 16)),
}
SEEDS = [11, 23, 37]
# Larger graphs: scans, groups, orders, errors and writes cross batches of 1,024 rows.
LARGE_GROUPS = {"large_reads": (gen_large_reads, False, scaled(12), (2_600, 3_000)),
                "large_writes": (gen_large_writes, True, scaled(5), (2_600, 3_000))}
GROUPS.update(LARGE_GROUPS)


def compare(graph_class, group, seed, nodes, relationships, cases, hubs=False):
    generator, writes, _, _ = GROUPS[group]
    rng = random.Random(f"{group}/{seed}/{nodes}")
    g = build_graph(graph_class, seed, nodes, relationships, hubs)
    graph_ids = [row["i"] for row in g.execute("MATCH (n) RETURN id(n) AS i")]
    failures = []
    for case in range(cases):
        made = generator(rng)
        values = params(rng, graph_ids)
        for query in made if isinstance(made, list) else [made]:
            p = used_params(query, values)
            if writes:
                normal_graph = build_graph(graph_class, seed, nodes, relationships, hubs)
                reference_graph = build_graph(graph_class, seed, nodes, relationships, hubs)
            else:
                normal_graph = reference_graph = g
            where = f"{graph_class.__name__} group={group} seed={seed} case={case}"
            normal, reference, slow = both_roads(normal_graph, reference_graph, query, p, where)
            problems = [slow] if slow else []
            if not same(normal, reference):
                problems.append(f"answer: planned {shown(normal)}\n         reference {shown(reference)}")
            if writes:
                after_normal, after_reference = dump(normal_graph), dump(reference_graph)
                if not same(after_normal, after_reference):
                    problems.append(f"graph after the write: planned {shown(after_normal[1:])} "
                                    f"reference {shown(after_reference[1:])}, dumps differ")
            if problems:
                failures.append(f"{graph_class.__name__} group={group} seed={seed} graph=({nodes} nodes, "
                                f"{relationships} relationships{', hubs' if hubs else ''}) case={case}\n"
                                f"  query: {query}\n  params: {p}\n  " + "\n  ".join(problems))
    return failures


def report(failures):
    if failures:
        pytest.fail(f"{len(failures)} queries differ from the row pipeline or are far slower:\n\n" + "\n\n".join(failures[:8]),
                    pytrace=False)


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("group", [g for g in GROUPS if g not in LARGE_GROUPS])
def test_small_graphs(graph_class, group, seed):
    _, _, cases, (nodes, relationships) = GROUPS[group]
    report(compare(graph_class, group, seed, nodes, relationships, cases))


@pytest.mark.parametrize("group", ["parts", "paths", "with", "optional"])
def test_graphs_with_hubs(graph_class, group):
    """Heavy-tailed degrees: a node bound early has many more relationships than the other."""
    cases = scaled(6 if group in ("parts", "paths") else 20)
    report(compare(graph_class, group, 5, 36, 140, cases, hubs=True))


@pytest.mark.parametrize("group", list(LARGE_GROUPS))
def test_large_graphs(graph_class, group):
    _, _, cases, (nodes, relationships) = GROUPS[group]
    report(compare(graph_class, group, 3, nodes, relationships, cases))
