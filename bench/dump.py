"""Save and load speed of the JSON dump, beside Python's JSON libraries.

For each size (100,000 nodes with 1,000,000 relationships; with --large also
1,000,000 nodes with 5,000,000 relationships) a Graph is built with the bulk
methods: nodes carry two properties (a name and an integer), relationships one
float weight. Then:

- kyv save: Graph.save to a file (the save syncs the file before it returns);
- kyv load: Graph.load of that file, the store rebuilt included;
- orjson and json: the same document, as Python objects, dumped with two-blank
  indentation and written to a file (json streams it with json.dump), and read
  back from the file and parsed (parsing only: no graph is built).

The files go to /dev/shm when it exists, so the figures measure the programs
rather than the disk; the kyv save is also timed into --disk-dir, sync included.

The small size peaks at about 2 GB of memory (beside about 0.5 GB of files in
/dev/shm) and takes under a minute; the large one needs about 15 GB.

Run after `make install` (needs orjson: `make bench-setup`):
    python3 bench/dump.py [--large | --sizes small,large] [--dir DIR] [--disk-dir DIR]
"""

import argparse
import gc
import json
import os
import random
import tempfile
import time

import kyv

SIZES = {"small": (100_000, 1_000_000), "large": (1_000_000, 5_000_000)}
BATCH = 100_000


def build(nodes, relationships, seed=7):
    rng = random.Random(seed)
    g = kyv.Graph()
    for start in range(0, nodes, BATCH):
        count = min(BATCH, nodes - start)
        g.bulk_create_nodes([(["Person"], {"name": f"person{start + i}", "age": (start + i) % 90})
                             for i in range(count)])
    for start in range(0, relationships, BATCH):
        count = min(BATCH, relationships - start)
        g.bulk_create_relationships([(rng.randrange(1, nodes + 1), rng.randrange(1, nodes + 1), "KNOWS",
                                      {"weight": rng.random()}) for _ in range(count)])
    return g


def timed(fn):
    gc.collect()
    start = time.perf_counter()
    result = fn()
    return time.perf_counter() - start, result


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())


def run(name, nodes, relationships, directory, disk_directory):
    import orjson  # from `make bench-setup`

    print(f"== {name}: {nodes:,} nodes, {relationships:,} relationships", flush=True)
    g = build(nodes, relationships)
    path = os.path.join(directory, f"dump-{name}.json")
    save_s, _ = timed(lambda: g.save(path))
    size = os.path.getsize(path)
    if disk_directory and os.path.realpath(disk_directory) != os.path.realpath(directory):
        disk_path = os.path.join(disk_directory, f"dump-{name}.json")
        disk_s, _ = timed(lambda: g.save(disk_path))
        os.remove(disk_path)
        print(f"kyv     save {disk_s:7.3f} s   to {disk_directory} (sync included)", flush=True)
    del g
    load_s, loaded = timed(lambda: kyv.Graph.load(path))
    assert loaded.node_count() == nodes and loaded.edge_count() == relationships
    del loaded
    print(f"kyv     save {save_s:7.3f} s   load {load_s:7.3f} s   ({size / 1e6:,.0f} MB)", flush=True)

    with open(path, "rb") as f:
        document = orjson.loads(f.read())
    other = os.path.join(directory, f"peer-{name}.json")
    dump_s, _ = timed(lambda: write_bytes(other, orjson.dumps(document, option=orjson.OPT_INDENT_2)))
    del document

    def orjson_load():
        with open(other, "rb") as f:
            return orjson.loads(f.read())

    parse_s, document = timed(orjson_load)
    print(f"orjson  save {dump_s:7.3f} s   load {parse_s:7.3f} s   (parse only)", flush=True)

    def json_dump():
        with open(other, "w", encoding="utf-8") as f:
            json.dump(document, f, indent=2, ensure_ascii=False)
            f.flush()
            os.fsync(f.fileno())

    dump_s, _ = timed(json_dump)
    del document

    def json_load():
        with open(other, encoding="utf-8") as f:
            return json.load(f)

    parse_s, document = timed(json_load)
    print(f"json    save {dump_s:7.3f} s   load {parse_s:7.3f} s   (parse only)", flush=True)
    del document
    os.remove(other)
    os.remove(path)


def parse_arguments(argv=None):
    """The command line, with `sizes` the list of size names to run."""
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", help="comma-separated sizes of: " + ", ".join(SIZES) + " (default: small)")
    parser.add_argument("--large", action="store_true", help="the large size too (about 15 GB of memory)")
    parser.add_argument("--dir", default="/dev/shm" if os.path.isdir("/dev/shm") else None,
                        help="where the files go (default: /dev/shm, else the temporary directory)")
    parser.add_argument("--disk-dir", default=tempfile.gettempdir(),
                        help="where the extra kyv save goes (default: the temporary directory)")
    args = parser.parse_args(argv)
    args.sizes = (args.sizes or ("small,large" if args.large else "small")).split(",")
    unknown = [name for name in args.sizes if name not in SIZES]
    if unknown:
        parser.error(f"unknown size {unknown[0]!r}")
    return args


def main():
    args = parse_arguments()
    with tempfile.TemporaryDirectory(dir=args.dir) as directory:
        for name in args.sizes:
            run(name, *SIZES[name], directory, args.disk_dir)


if __name__ == "__main__":
    main()
