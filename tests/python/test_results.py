"""Result values as Python objects: scalars, containers, graph values, temporal
values (checked against datetime and zoneinfo), durations and extended dates."""

import datetime as dt
import math
from zoneinfo import ZoneInfo

import pytest

import kyv

UTC = dt.timezone.utc


def one(query, params=None, graph=None):
    rows = (graph.execute if graph else kyv.execute)(query, params)
    assert len(rows) == 1 and list(rows[0]) == ["v"]
    return rows[0]["v"]


def offset(seconds):
    return dt.timezone(dt.timedelta(seconds=seconds))


# ---- Scalars and containers.

SCALARS = [
    ("null", "null", None),
    ("true", "true", True),
    ("false", "false", False),
    ("int", "42", 42),
    ("int-min", "-9223372036854775807 - 1", -(2**63)),
    ("int-max", "9223372036854775807", 2**63 - 1),
    ("float", "1.5", 1.5),
    ("negative-zero", "-0.0", -0.0),
    ("infinity", "1e308 * 10", math.inf),
    ("str", "'é'", "é"),
    ("str-astral", "'\U0001F600x'", "\U0001F600x"),
    ("empty-str", "''", ""),
    ("list", "[1, [2, null], {a: 1}]", [1, [2, None], {"a": 1}]),
    ("empty-list", "[]", []),
    ("empty-map", "{}", {}),
]


@pytest.mark.parametrize("expr, expected", [s[1:] for s in SCALARS], ids=[s[0] for s in SCALARS])
def test_scalars_and_containers(expr, expected):
    got = one(f"RETURN {expr} AS v")
    assert got == expected and type(got) is type(expected)
    if isinstance(expected, float) and expected == 0:
        assert math.copysign(1, got) == -1


def test_nan():
    assert math.isnan(one("RETURN 0.0 / 0.0 AS v"))


def test_map_keeps_insertion_order():
    got = one("RETURN {b: 1, a: 2, c: {z: 1, y: 2}} AS v")
    assert list(got) == ["b", "a", "c"] and list(got["c"]) == ["z", "y"]


def test_deeply_nested_list():
    depth = 200
    got = one("RETURN " + "[" * depth + "1" + "]" * depth + " AS v")
    for _ in range(depth):
        assert type(got) is list and len(got) == 1
        got = got[0]
    assert got == 1


# ---- Graph values.


@pytest.fixture
def social(graph):
    graph.execute(
        "CREATE (a:Person {name: 'Ann', tags: ['x'], born: date('1990-05-17')})"
        "-[:KNOWS {since: 2001, w: 0.5}]->(b:Person {name: 'Bob'}), (:Empty)"
    )
    return graph


def test_node_dict(social):
    node = one("MATCH (n:Person {name: 'Ann'}) RETURN n AS v", graph=social)
    assert list(node) == ["id", "labels", "properties"]
    assert type(node["id"]) is int and node["id"] == 1
    assert node["labels"] == ["Person"]
    assert node["properties"] == {"name": "Ann", "tags": ["x"], "born": dt.date(1990, 5, 17)}
    assert list(node["properties"]) == ["name", "tags", "born"]


def test_node_without_labels_or_properties(graph):
    graph.execute("CREATE ()")
    assert one("MATCH (n) RETURN n AS v", graph=graph) == {"id": 1, "labels": [], "properties": {}}


def test_node_with_several_labels(graph):
    graph.execute("CREATE (:A:B:C {k: 1})")
    node = one("MATCH (n) RETURN n AS v", graph=graph)
    assert sorted(node["labels"]) == ["A", "B", "C"]
    assert node["labels"] == one("MATCH (n) RETURN labels(n) AS v", graph=graph)


def test_relationship_dict(social):
    rel = one("MATCH ()-[r:KNOWS]->() RETURN r AS v", graph=social)
    assert list(rel) == ["id", "start_node_id", "end_node_id", "type", "properties"]
    first = 0 if isinstance(social, kyv.NetworKitGraph) else 1
    assert rel == {"id": first, "start_node_id": 1, "end_node_id": 2, "type": "KNOWS", "properties": {"since": 2001, "w": 0.5}}
    assert all(type(rel[k]) is int for k in ("id", "start_node_id", "end_node_id"))


