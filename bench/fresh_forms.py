"""Everyday query forms that the query suite does not hold, for checking that the engine's
speed is general and not a list of tuned shapes: run with `bench/query.py --suite --fresh`.
They are written once and not tuned to: when one is slow, mend the engine, not the form.

Each form gives kyv's text, the plain Python loop over the suite's LoopGraph (run over
networkx and igraph) and kuzu's text where kuzu can run it."""

import random


def fresh_forms(nodes, seed, Form, CITIES):
    rng = random.Random(seed + 11)
    ids = [rng.randrange(nodes) for _ in range(1_000)]
    pairs = [(rng.randrange(nodes), rng.randrange(nodes)) for _ in range(1_000)]
    one = lambda i: {"id": ids[i % len(ids)]}
    city = lambda i: {"city": CITIES[i % len(CITIES)]}
    forms = []

    def form(*args, **kwargs):
        forms.append(Form(*args, **kwargs))

    def friends_avg_age(P, q):
        rows = []
        for n in P.persons():
            if P.prop(n, "city") != q["city"]:
                continue
            ages = [P.prop(f, "age") for _, f, _ in P.out(n)]
            if ages:
                rows.append((P.prop(n, "id"), sum(ages) / len(ages)))
        return rows

    form("fresh: avg age of each city member's friends x5",
         "MATCH (p:Person {city: $city})-[:KNOWS]->(f) RETURN p.id AS id, avg(f.age) AS a",
         friends_avg_age,
         "MATCH (p:Person)-[:KNOWS]->(f:Person) WHERE p.city = $city RETURN p.id AS id, avg(f.age) AS a",
         city, calls=5)

    def most_followed(P, q):
        counts = [(P.prop(n, "id"), len(P.inn(n))) for n in P.persons()]
        counts = [c for c in counts if c[1] > 0]
        counts.sort(key=lambda r: (-r[1], r[0]))
        return counts[:10]

    form("fresh: ten most followed, ORDER BY count DESC",
         "MATCH (p:Person)<-[:KNOWS]-() RETURN p.id AS id, count(*) AS n ORDER BY n DESC, id LIMIT 10",
         most_followed,
         "MATCH (p:Person)<-[:KNOWS]-(:Person) RETURN p.id AS id, count(*) AS n ORDER BY n DESC, id LIMIT 10",
         ordered=True)

    def reach_two(P, q):
        a = P.node(q["id"])
        seen = set()
        for e1, b, _ in P.out(a):
            for e2, c, _ in P.out(b):
                if e2 != e1:
                    seen.add(c)
        return [(len(seen),)]

    form("fresh: distinct nodes two hops out x10",
         "MATCH (a:Person {id: $id})-[:KNOWS]->()-[:KNOWS]->(c) RETURN count(DISTINCT c) AS n",
         reach_two,
         "MATCH (a:Person)-[r1:KNOWS]->(:Person)-[r2:KNOWS]->(c:Person) WHERE a.id = $id AND id(r1) <> id(r2) "
         "RETURN count(DISTINCT c) AS n",
         one, calls=10)

    def reciprocal(P, q):
        a = P.node(q["id"])
        n = 0
        for e1, b, _ in P.out(a):
            for e2, c, _ in P.out(b):
                if c == a and e2 != e1:
                    n += 1
        return [(n,)]

    form("fresh: reciprocated friendships of one x100",
         "MATCH (a:Person {id: $id})-[:KNOWS]->(b)-[:KNOWS]->(a) RETURN count(*) AS n",
         reciprocal,
         "MATCH (a:Person)-[r1:KNOWS]->(b:Person)-[r2:KNOWS]->(a) WHERE a.id = $id AND id(r1) <> id(r2) "
         "RETURN count(*) AS n",
         one, calls=100)

    def elders(P, q):
        names = sorted(P.prop(n, "name") for n in P.persons()
                       if P.prop(n, "city") == q["city"] and P.prop(n, "age") > 60)
        return [(x,) for x in names[:20]]

    form("fresh: one city's elders by name, LIMIT 20 x10",
         "MATCH (p:Person) WHERE p.city = $city AND p.age > 60 RETURN p.name AS name ORDER BY name LIMIT 20",
         elders,
         "MATCH (p:Person) WHERE p.city = $city AND p.age > 60 RETURN p.name AS name ORDER BY name LIMIT 20",
         city, calls=10, ordered=True)

    def weighted_degree(P, q):
        a = P.node(q["id"])
        # An undirected hop walks a self-loop once: it shows in both lists, counted from one.
        return [(sum(w for _, _, w in P.out(a)) + sum(w for _, m, w in P.inn(a) if m != a),)]

    form("fresh: undirected weighted degree x100",
         "MATCH (a:Person {id: $id})-[k:KNOWS]-() RETURN sum(k.weight) AS w",
         weighted_degree,
         None, one, calls=100, kuzu_note="kuzu walks an undirected self-loop twice")

    def same_city_friends(P, q):
        a = P.node(q["id"])
        c = P.prop(a, "city")
        return sorted((P.prop(b, "id"),) for _, b, _ in P.out(a) if P.prop(b, "city") == c)

    form("fresh: friends in the anchor's city, ORDER BY id x100",
         "MATCH (a:Person {id: $id})-[:KNOWS]->(b) WHERE b.city = a.city RETURN b.id AS id ORDER BY id",
         same_city_friends,
         "MATCH (a:Person)-[:KNOWS]->(b:Person) WHERE a.id = $id AND b.city = a.city RETURN b.id AS id ORDER BY id",
         one, calls=100, ordered=True)

    def age_bands(P, q):
        counts = {}
        for n in P.persons():
            band = P.prop(n, "age") // 10
            counts[band] = counts.get(band, 0) + 1
        return sorted(counts.items())

    form("fresh: persons per age band",
         "MATCH (p:Person) RETURN p.age / 10 AS band, count(*) AS n ORDER BY band",
         age_bands,
         "MATCH (p:Person) RETURN p.age / 10 AS band, count(*) AS n ORDER BY band",
         ordered=True)

    def heaviest_by_city(P, q):
        best = {}
        for n in P.persons():
            for _, _, w in P.out(n):
                c = P.prop(n, "city")
                if c not in best or w > best[c]:
                    best[c] = w
        return sorted(best.items())

    form("fresh: heaviest relationship by the start's city",
         "MATCH (a:Person)-[k:KNOWS]->() RETURN a.city AS city, max(k.weight) AS w ORDER BY city",
         heaviest_by_city,
         "MATCH (a:Person)-[k:KNOWS]->(:Person) RETURN a.city AS city, max(k.weight) AS w ORDER BY city",
         ordered=True)

    def pairs_linked(P, q):
        n = 0
        for x, y in q["pairs"]:
            a, b = P.node(x), P.node(y)
            n += sum(1 for _, m, _ in P.out(a) if m == b) > 0
        return [(n,)]

    form("fresh: UNWIND 100 id pairs, linked ones counted",
         "UNWIND $pairs AS pr MATCH (a:Person {id: pr[0]}), (b:Person {id: pr[1]}) "
         "WHERE (a)-[:KNOWS]->(b) RETURN count(*) AS n",
         pairs_linked,
         None,
         lambda i: {"pairs": [list(p) for p in pairs[(i * 100) % 900:(i * 100) % 900 + 100]]},
         kuzu_note="kuzu joins the two lookups of each row over every pair: 45 s a call on a tenth of the graph")

    form("fresh: persons nobody follows, count",
         "MATCH (p:Person) WHERE NOT ()-[:KNOWS]->(p) RETURN count(*) AS n",
         lambda P, q: [(sum(1 for n in P.persons() if not P.inn(n)),)],
         "MATCH (p:Person) WHERE NOT EXISTS { MATCH (:Person)-[:KNOWS]->(p) } RETURN count(*) AS n")

    def sorted_names(P, q):
        a = P.node(q["id"])
        return [(sorted(P.prop(b, "name") for _, b, _ in P.out(a)),)]

    form("fresh: friends' names sorted into a list x100",
         "MATCH (a:Person {id: $id})-[:KNOWS]->(b) WITH b ORDER BY b.name RETURN collect(b.name) AS names",
         sorted_names,
         "MATCH (a:Person)-[:KNOWS]->(b:Person) WHERE a.id = $id WITH b ORDER BY b.name LIMIT 1000000 "
         "RETURN collect(b.name) AS names",
         one, calls=100)

    def common_followers(P, q):
        a, b = P.node(q["x"]), P.node(q["y"])
        into_b = {}
        for e, m, _ in P.inn(b):
            into_b[m] = into_b.get(m, 0) + 1
        rows = []
        for e, m, _ in P.inn(a):
            rows.extend([(P.prop(m, "id"),)] * into_b.get(m, 0))
        return sorted(rows)

    form("fresh: common followers of two looked-up nodes x10",
         "MATCH (a:Person {id: $x})<-[:KNOWS]-(m)-[:KNOWS]->(b:Person {id: $y}) RETURN m.id AS id ORDER BY id",
         common_followers,
         "MATCH (a:Person)<-[:KNOWS]-(m:Person)-[:KNOWS]->(b:Person) WHERE a.id = $x AND b.id = $y "
         "RETURN m.id AS id ORDER BY id",
         lambda i: {"x": pairs[i % len(pairs)][0], "y": pairs[i % len(pairs)][1]}, calls=10, ordered=True)

    def city_pairs(P, q):
        counts = {}
        for n in P.persons():
            if P.prop(n, "city") != q["city"]:
                continue
            for _, m, _ in P.out(n):
                k = P.prop(m, "city")
                counts[k] = counts.get(k, 0) + 1
        return sorted(counts.items(), key=lambda r: (-r[1], r[0]))[:5]

    form("fresh: where one city's friends live, top 5 x5",
         "MATCH (a:Person {city: $city})-[:KNOWS]->(b) RETURN b.city AS city, count(*) AS n "
         "ORDER BY n DESC, city LIMIT 5",
         city_pairs,
         "MATCH (a:Person)-[:KNOWS]->(b:Person) WHERE a.city = $city RETURN b.city AS city, count(*) AS n "
         "ORDER BY n DESC, city LIMIT 5",
         city, calls=5, ordered=True)

    def light_young(P, q):
        n = 0
        for a in P.persons():
            if P.prop(a, "age") >= 25:
                continue
            for _, b, w in P.out(a):
                if w < 0.1 and P.prop(b, "age") >= 60:
                    n += 1
        return [(n,)]

    form("fresh: young to old over light relationships, count",
         "MATCH (a:Person)-[k:KNOWS]->(b:Person) WHERE a.age < 25 AND k.weight < 0.1 AND b.age >= 60 "
         "RETURN count(*) AS n",
         light_young,
         "MATCH (a:Person)-[k:KNOWS]->(b:Person) WHERE a.age < 25 AND k.weight < 0.1 AND b.age >= 60 "
         "RETURN count(*) AS n")
    def values_unwound(P, q):
        return [(sum(P.prop(n, "age") + P.prop(n, "id") for n in P.persons()),)]

    form("fresh: two values of each person unwound, sum",
         "MATCH (p:Person) UNWIND [p.age, p.id] AS v RETURN sum(v) AS s",
         values_unwound,
         "MATCH (p:Person) UNWIND [p.age, p.id] AS v RETURN sum(v) AS s")

    def ids_in_range(P, q):
        return [(sum(1 for n in P.persons() if P.prop(n, "id") < 2000 and P.prop(n, "age") > 30),)]

    form("fresh: ids IN range(0, 1999) and older than 30, count",
         "MATCH (p:Person) WHERE p.id IN range(0, 1999) AND p.age > 30 RETURN count(*) AS n",
         ids_in_range,
         "MATCH (p:Person) WHERE list_contains(range(0, 1999), p.id) AND p.age > 30 RETURN count(*) AS n")

    def same_city_as_oldest(P, q):
        sizes = {}
        for n in P.persons():
            c = P.prop(n, "city")
            sizes[c] = sizes.get(c, 0) + 1
        return [(sum(sizes[P.prop(n, "city")] for n in P.persons() if P.prop(n, "age") > 78),)]

    form("fresh: persons sharing a city with each one over 78, count",
         "MATCH (p:Person) WHERE p.age > 78 MATCH (q:Person {city: p.city}) RETURN count(q) AS n",
         same_city_as_oldest,
         "MATCH (p:Person) WHERE p.age > 78 MATCH (q:Person) WHERE q.city = p.city RETURN count(q) AS n")

    def labelled_names(P, q):
        return [(max(P.prop(n, "name") + "/" + P.prop(n, "city") for n in P.persons()),
                 sum(sum(1 for x in (P.prop(n, "age"), P.prop(n, "id")) if x > 40) for n in P.persons()))]

    form("fresh: name/city texts and a comprehension over each person",
         "MATCH (p:Person) RETURN max(p.name + '/' + p.city) AS m, "
         "sum(size([x IN [p.age, p.id] WHERE x > 40])) AS s",
         labelled_names,
         "MATCH (p:Person) RETURN max(p.name + '/' + p.city) AS m, "
         "sum(size(list_filter([p.age, p.id], x -> x > 40))) AS s")

    def cities_in_order(P, q):
        return [(c,) for c in sorted({P.prop(n, "city") for n in P.persons()})]

    form("fresh: each city once, in order",
         "MATCH (p:Person) RETURN DISTINCT p.city AS c ORDER BY c",
         cities_in_order,
         "MATCH (p:Person) RETURN DISTINCT p.city AS c ORDER BY c",
         ordered=True)

    def newest_ids(P, q):
        rows = sorted(((P.prop(n, "id"), P.prop(n, "name")) for n in P.persons()), reverse=True)
        return rows[:5]

    form("fresh: the five highest ids with names",
         "MATCH (p:Person) RETURN p.id AS id, p.name AS name ORDER BY id DESC LIMIT 5",
         newest_ids,
         "MATCH (p:Person) RETURN p.id AS id, p.name AS name ORDER BY id DESC LIMIT 5",
         ordered=True)

    def age_bands(P, q):
        bands = {}
        for n in P.persons():
            b = P.prop(n, "age") // 10 * 10
            bands[b] = bands.get(b, 0) + 1
        return sorted(bands.items())

    form("fresh: persons per ten-year band, toInteger",
         "MATCH (p:Person) RETURN toInteger(p.age / 10) * 10 AS band, count(*) AS n ORDER BY band",
         age_bands,
         "MATCH (p:Person) RETURN CAST(p.age / 10 AS INT64) * 10 AS band, count(*) AS n ORDER BY band",
         ordered=True)

    def heaviest_each(P, q):
        total = 0.0
        for n in P.persons():
            weights = [w for _, _, w in P.out(n)]
            if weights:
                total += max(weights)
        return [(total,)]

    form("fresh: each person's heaviest relationship through a sorted WITH, summed",
         "MATCH (p:Person)-[k:KNOWS]->() WITH p, k ORDER BY k.weight DESC "
         "WITH p, collect(k.weight)[0] AS best RETURN sum(best) AS s",
         heaviest_each,
         "MATCH (p:Person)-[k:KNOWS]->() WITH p, max(k.weight) AS best RETURN sum(best) AS s")
    return forms
