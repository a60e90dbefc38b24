#!/usr/bin/env python3
"""Writes oracle_cases.tsv: expected results of the temporal functions computed with
Python's datetime, zoneinfo and dateutil's relativedelta (years 1 to 9999).

Run once with python3 (python-dateutil installed); the output is committed.
Lines (tab-separated):
  place    ZONE  LOCAL(YYYY-MM-DDTHH:MM)  expected display | GAP
  convert  ZONE  EPOCH_SECONDS            expected display
  between  DATE1 DATE2 MONTHS DAYS
  seconds  LOCALDT1 LOCALDT2 DAYS SECONDS   (inDays, inSeconds)
  isoweek  TEXT  DATE
  trunc    UNIT  DATE  DATE
  epoch    SECONDS  expected display
"""
import datetime as dt
import random
from zoneinfo import ZoneInfo

from dateutil.relativedelta import relativedelta

random.seed(20240615)
UTC = dt.timezone.utc
ZONES = ["Europe/Paris", "America/New_York", "Australia/Sydney", "Pacific/Auckland", "America/Santiago",
         "Europe/London", "Asia/Kolkata", "America/St_Johns", "Africa/Cairo", "Asia/Tehran"]
out = []


def offset_text(seconds):
    if seconds == 0:
        return "Z"
    sign = "-" if seconds < 0 else "+"
    s = abs(seconds)
    text = f"{sign}{s // 3600:02d}:{s % 3600 // 60:02d}"
    if s % 60:
        text += f":{s % 60:02d}"
    return text


def show_datetime(local, offset_seconds, zone=None):
    text = f"{local.year:04d}-{local.month:02d}-{local.day:02d}T{local.hour:02d}:{local.minute:02d}"
    if local.second or local.microsecond:
        text += f":{local.second:02d}"
    if local.microsecond:
        text += "." + f"{local.microsecond * 1000:09d}".rstrip("0")
    text += offset_text(offset_seconds)
    if zone:
        text += f"[{zone}]"
    return text


def offset_of(aware):
    return int(aware.utcoffset().total_seconds())


# Local times placed in zones, around every transition of a few years (DST gaps and overlaps),
# including years after 2037 where only the zone file's closing rule applies.
for zone_name in ZONES:
    zone = ZoneInfo(zone_name)
    for year in (1975, 1996, 2021, 2024, 2037, 2040, 2100, 2400):
        start = dt.datetime(year, 1, 1, tzinfo=UTC)
        prev = offset_of(start.astimezone(zone))
        t = start
        transitions = []
        while t.year == year:
            t2 = t + dt.timedelta(hours=6)
            o = offset_of(t2.astimezone(zone))
            if o != prev:
                lo, hi = t, t2
                while hi - lo > dt.timedelta(minutes=1):
                    mid = lo + (hi - lo) / 2
                    if offset_of(mid.astimezone(zone)) == prev:
                        lo = mid
                    else:
                        hi = mid
                transitions.append(hi)
                prev = o
            t = t2
        for tr in transitions:
            local_before = tr.astimezone(zone).replace(tzinfo=None)
            for delta_min in (-90, -61, -30, -1, 0, 1, 30, 59, 60, 61, 90):
                local = (local_before + dt.timedelta(minutes=delta_min)).replace(second=0, microsecond=0)
                first = local.replace(tzinfo=zone, fold=0)
                back = first.astimezone(UTC).astimezone(zone).replace(tzinfo=None)
                key = local.strftime("%Y-%m-%dT%H:%M")
                if back != local:
                    out.append(f"place\t{zone_name}\t{key}\tGAP")
                else:
                    out.append(f"place\t{zone_name}\t{key}\t{show_datetime(local, offset_of(first), zone_name)}")
    # Instants shown in the zone.
    for _ in range(40):
        seconds = random.randrange(int(dt.datetime(1950, 1, 1, tzinfo=UTC).timestamp()),
                                   int(dt.datetime(2300, 1, 1, tzinfo=UTC).timestamp()))
        aware = dt.datetime.fromtimestamp(seconds, zone)
        out.append(f"convert\t{zone_name}\t{seconds}\t{show_datetime(aware.replace(tzinfo=None), offset_of(aware), zone_name)}")


def random_date(lo=1, hi=9999):
    return dt.date(random.randint(lo, hi), random.randint(1, 12), random.randint(1, 28)) + dt.timedelta(
        days=random.randint(0, 3))


# Calendar distances between dates.
for _ in range(300):
    a = random_date()
    b = random_date() if random.random() < 0.5 else a + dt.timedelta(days=random.randint(-800, 800))
    if not (dt.date(1, 1, 1) <= b <= dt.date(9999, 12, 31)):
        continue
    r = relativedelta(b, a)
    out.append(f"between\t{a.isoformat()}\t{b.isoformat()}\t{r.years * 12 + r.months}\t{r.days}")

# Whole days and seconds between local date-times.
for _ in range(200):
    a = dt.datetime.combine(random_date(), dt.time(random.randint(0, 23), random.randint(0, 59), random.randint(0, 59)))
    b = a + dt.timedelta(seconds=random.randint(-10**9, 10**9))
    if not (dt.datetime(1, 1, 1) <= b <= dt.datetime(9999, 12, 31, 23, 59, 59)):
        continue
    total = int((b - a).total_seconds())
    days = abs(total) // 86400 * (1 if total >= 0 else -1)
    out.append(f"seconds\t{a.isoformat()}\t{b.isoformat()}\t{days}\t{total}")

# ISO week dates and truncation.
for _ in range(200):
    d = random_date()
    y, w, wd = d.isocalendar()
    out.append(f"isoweek\t{y:04d}-W{w:02d}-{wd}\t{d.isoformat()}")
    monday = d - dt.timedelta(days=wd - 1)
    out.append(f"trunc\tweek\t{d.isoformat()}\t{monday.isoformat()}")
    if dt.date(1, 1, 4) <= d and y >= 1:
        start = dt.date.fromisocalendar(y, 1, 1)
        out.append(f"trunc\tweekyear\t{d.isoformat()}\t{start.isoformat()}")
    out.append(f"trunc\tquarter\t{d.isoformat()}\t{dt.date(d.year, (d.month - 1) // 3 * 3 + 1, 1).isoformat()}")

# Epoch seconds.
for _ in range(200):
    seconds = random.randrange(int(dt.datetime(1, 1, 1, tzinfo=UTC).timestamp()),
                               int(dt.datetime(9999, 12, 31, tzinfo=UTC).timestamp()))
    local = dt.datetime(1970, 1, 1) + dt.timedelta(seconds=seconds)
    out.append(f"epoch\t{seconds}\t{show_datetime(local, 0)}")

with open("oracle_cases.tsv", "w") as f:
    f.write("\n".join(out) + "\n")
print(len(out), "cases")