def test_path_dict(social):
    path = one("MATCH p = (:Person {name: 'Ann'})-[:KNOWS]->(:Person) RETURN p AS v", graph=social)
    assert list(path) == ["nodes", "relationships"]
    assert [n["properties"]["name"] for n in path["nodes"]] == ["Ann", "Bob"]
    assert [r["type"] for r in path["relationships"]] == ["KNOWS"]
    assert path["nodes"][0] == one("MATCH (n {name: 'Ann'}) RETURN n AS v", graph=social)
    assert path["relationships"][0] == one("MATCH ()-[r]->() RETURN r AS v", graph=social)


def test_path_of_one_node(social):
    path = one("MATCH p = (:Empty) RETURN p AS v", graph=social)
    assert path == {"nodes": [{"id": 3, "labels": ["Empty"], "properties": {}}], "relationships": []}


def test_graph_values_inside_containers(social):
    got = one("MATCH (n:Person) WITH n ORDER BY n.name RETURN {people: collect(n.name), first: head(collect(n))} AS v", graph=social)
    assert got["people"] == ["Ann", "Bob"]
    assert got["first"]["properties"]["name"] == "Ann"


# ---- Temporal values.

TEMPORALS = [
    ("date", "date('2020-02-29')", dt.date(2020, 2, 29)),
    ("date-year-1", "date('0001-01-01')", dt.date(1, 1, 1)),
    ("date-year-9999", "date('9999-12-31')", dt.date(9999, 12, 31)),
    ("local-time", "localtime('12:00:00.123456789')", dt.time(12, 0, 0, 123456)),
    ("local-time-truncated-not-rounded", "localtime('23:59:59.999999999')", dt.time(23, 59, 59, 999999)),
    ("time-offset", "time('12:00+01:00')", dt.time(12, 0, tzinfo=offset(3600))),
    ("time-negative-offset", "time('08:30:15.5-03:30')", dt.time(8, 30, 15, 500000, tzinfo=offset(-12600))),
    ("time-utc", "time('00:00:00Z')", dt.time(0, 0, tzinfo=UTC)),
    ("local-datetime", "localdatetime('2015-07-21T21:40:32.142')", dt.datetime(2015, 7, 21, 21, 40, 32, 142000)),
    ("datetime-utc", "datetime('2020-01-01T02:00:00Z')", dt.datetime(2020, 1, 1, 2, 0, tzinfo=UTC)),
    ("datetime-offset-crosses-day", "datetime('2019-12-31T21:00:00.000000999-05:00')", dt.datetime(2019, 12, 31, 21, 0, tzinfo=offset(-18000))),
    ("datetime-offset-crosses-year", "datetime('2021-01-01T00:30+14:00')", dt.datetime(2021, 1, 1, 0, 30, tzinfo=offset(50400))),
]


@pytest.mark.parametrize("expr, expected", [t[1:] for t in TEMPORALS], ids=[t[0] for t in TEMPORALS])
def test_temporal_values(expr, expected):
    got = one(f"RETURN {expr} AS v")
    assert type(got) is type(expected)
    assert got == expected
    if isinstance(expected, (dt.time, dt.datetime)):
        assert got.utcoffset() == expected.utcoffset()
        if got.tzinfo is not None:
            assert type(got.tzinfo) is dt.timezone
        # Wall-clock fields as written, not moved to UTC.
        assert (got.hour, got.minute, got.second, got.microsecond) == (
            expected.hour, expected.minute, expected.second, expected.microsecond)


def test_fixed_offset_zone_has_the_default_name():
    got = one("RETURN time('12:00+01:00') AS v")
    assert got.tzname() == "UTC+01:00"
    assert got.tzinfo == dt.timezone(dt.timedelta(hours=1))


# Wall-clock times in named zones, each compared with what zoneinfo says of the
# same wall clock: same fields, same offset, the name gone.
ZONED = [
    ("Europe/Berlin", (2021, 1, 15, 12, 0, 0)),
    ("Europe/Berlin", (2021, 7, 1, 12, 0, 0)),
    ("America/New_York", (2019, 11, 3, 0, 59, 59)),
    ("America/New_York", (2019, 11, 3, 3, 0, 0)),
    ("Australia/Adelaide", (2020, 1, 1, 9, 15, 0)),
    ("Asia/Kolkata", (2000, 2, 29, 23, 59, 59)),
    ("Asia/Kathmandu", (2010, 6, 1, 0, 0, 0)),
    ("Pacific/Chatham", (2022, 12, 25, 6, 0, 0)),
    ("America/St_Johns", (1995, 8, 1, 17, 45, 0)),
    ("Europe/Amsterdam", (1900, 7, 1, 12, 0, 0)),
    ("UTC", (1970, 1, 1, 0, 0, 0)),
]


