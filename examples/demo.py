"""A first look at kyv from Python: a small graph in each of the four classes."""

import os
import tempfile

import kyv

print("kyv", kyv.__version__)

for cls in (kyv.Graph, kyv.GraphrsGraph, kyv.NetworKitGraph, kyv.RustworkxGraph):
    g = cls()
    alice = g.create_node(["Person"], {"name": "Alice", "age": 30})
    bob = g.create_node(["Person", "Employee"], {"name": "Bob", "skills": ["C++", "Python"]})
    acme = g.create_node(["Company"], {"name": "Acme", "address": {"city": "Berlin"}})
    knows = g.create_relationship(alice, bob, "KNOWS", {"since": 2020})
    g.create_relationship(bob, acme, "WORKS_AT")
    print(f"{repr(g):45} first relationship id: {knows}")

g = kyv.Graph()
people = g.bulk_create_nodes([(["Person"], {"name": n}) for n in ("Carol", "Dave", "Erin")])
rels = g.bulk_create_relationships([(people[0], people[1], "KNOWS", {}), (people[1], people[2], "KNOWS", {})])
print(f"bulk: nodes {people}, relationships {rels} -> {g!r}")

try:
    g.bulk_create_relationships([(people[0], people[2], "KNOWS", {}), (people[0], 99, "KNOWS", {})])
except RuntimeError as e:
    print(f"refused as a whole: {e} ({e.__notes__[0]}); still {g!r}")

# Queries: the same small social graph answered through the query language.
print()
g = kyv.Graph()
g.execute(
    "CREATE (ann:Person {name: 'Ann', age: 30}), (bob:Person {name: 'Bob', age: 40}),"
    " (cid:Person {name: 'Cid', age: 25}), (acme:Company {name: 'Acme'}),"
    " (ann)-[:KNOWS {since: 2001}]->(bob), (bob)-[:KNOWS {since: 2010}]->(cid),"
    " (ann)-[:WORKS_AT]->(acme), (bob)-[:WORKS_AT]->(acme)"
)


def show(query, params=None):
    print(f"> {query}" + (f"   with {params}" if params else ""))
    for row in g.execute(query, params):
        print("   ", row)


show("MATCH (p:Person) WHERE p.age > $min RETURN p.name AS name, p.age AS age ORDER BY age DESC", {"min": 26})
show("MATCH (a:Person)-[k:KNOWS]->(b) RETURN a.name AS who, b.name AS knows, k.since AS since ORDER BY since")
show("MATCH (p:Person)-[:WORKS_AT]->(c:Company) RETURN c.name AS company, count(p) AS staff, avg(p.age) AS mean_age")
show("MATCH p = (:Person {name: 'Ann'})-[:KNOWS*2]->(x) RETURN x.name AS friend_of_friend, length(p) AS hops")
show("MATCH (n:Person {name: 'Cid'}) RETURN n")
show("RETURN date('2024-02-29') AS day, datetime('2024-07-01T12:30:00[Europe/Berlin]') AS moment,"
     " duration({hours: 36}) AS span, duration('P1Y2M') AS calendar_span")
print("module-level execute:", kyv.execute("UNWIND range(1, 3) AS x RETURN sum(x) AS total"))
try:
    g.execute("MATCH (p:Person) SET p.age = p.age + 1 WITH p RETURN p.nope + missing")
except RuntimeError as e:
    print(f"refused: {e}; ages unchanged: {[r['a'] for r in g.execute('MATCH (p:Person) RETURN p.age AS a ORDER BY a')]}")

# Graph algorithms work on node ids; save and load keep the whole graph.
print("pagerank:", {k: round(v, 3) for k, v in sorted(g.pagerank().items())})
print("shortest path Ann -> Cid:", g.bfs_path(1, 3))
print("communities:", g.louvain_communities()["communities"])
with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "graph.json")
    g.save(path)
    copy = kyv.NetworKitGraph.load(path)
    print("loaded into", copy, "->", copy.execute("MATCH (p:Person) RETURN count(p) AS people"))
