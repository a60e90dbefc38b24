"""A first look at kyv from Python: a small graph in each of the four classes."""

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