@pytest.mark.parametrize("zone, fields", ZONED, ids=[f"{z}-{f[0]}-{f[1]}" for z, f in ZONED])
def test_datetime_in_named_zone_matches_zoneinfo(zone, fields):
    y, mo, d, h, mi, s = fields
    got = one(
        "RETURN datetime({year: $y, month: $mo, day: $d, hour: $h, minute: $mi, second: $s, timezone: $z}) AS v",
        {"y": y, "mo": mo, "d": d, "h": h, "mi": mi, "s": s, "z": zone},
    )
    reference = dt.datetime(y, mo, d, h, mi, s, tzinfo=ZoneInfo(zone))
    assert type(got.tzinfo) is dt.timezone  # the zone name does not survive
    assert got.utcoffset() == reference.utcoffset()
    assert got.replace(tzinfo=None) == reference.replace(tzinfo=None)
    assert got == reference  # the same instant


@pytest.mark.parametrize("zone", ["Europe/London", "America/Los_Angeles", "Asia/Tokyo"])
def test_instant_shown_in_named_zone_matches_zoneinfo(zone):
    got = one("RETURN datetime({datetime: datetime.fromepochmillis(1600000000123), timezone: $z}) AS v", {"z": zone})
    reference = dt.datetime.fromtimestamp(1600000000.123, ZoneInfo(zone))
    assert got.replace(tzinfo=None) == reference.replace(tzinfo=None)
    assert got.utcoffset() == reference.utcoffset()


def test_nanoseconds_are_truncated_in_datetimes():
    got = one("RETURN localdatetime('2020-01-01T00:00:00.000000999') AS v")
    assert got == dt.datetime(2020, 1, 1)


def test_leap_second_is_refused_by_the_interpreter():
    with pytest.raises(ValueError):
        kyv.execute("RETURN localtime('23:59:60') AS v")


@pytest.mark.parametrize("expr", ["date('+10000-01-01')", "date({year: 0, month: 1, day: 1})", "date('-0001-12-31')"])
def test_dates_outside_python_years_are_a_value_error(expr):
    with pytest.raises(ValueError, match="year"):
        kyv.execute(f"RETURN {expr} AS v")


def test_temporal_properties_read_back(graph):
    graph.execute(
        "CREATE (:T {d: date('2000-01-02'), t: time('10:11:12+02:00'), lt: localtime('01:02:03'),"
        " dt: datetime('2000-01-02T03:04:05Z'), ldt: localdatetime('2000-01-02T03:04:05'), du: duration('PT1H')})"
    )
    props = one("MATCH (n:T) RETURN properties(n) AS v", graph=graph)
    assert props == {
        "d": dt.date(2000, 1, 2),
        "t": dt.time(10, 11, 12, tzinfo=offset(7200)),
        "lt": dt.time(1, 2, 3),
        "dt": dt.datetime(2000, 1, 2, 3, 4, 5, tzinfo=UTC),
        "ldt": dt.datetime(2000, 1, 2, 3, 4, 5),
        "du": dt.timedelta(hours=1),
    }


# ---- Durations.

DURATIONS = [
    ("days-seconds-nanos", "duration({days: 1, seconds: 3600, nanoseconds: 1500})", dt.timedelta(days=1, seconds=3600, microseconds=1)),
    ("negative-seconds", "duration({seconds: -90000})", dt.timedelta(days=-2, seconds=82800)),
    ("ninety-minutes", "duration({minutes: 90})", dt.timedelta(seconds=5400)),
    ("zero", "duration('PT0S')", dt.timedelta(0)),
    ("weeks", "duration('P2W')", dt.timedelta(days=14)),
    ("sub-microsecond", "duration({nanoseconds: 999})", dt.timedelta(0)),
    ("months", "duration({months: 1})", {"months": 1, "days": 0, "seconds": 0, "nanoseconds": 0}),
    ("all-parts", "duration({months: 14, days: 3, seconds: 7200, nanoseconds: 5})", {"months": 14, "days": 3, "seconds": 7200, "nanoseconds": 5}),
    ("years", "duration('P1Y')", {"months": 12, "days": 0, "seconds": 0, "nanoseconds": 0}),
    ("difference", "date('2020-03-01') - date('2020-02-01')", dt.timedelta(days=29)),
    ("time-difference", "localtime('12:00') - localtime('10:30:00.5')", dt.timedelta(seconds=5399, microseconds=500000)),
]


@pytest.mark.parametrize("expr, expected", [d[1:] for d in DURATIONS], ids=[d[0] for d in DURATIONS])
def test_durations(expr, expected):
    got = one(f"RETURN {expr} AS v")
    assert got == expected and type(got) is type(expected)
    if isinstance(expected, dict):
        assert list(got) == ["months", "days", "seconds", "nanoseconds"]


def test_date_plus_timedelta_agrees_with_python():
    got = one("RETURN date('2020-01-31') + duration({days: 30, hours: 30}) AS v")
    delta = one("RETURN duration({days: 30, hours: 30}) AS v")
    assert got == dt.date(2020, 1, 31) + dt.timedelta(days=delta.days)


@pytest.mark.parametrize("days", [999999999, -999999999])
def test_duration_at_the_timedelta_limit(days):
    assert one("RETURN duration({days: $d}) AS v", {"d": days}) == dt.timedelta(days=days)


@pytest.mark.parametrize("days", [1000000000, -1000000000, 3000000000, -(2**62)])
def test_duration_beyond_the_timedelta_range_overflows(days):
    with pytest.raises(OverflowError, match="must have magnitude <= 999999999"):
        kyv.execute("RETURN duration({days: $d}) AS v", {"d": days})


# ---- Extended-range temporals arrive as text.

EXTENDED = [
    ("date", "date({year: 300000, month: 1, day: 1})", "300000-01-01"),
    ("negative-date", "date({year: -300000, month: 12, day: 31})", "-300000-12-31"),
    ("local-datetime", "localdatetime('+300000-01-01T01:02:03.5')", "300000-01-01T01:02:03.5"),
    ("local-datetime-whole-second", "localdatetime('+300000-06-30T23:59:59')", "300000-06-30T23:59:59"),
]


@pytest.mark.parametrize("expr, text", [e[1:] for e in EXTENDED], ids=[e[0] for e in EXTENDED])
def test_extended_values_are_text(expr, text):
    got = one(f"RETURN {expr} AS v")
    assert got == text and type(got) is str


# ---- Failures part way through leave nothing half built.


def test_conversion_failure_in_a_later_row_raises(graph):
    graph.execute("CREATE (:D {d: date('2000-01-01')}), (:D {d: date('+10000-01-01')})")
    with pytest.raises(ValueError):
        graph.execute("MATCH (n:D) RETURN n.d AS d ORDER BY n.d")
    assert graph.node_count() == 2
    assert graph.execute("MATCH (n:D) RETURN count(*) AS c") == [{"c": 2}]


# ---- Column names: one str per name, shared by the rows of every result.


def test_column_names_are_shared_across_results(graph):
    graph.execute("UNWIND range(1, 3) AS i CREATE (:C {i: i, s: 'x' + toString(i)})")
    first = graph.execute("MATCH (n:C) RETURN n.i AS i, n.s AS s ORDER BY i")
    second = graph.execute("RETURN 7 AS s, 'é' AS `ü name`, null AS i")
    assert first == [{"i": 1, "s": "x1"}, {"i": 2, "s": "x2"}, {"i": 3, "s": "x3"}]
    assert second == [{"s": 7, "ü name": "é", "i": None}]
    assert list(second[0]) == ["s", "ü name", "i"]
    # The keys work as any str would: found by an equal str, hashed alike.
    key = next(iter(first[0]))
    assert key == "i" and hash(key) == hash("i") and {"i": 0}[key] == 0


def test_many_distinct_column_names_keep_their_rows_right():
    # More distinct names than the shared table holds, each checked on the way,
    # then the first ones again: every row names its own columns.
    for round_ in range(2):
        for k in range(0, 6000, 7):
            query = f"RETURN {k} AS c{k}, {k + 1} AS d{k}, $v AS e{k}"
            assert kyv.execute(query, {"v": round_}) == [{f"c{k}": k, f"d{k}": k + 1, f"e{k}": round_}]


def test_many_columns_in_one_result():
    names = [f"col{i}" for i in range(40)]
    query = "RETURN " + ", ".join(f"{i} AS {n}" for i, n in enumerate(names))
    for _ in range(3):
        rows = kyv.execute(query)
        assert list(rows[0]) == names and list(rows[0].values()) == list(range(40))
