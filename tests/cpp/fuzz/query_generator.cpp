/*
 * Writes random Cypher statements, together with the parameter values they use and traits telling
 * what their results may depend on. next() clears the parameters and traits, then statement()
 * chains clauses that share one Scope; function_call() does the same reset but builds a single
 * call around one builtin. A clause adds the variables it binds to the Scope, and a projection
 * replaces the Scope with what it passes on, so text must be generated in the order in which names
 * become visible. Expression methods call one another with a growing depth that cuts off nesting,
 * and they raise traits as a side effect of writing the text.
 */
#include "query_generator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kyv::fuzz {
namespace {

// Labels, types and keys are the ones build_random_graph stores, so generated patterns can match
// real data. Change both places together, or most matches come back empty.
const std::vector<std::string> kLabels{"A", "B", "C"};
const std::vector<std::string> kTypes{"R", "S"};
const std::vector<std::string> kKeys{"name", "k", "v", "w"};

// Spellings reach the largest signed 64-bit integer in decimal and in hexadecimal, so that adding
// one to it overflows, and include an octal form and values just outside 32 bits.
const std::vector<std::string> kIntegers{"0", "1", "-1", "2", "3", "7", "-3", "100", "4294967296",
                                         "9223372036854775807", "-9223372036854775807", "0x7fffffffffffffff",
                                         "0o17", "-2147483648"};
// 1e309 is beyond the largest double and 1e-320 is subnormal. 9.3e18 is finite but just above the
// signed 64-bit range, which matters when a float is turned into an integer.
const std::vector<std::string> kFloats{"0.0", "-0.0", "1.5", "-2.5", "1e308", "-1e308", "1e-320", "3.0",
                                       "0.1", "1e18", "9.3e18", "-9.3e18", "1e309"};
const std::vector<std::string> kStrings{"''",        "'a'",      "'Ab c'",       "'\\u00e9t\\u00e9'", "'日本語'",
                                        "'👍🏽'",      "'a\\nb'",  "'e\\u0301'",    "' x '",             "'1'",
                                        "'-7.5'",    "'true'",   "'2020-01-31'", "'P1Y2M3DT4H5.5S'",  "'12:30:00+01:00'",
                                        "'.*'",      "'(a|b)+'", "'['",          "'2015-W30-2'",      "'NaN'",
                                        "'\\\\'",   "'9223372036854775808'", "'1e400'", "'+5'", "'0x10'"};
// Complete calls with fixed arguments, so they do not read the clock and need no trait. 02:30 on
// 2020-03-29 did not exist in Berlin, as the clocks went from 02:00 to 03:00 that night.
const std::vector<std::string> kTemporals{
    "date('2020-01-31')",          "date('-999999-01-01')",
    "datetime('2020-03-29T02:30:00[Europe/Berlin]')", "datetime('2021-12-31T23:59:59.999999999Z')",
    "localdatetime('2000-02-29T12:00')",              "localtime('23:59:59.5')",
    "time('10:00+01:00')",                             "duration('P1Y2M3DT4H')",
    "duration('-P0.5D')",                              "duration({seconds: 9223372036854775807})",
    "date({year: 262142, month: 12, day: 31})",       "datetime({epochSeconds: -62135596800})",
    "duration.between(date('2000-01-01'), date('2020-06-15'))"};

// Keys for dates, times and durations are mixed in one list, so a map often combines keys that do
// not belong together, such as week with months.
const std::vector<std::string> kTemporalKeys{
    "year", "month", "day", "hour", "minute", "second", "millisecond", "microsecond", "nanosecond", "timezone",
    "epochSeconds", "epochMillis", "week", "weekYear", "dayOfWeek", "quarter", "ordinalDay", "dayOfQuarter",
    "days", "hours", "minutes", "seconds", "milliseconds", "microseconds", "nanoseconds", "months", "years",
    "weeks", "date", "time", "datetime", "localtime", "localdatetime"};
// Values on both sides of field limits: 59 is a valid minute and 60 is not, and 366 is a day of
// the year in leap years alone.
const std::vector<std::string> kTemporalNumbers{
    "0", "1", "-1", "12", "31", "59", "60", "1000000000", "-1000000000", "999999999", "262143", "-262144",
    "999999999999", "9223372036854775807", "-9223372036854775807", "1.5", "-0.5", "1e300", "-1e300", "4294967296",
    "86400", "53", "366"};
// Units, zones and temporal texts share one list, so any of them can land where another kind is
// expected. Near misses sit beside valid forms: 2015 has a week 53, but '2015-366' names a day
// that year lacks.
const std::vector<std::string> kTemporalTexts{
    "'Europe/Berlin'", "'+25:00'", "'-14:00'", "'Z'", "'America/St_Johns'", "'Nowhere/Zone'", "'+01:30'",
    "'year'", "'millennium'", "'century'", "'decade'", "'quarter'", "'month'", "'week'", "'weekYear'", "'day'",
    "'hour'", "'minute'", "'second'", "'millisecond'", "'microsecond'", "'P1Y'", "'PT-0.000000001S'",
    "'999999999-12-31'", "'+999999999-12-31T23:59:59.999999999'", "'-999999999-01-01'", "'2020-13-01'",
    "'24:00'", "'2015-W53-7'", "'2015-366'", "'P9223372036854775807D'", "'PT9223372036854775807S'",
    "'P1.5Y2.5M'", "'2016-02-29T23:59:60Z'"};

// projection() compares these names by exact spelling when it sets traits and adds the second
// percentile argument, so a new entry may need a change there too.
const std::vector<std::string> kAggregates{"count", "sum", "avg", "min", "max", "collect", "stdev", "stdevp",
                                           "percentileCont", "percentileDisc"};

// A separate branch of atom() draws from this list, which makes these functions more frequent than
// the full list would. None of them sets a trait in call().
const std::vector<std::string> kOrderFreeFunctions{"abs", "size", "toString", "coalesce", "type", "labels",
                                                   "keys", "properties", "length", "nodes", "head", "tail"};

// True for names whose result can change between two runs of the same query. It goes by name
// alone, so date is marked even when it is called with a fixed text; the cost is a weaker
// comparison, not a wrong one.
bool is_clock_or_random(const std::string& name) {
  static const std::vector<std::string> names{"rand", "timestamp", "date", "time", "localtime", "datetime",
                                              "localdatetime"};
  // Whole names are compared here, with case, so "date" does not also catch "date.truncate".
  for (const auto& n : names)
    if (name == n) return true;
  // Substrings cover these three suffixes for each temporal type, for example
  // "localtime.statement".
  return name.find(".transaction") != std::string::npos || name.find(".statement") != std::string::npos ||
         name.find(".realtime") != std::string::npos;
}

// The argument count a function is most often called with.
int usual_arity(const std::string& name) {
  // Substring tests let one condition cover a family: "between" also takes in "duration.between".
  // The order matters, since the first condition that holds decides.
  auto has = [&](const char* part) { return name.find(part) != std::string::npos; };
  if (has(".transaction") || has(".statement") || has(".realtime") || name == "timestamp" || name == "rand" ||
      name == "pi" || name == "e")
    return 0;
  // The name's length picks whether the dotted forms get their third argument: "date.truncate" has
  // 13 letters and gets 3, "localtime.truncate" has 18 and gets 2. A given name thus has the same
  // count on each call.
  if (has("truncate")) return name == "truncate" ? 2 : 2 + (name.size() % 2);
  if (has("duration.in") || name == "indays" || name == "inmonths" || name == "inseconds" || has("between") ||
      name == "atan2" || name == "left" || name == "right" || name == "split" || name == "startswith" ||
      name == "endswith" || name == "contains" || name == "log" || name == "round" || name == "range")
    return 2;
  if (name == "replace" || name == "substring") return 3;
  return 1;
}

}  // namespace

// The list is a function-local static, so the returned reference stays valid and indexes into it
// are stable for function_call(). The last two entries repeat names in another case to exercise
// case-insensitive lookup.
const std::vector<std::string>& QueryGenerator::function_names() {
  static const std::vector<std::string> names{
      "abs", "acos", "asin", "atan", "atan2", "between", "ceil", "coalesce", "contains", "cos", "date",
      "date.truncate", "datetime", "datetime.fromepoch", "datetime.fromepochmillis", "datetime.truncate",
      "duration", "duration.between", "duration.indays", "duration.inmonths", "duration.inseconds", "e",
      "endnode", "endswith", "exp", "extract", "floor", "head", "id", "indays", "inmonths", "inseconds", "keys",
      "labels", "last", "left", "length", "localdatetime", "localdatetime.truncate", "localtime",
      "localtime.truncate", "log", "log10", "ltrim", "nodes", "pi", "properties", "rand", "range",
      "relationships", "replace", "reverse", "right", "round", "rtrim", "sign", "sin", "size", "split", "sqrt",
      "startnode", "startswith", "substring", "tail", "tan", "time", "time.truncate", "timestamp", "toboolean",
      "tofloat", "tointeger", "tolower", "tostring", "toupper", "trim", "truncate", "type", "date.transaction",
      "date.statement", "date.realtime", "time.transaction", "time.statement", "time.realtime",
      "localtime.transaction", "localtime.statement", "localtime.realtime", "datetime.transaction",
      "datetime.statement", "datetime.realtime", "localdatetime.transaction", "localdatetime.statement",
      "localdatetime.realtime", "toUpper", "TOINTEGER"};
  return names;
}

// Lists and maps sit above choice 8, so from depth 3 on they can no longer be drawn. That ends the
// recursion: containers nest at most three deep when the caller starts at 0.
Value QueryGenerator::random_value(int depth) {
  switch (pick(0, depth > 2 ? 8 : 11)) {
    case 0: return Value::null();
    case 1: return Value::boolean(chance(50));
    case 2: {
      // The pick below must stay within this array, so extend its upper bound of 7 along with the
      // entries.
      static const int64_t ints[] = {0, 1, -1, 5, std::numeric_limits<int64_t>::max(),
                                     std::numeric_limits<int64_t>::min(), 86400, -1000000000000LL};
      return Value::integer(ints[pick(0, 7)]);
    }
    case 3: {
      // Includes NaN, which is unequal to itself, both infinities, negative zero and a subnormal,
      // where comparing, sorting and printing have special cases.
      static const double fl[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(), -0.0, 0.5, 1e300, -1e-310, 9.3e18};
      return Value::floating(fl[pick(0, 7)]);
    }
    case 4: {
      // "\xff\xfe" is not valid UTF-8. As a parameter value it reaches the functions without
      // passing through the query text. "2020-02-30" has the shape of a date but names no real
      // day.
      static const char* s[] = {"", "x", "Ünï", "👍🏽", "a\u0301", "\xff\xfe", "2020-02-30", "P-1D"};
      return Value::string(s[pick(0, 7)]);
    }
    case 5: return Value(DateValue{CivilDate{pick(0, 1) ? 2024 : -262143, 2, 29}});
    case 6: {
      DateTimeValue dt;
      // The last nanosecond of a year in UTC, so the positive offset below moves the local date
      // into the following year.
      dt.utc = CivilDateTime{CivilDate{pick(0, 1) ? 1970 : 262142, 12, 31}, TimeOfDay{86399, 999999999}};
      dt.offset = pick(0, 1) ? 86399 : -3600;
      // The zone is drawn apart from the offset, so the two need not agree.
      if (chance(50)) dt.timezone_name = DateTimeValue::zone(pick(0, 1) ? "Europe/Paris" : "America/New_York");
      return Value(dt);
    }
    case 7: {
      DurationValue d;
      // Each part gets its own sign and two of them can hit the 64-bit limits. Negating the
      // smallest value is not representable, so negation and addition must both cope with
      // overflow.
      d.months = pick(0, 1) ? std::numeric_limits<int64_t>::max() : -14;
      d.days = pick(-3, 3);
      d.seconds = pick(0, 1) ? std::numeric_limits<int64_t>::min() : 59;
      d.nanos = pick(0, 1) ? 999999999 : -5;
      return Value(d);
    }
    case 8: {
      switch (pick(0, 3)) {
        case 0: return Value(TimeValue{TimeOfDay{3600, 1}, -86399});
        case 1: return Value(LocalTimeValue{TimeOfDay{0, 0}});
        case 2: return Value(ExtendedDateValue{pick(0, 1) ? 999999999 : -999999999, 12, 31});
        default: {
          ExtendedLocalDateTimeValue v;
          v.date = ExtendedDateValue{-300000, 1, 1};
          v.hour = 23;
          return Value(v);
        }
      }
    }
    // Two of the twelve choices make a list and one a map.
    case 9:
    case 10: {
      ValueList l;
      int n = pick(0, 3);
      for (int i = 0; i < n; ++i) l.push_back(random_value(depth + 1));
      return Value::list(std::move(l));
    }
    default: {
      ValueMap m;
      int n = pick(0, 3);
      for (int i = 0; i < n; ++i) m.insert(one_of(kKeys), random_value(depth + 1));
      return Value::map(std::move(m));
    }
  }
}

// A value is drawn the first time a name comes up and kept for the rest of the query, so each use
// of $p3 in one query means the same value.
std::string QueryGenerator::parameter() {
  std::string name = "p" + std::to_string(pick(0, 5));
  if (!params_.find(name)) params_.insert(name, random_value(0));
  // This name is not entered in params_, which exercises the unbound parameter path. The value
  // drawn above stays in params_ although the text does not use it here.
  if (chance(3)) return "$missing";
  return "$" + name;
}

std::string QueryGenerator::label() { return one_of(kLabels); }

// Gives a text, a finished temporal call or a component map. It does not call back into the
// expression methods, so it needs no depth.
std::string QueryGenerator::temporal_argument() {
  if (chance(35)) return one_of(kTemporalTexts);
  if (chance(15)) return one_of(kTemporals);
  std::string out = "{";
  int n = pick(1, 4);
  for (int i = 0; i < n; ++i) {
    out += (i ? ", " : "") + one_of(kTemporalKeys) + ": ";
    // Six of the ten kinds are numbers, two are texts and two are temporals, so most maps have
    // plausible value types under keys that may repeat or clash.
    int kind = pick(0, 9);
    out += kind < 6 ? one_of(kTemporalNumbers) : kind < 8 ? one_of(kTemporalTexts) : one_of(kTemporals);
  }
  return out + "}";
}

// Nesting is limited by depth: containers become empty from depth 3 on, and a temporal call is
// replaced there by "1".
std::string QueryGenerator::literal(int depth) {
  if (chance(8)) return temporal_argument();
  switch (pick(0, 9)) {
    case 0: return "null";
    case 1: return chance(50) ? "true" : "false";
    case 2:
    case 3: return one_of(kIntegers);
    case 4: return one_of(kFloats);
    case 5:
    case 6: return one_of(kStrings);
    case 7: return depth < 3 ? one_of(kTemporals) : "1";
    case 8: {
      if (depth > 2) return "[]";
      std::string out = "[";
      int n = pick(0, 3);
      for (int i = 0; i < n; ++i) out += (i ? ", " : "") + literal(depth + 1);
      return out + "]";
    }
    default: {
      if (depth > 2) return "{}";
      std::string out = "{";
      int n = pick(0, 2);
      for (int i = 0; i < n; ++i) out += (i ? ", " : "") + one_of(kKeys) + ": " + literal(depth + 1);
      return out + "}";
    }
  }
}

// Choosing from the joined list makes a kind with more variables more likely. With nothing in
// scope a literal is returned, so the caller can always splice in the result, but must not take it
// for a name.
std::string QueryGenerator::any_variable(const Scope& scope) {
  std::vector<std::string> all;
  for (const auto* v : {&scope.nodes, &scope.rels, &scope.paths, &scope.values}) all.insert(all.end(), v->begin(), v->end());
  return all.empty() ? literal(2) : one_of(all);
}

// The argument count ignores what the function expects, so wrong counts are common and test the
// error paths. Names that go into the text by another route need their traits set there, as
// function_call() does.
std::string QueryGenerator::call(const std::string& name, const Scope& scope, int depth) {
  if (name == "id") traits_.uses_ids = true;
  if (is_clock_or_random(name)) traits_.nondeterministic = true;
  int n = pick(0, 3);
  // Often lowers a draw of 3 to 2, which keeps the text shorter.
  if (chance(60)) n = std::min(n, 2);
  std::string out = name + "(";
  for (int i = 0; i < n; ++i) out += (i ? ", " : "") + expr(scope, depth + 1);
  return out + ")";
}

// Usually a list, but a literal or a parameter may be something else, so consumers also meet
// sources that are not lists.
std::string QueryGenerator::list_expr(const Scope& scope, int depth) {
  switch (pick(0, 5)) {
    // The step may be 0 or point away from the end, as in range(1, 5, -1).
    case 0: return "range(" + std::to_string(pick(-2, 3)) + ", " + std::to_string(pick(-1, 6)) +
                   (chance(30) ? ", " + std::to_string(pick(-2, 2)) : "") + ")";
    case 1: return literal(2);
    case 2: return parameter();
    case 3:
      if (!scope.paths.empty()) return (chance(50) ? "nodes(" : "relationships(") + one_of(scope.paths) + ")";
      return "[1, 2, 3]";
    case 4: return "[" + expr(scope, depth + 1) + ", " + expr(scope, depth + 1) + "]";
    default: return "keys(" + any_variable(scope) + ")";
  }
}

// Returns one self-contained operand. Past depth 3 just the first four choices remain, a literal,
// a parameter or a variable access, and those do not call expr() again; this is what ends the
// recursion.
std::string QueryGenerator::atom(const Scope& scope, int depth) {
  int choice = depth > 3 ? pick(0, 3) : pick(0, 22);
  switch (choice) {
    case 0: return literal(depth);
    case 1: return parameter();
    case 2:
    case 3: {
      if (!scope.nodes.empty() && chance(50)) return one_of(scope.nodes) + "." + one_of(kKeys);
      if (!scope.rels.empty() && chance(50)) return one_of(scope.rels) + "." + one_of(kKeys);
      return any_variable(scope);
    }
    case 4:
    case 5: return call(one_of(function_names()), scope, depth);
    case 6: return call(one_of(kOrderFreeFunctions), scope, depth);
    case 7: return "CASE " + expr(scope, depth + 1) + " WHEN " + expr(scope, depth + 1) + " THEN " + expr(scope, depth + 1) +
                   (chance(50) ? " ELSE " + expr(scope, depth + 1) : "") + " END";
    case 8: return "CASE WHEN " + predicate(scope, depth + 1) + " THEN " + expr(scope, depth + 1) + " WHEN " +
                   predicate(scope, depth + 1) + " THEN " + expr(scope, depth + 1) + " END";
    case 9: {
      std::string x = fresh("x");
      Scope inner = scope;
      inner.values.push_back(x);
      // The source list is built from the outer scope because x is not bound there yet. The filter
      // and the result use inner, and since inner is a copy, x does not leak into the rest of the
      // query.
      std::string src = list_expr(scope, depth);
      return "[" + x + " IN " + src + (chance(60) ? " WHERE " + predicate(inner, depth + 1) : "") +
             (chance(70) ? " | " + expr(inner, depth + 1) : "") + "]";
    }
    case 10: {
      // The start value and the list see the outer scope; the body alone sees the accumulator and
      // the element.
      std::string acc = fresh("acc"), x = fresh("x");
      Scope inner = scope;
      inner.values.push_back(acc);
      inner.values.push_back(x);
      return "reduce(" + acc + " = " + expr(scope, depth + 1) + ", " + x + " IN " + list_expr(scope, depth) + " | " +
             expr(inner, depth + 1) + ")";
    }
    case 11: {
      static const std::vector<std::string> q{"all", "any", "none", "single"};
      std::string x = fresh("x");
      Scope inner = scope;
      inner.values.push_back(x);
      return one_of(q) + "(" + x + " IN " + list_expr(scope, depth) + " WHERE " + predicate(inner, depth + 1) + ")";
    }
    case 12: {
      traits_.order_sensitive = true;  // the list follows the store's match order
      Scope inner = scope;
      // pattern() adds its new variables to inner, so it must run before the filter and the result
      // that may mention them. The minimum of one hop rules out a lone node. Adding 2 to the depth
      // keeps these larger forms from growing quickly.
      std::string p = pattern(inner, true, chance(30), false, 1);
      return "[" + p + (chance(50) ? " WHERE " + predicate(inner, depth + 2) : "") + " | " + expr(inner, depth + 2) + "]";
    }
    case 13: {
      Scope inner = scope;
      // Works on a copy, as variables bound inside EXISTS do not exist outside it.
      std::string p = pattern(inner, true, chance(30), false);
      return "EXISTS { MATCH " + p + (chance(50) ? " WHERE " + predicate(inner, depth + 2) : "") + " }";
    }
    case 14: {
      Scope inner = scope;
      return "EXISTS { " + pattern(inner, true, false, false, 1) + " }";
    }
    case 15: return "(" + expr(scope, depth + 1) + ")[(" + expr(scope, depth + 1) + ")]";
    // Either bound may be absent, and "[..]" results when both are. Negative bounds and a start
    // after the end also occur.
    case 16: return "(" + list_expr(scope, depth) + ")[" + (chance(70) ? std::to_string(pick(-3, 3)) : "") + ".." +
                    (chance(70) ? std::to_string(pick(-3, 4)) : "") + "]";
    case 17: return "{a: " + expr(scope, depth + 1) + ", " + one_of(kKeys) + ": " + expr(scope, depth + 1) + "}";
    case 18: return "(" + expr(scope, depth + 1) + ")";
    // The component is drawn without regard to the value's type, so a date may be asked for its
    // offset or a duration for its year.
    case 19: return one_of(kTemporals) + "." + one_of(std::vector<std::string>{"year", "month", "day", "hour", "epochSeconds",
                                                                                "timezone", "offset", "days", "seconds",
                                                                                "nanosecond", "week", "quarter"});
    case 20: {
      std::string x = fresh("x");
      Scope inner = scope;
      inner.values.push_back(x);
      return "[" + x + " IN " + list_expr(scope, depth) + " | " + x + " " +
             one_of(std::vector<std::string>{"+", "-", "*", "/", "%", "^"}) + " " + expr(scope, depth + 1) + "]";
    }
    default: return any_variable(scope);
  }
}

// There is no depth test here. Nested predicates die out by chance, as one choice in twelve makes
// one more and another makes two, and the operands stop at expr()'s limit. Three of the twelve
// choices are plain expressions, so a condition need not be a boolean.
std::string QueryGenerator::predicate(const Scope& scope, int depth) {
  static const std::vector<std::string> cmp{"=", "<>", "<", "<=", ">", ">="};
  switch (pick(0, 11)) {
    case 0: return operand(scope, depth + 1) + " " + one_of(cmp) + " " + operand(scope, depth + 1);
    case 1: return operand(scope, depth + 1) + " IS " + (chance(50) ? "NOT " : "") + "NULL";
    case 2: return operand(scope, depth + 1) + " IN " + list_expr(scope, depth + 1);
    case 3: return operand(scope, depth + 1) + " " +
                   one_of(std::vector<std::string>{"STARTS WITH", "ENDS WITH", "CONTAINS", "=~"}) + " " +
                   operand(scope, depth + 1);
    case 4: return "NOT (" + predicate(scope, depth + 1) + ")";
    case 5: return "(" + predicate(scope, depth + 1) + ") " + one_of(std::vector<std::string>{"AND", "OR", "XOR"}) + " (" +
                   predicate(scope, depth + 1) + ")";
    case 6:
      if (!scope.nodes.empty()) return one_of(scope.nodes) + ":" + label() + (chance(30) ? ":" + label() : "");
      return "true";
    case 7: {
      // The pattern serves as an existence test, so variables it introduces stay in the copy.
      Scope inner = scope;
      return pattern(inner, true, false, false, 1);
    }
    case 8: return operand(scope, depth + 1) + " < " + operand(scope, depth + 1) + " <= " + operand(scope, depth + 1);
    default: return expr(scope, depth + 1);
  }
}

// Leaving the parentheses out now and then lets operator precedence decide: a bare "a - b"
// followed by "* c" is read as a - (b * c).
std::string QueryGenerator::operand(const Scope& scope, int depth) {
  std::string e = expr(scope, depth);
  return chance(80) ? "(" + e + ")" : e;
}

std::string QueryGenerator::expr(const Scope& scope, int depth) {
  static const std::vector<std::string> arith{"+", "-", "*", "/", "%", "^"};
  // Beyond this depth atom() is itself limited to its simple choices, so the expression ends here.
  if (depth > 4) return atom(scope, depth);
  switch (pick(0, 9)) {
    case 0:
    case 1: return operand(scope, depth + 1) + " " + one_of(arith) + " " + operand(scope, depth + 1);
    // The atom may be a negative literal, which gives two signs in a row, as in "--1".
    case 2: return "-" + atom(scope, depth + 1);
    case 3: return "(" + predicate(scope, depth + 1) + ")";
    case 4: return "+" + atom(scope, depth + 1);
    default: return atom(scope, depth);
  }
}

// Pattern callers pass 2, so values start at depth 4 in expr(), however deep the pattern itself
// sits. At that level an operator or predicate can still appear, but atoms are already the simple
// ones.
std::string QueryGenerator::property_map(const Scope& scope, int depth) {
  std::string out = "{";
  int n = pick(1, 2);
  for (int i = 0; i < n; ++i) {
    out += (i ? ", " : "") + one_of(kKeys) + ": ";
    if (chance(50)) {
      // The quoted names are ones build_random_graph gives its nodes and relationships, so a
      // pattern with such a value under "name" can find a stored record.
      static const std::vector<std::string> names{"'n0'", "'n1'", "'n2'", "'n3'", "'r0'", "'r1'", "1", "2", "0"};
      out += one_of(names);
    } else {
      out += expr(scope, depth + 2);
    }
  }
  return out + "}";
}

// Adds a newly named node to the caller's scope. Callers that want the name to stay local pass a
// copy.
std::string QueryGenerator::node_pattern(Scope& scope, bool for_create) {
  std::string out = "(";
  // Reusing a bound node joins this pattern to earlier ones and can close a cycle. It is skipped
  // for CREATE and MERGE, whose nodes are therefore written as new ones.
  if (!for_create && !scope.nodes.empty() && chance(35)) return "(" + one_of(scope.nodes) + ")";
  // Built before the variable is added, so a node's properties cannot refer to the node itself.
  const std::string props = chance(30) ? " " + property_map(scope, 2) : "";
  if (chance(80)) {
    std::string v = fresh("n");
    scope.nodes.push_back(v);
    out += v;
  }
  int labels = pick(0, for_create ? 2 : 1);
  for (int i = 0; i < labels; ++i) out += ":" + label();
  return out + props + ")";
}

// Writes one relationship with its arrow. A single relationship variable goes into scope.rels, but
// a variable-length one is bound to a list and goes into scope.values, so it is not offered as a
// target for SET, REMOVE or property access on relationships.
std::string QueryGenerator::rel_pattern(Scope& scope, bool allow_var_length, bool for_create) {
  bool var_length = allow_var_length && !for_create && chance(30);
  std::string inside;
  const std::string props = chance(20) ? " " + property_map(scope, 2) : "";
  if (!var_length && chance(70)) {
    std::string v = fresh("r");
    scope.rels.push_back(v);
    inside += v;
  } else if (var_length && chance(50)) {
    std::string v = fresh("rs");
    scope.values.push_back(v);
    inside += v;
  }
  // A relationship being created needs exactly one type, so the type is forced there and the "|"
  // alternative is left to matching.
  if (for_create || chance(60)) inside += ":" + one_of(kTypes) + (!for_create && chance(20) ? "|" + one_of(kTypes) : "");
  if (var_length) {
    // Small upper bounds only: rows multiply across the parts of a pattern.
    switch (pick(0, 3)) {
      case 0: inside += "*" + std::to_string(pick(0, 3)); break;
      // The bounds are drawn apart, so "*2..0" can occur, a range that no length satisfies. A
      // lower bound of 0 also admits paths without a relationship.
      case 1: inside += "*" + std::to_string(pick(0, 2)) + ".." + std::to_string(pick(0, 3)); break;
      case 2: inside += "*.." + std::to_string(pick(1, 2)); break;
      default: inside += "*" + std::to_string(pick(0, 1)) + ".." + std::to_string(pick(1, 2)); break;
    }
  }
  inside += props;
  // Both the short form "-->" and the empty brackets "-[]->" are legal, so each is tried. When
  // creating, the type keeps inside from being empty.
  std::string body = inside.empty() && chance(50) ? "" : "[" + inside + "]";
  // Creation draws from the two directed forms; the undirected one is left to matching.
  int dir = for_create ? pick(0, 1) : pick(0, 2);
  // Undirected variable-length matches drop the second orientation of a path by
  // its relationship ids, which the stores number differently.
  if (var_length && dir == 2) traits_.uses_ids = true;
  if (dir == 0) return "-" + body + "->";
  if (dir == 1) return "<-" + body + "-";
  return "-" + body + "-";
}

// Chains up to two hops. Scope is passed by reference, so each node can refer to or reuse those
// named earlier in the same chain. Without allow_new_rels the result is a single node and min_hops
// has no effect.
std::string QueryGenerator::pattern(Scope& scope, bool allow_new_rels, bool allow_var_length, bool for_create,
                                    int min_hops) {
  std::string out = node_pattern(scope, for_create);
  int hops = allow_new_rels ? pick(min_hops, 2) : 0;
  for (int i = 0; i < hops; ++i) out += rel_pattern(scope, allow_var_length, for_create) + node_pattern(scope, for_create);
  return out;
}

// Writes one or two pattern parts. They share the scope, so the second part can reuse nodes from
// the first, and the WHERE at the end sees the names of both.
std::string QueryGenerator::match_clause(Scope& scope, bool optional) {
  std::string out = optional ? "OPTIONAL MATCH " : "MATCH ";
  int parts = pick(1, 2);
  for (int i = 0; i < parts; ++i) {
    if (i) out += ", ";
    if (chance(15)) {
      std::string p = fresh("p");
      Scope inner = scope;
      // The second end may reuse the variable of the first, which asks for a shortest path from a
      // node to itself.
      std::string a = node_pattern(inner, false), b = node_pattern(inner, false);
      std::string len = chance(50) ? "*" : "*.." + std::to_string(pick(1, 4));
      std::string type = chance(50) ? ":" + one_of(kTypes) : "";
      std::string dir = chance(50) ? "->" : "-";
      const bool single = chance(70);
      if (single) traits_.order_sensitive = true;  // which of several shortest paths follows adjacency order
      out += p + " = " + std::string(single ? "shortestPath(" : "allShortestPaths(") + a + "-[" + type + len + "]" +
             dir + b + ")";
      // The end nodes become visible to later parts, followed by the path itself, whose name could
      // not be used inside its own pattern.
      scope = inner;
      scope.paths.push_back(p);
      continue;
    }
    if (chance(20)) {
      std::string p = fresh("p");
      out += p + " = ";
      out += pattern(scope, true, true, false);
      // Added after the pattern is written, so a property map inside it cannot mention the path
      // being bound.
      scope.paths.push_back(p);
    } else {
      out += pattern(scope, true, true, false);
    }
  }
  if (chance(50)) out += " WHERE " + predicate(scope, 1);
  return out;
}

std::string QueryGenerator::set_clause(Scope& scope) {
  // When several rows write one entity the last write wins, and which row is last
  // follows the store's match order.
  traits_.order_sensitive = true;
  // Both results begin with these four characters. The MERGE case cuts them off with substr(4), so
  // the prefix must keep its length.
  std::string out = "SET ";
  int n = pick(1, 2);
  for (int i = 0; i < n; ++i) {
    if (i) out += ", ";
    std::vector<std::string> targets = scope.nodes;
    targets.insert(targets.end(), scope.rels.begin(), scope.rels.end());
    // With no node or relationship in scope, the write is aimed at a parameter's property, so the
    // clause still has text.
    if (targets.empty()) return "SET " + parameter() + ".k = 1";
    const std::string& t = one_of(targets);
    // Covers one property, merging a map, replacing all properties, and a label. Targets are not
    // filtered by kind, so a relationship may be given a label.
    switch (pick(0, 4)) {
      case 0:
      case 1: out += t + "." + one_of(kKeys) + " = " + expr(scope, 2); break;
      case 2: out += t + " += " + (chance(50) ? property_map(scope, 2) : expr(scope, 3)); break;
      case 3: out += t + " = " + (chance(60) ? property_map(scope, 2) : expr(scope, 3)); break;
      default: out += t + ":" + label(); break;
    }
  }
  return out;
}

std::string QueryGenerator::remove_clause(Scope& scope) {
  std::vector<std::string> targets = scope.nodes;
  targets.insert(targets.end(), scope.rels.begin(), scope.rels.end());
  if (targets.empty()) return "REMOVE " + parameter() + ".k";
  const std::string& t = one_of(targets);
  // Unlike SET, a label is removed just from nodes; relationships lose a property instead.
  bool is_node = std::find(scope.nodes.begin(), scope.nodes.end(), t) != scope.nodes.end();
  if (is_node && chance(50)) return "REMOVE " + t + ":" + label();
  return "REMOVE " + t + "." + one_of(kKeys);
}

// The scope is left as it was, so later clauses can still mention what was deleted and exercise
// access to deleted records. Paths are targets too, and now and then an arbitrary expression
// replaces the target.
std::string QueryGenerator::delete_clause(Scope& scope) {
  std::vector<std::string> targets = scope.nodes;
  targets.insert(targets.end(), scope.rels.begin(), scope.rels.end());
  targets.insert(targets.end(), scope.paths.begin(), scope.paths.end());
  std::string what = targets.empty() ? expr(scope, 3) : one_of(targets);
  if (chance(10)) what = expr(scope, 3);
  return std::string(chance(50) ? "DETACH DELETE " : "DELETE ") + what;
}

// The loop variable and anything the body creates live in the copy, since names from a FOREACH
// body are not visible after it. The list is built from the outer scope.
std::string QueryGenerator::foreach_clause(Scope& scope) {
  std::string x = fresh("x");
  Scope inner = scope;
  inner.values.push_back(x);
  std::string body;
  switch (pick(0, 3)) {
    case 0: body = "CREATE " + pattern(inner, true, false, true); break;
    case 1: body = set_clause(inner); break;
    case 2: body = "MERGE " + pattern(inner, chance(40), false, true); break;
    default: body = remove_clause(inner); break;
  }
  return "FOREACH (" + x + " IN " + list_expr(scope, 2) + " | " + body + ")";
}

// Writes WITH or RETURN and then replaces the scope by what the projection passes on. A non-null
// columns gives the exact output names, which the parts of a UNION must share.
std::string QueryGenerator::projection(Scope& scope, bool is_return, const std::vector<std::string>* columns) {
  std::string out = is_return ? "RETURN " : "WITH ";
  if (chance(20)) out += "DISTINCT ";
  Scope next;
  std::vector<std::string> names;
  bool aggregate = false;
  if (columns) {
    names = *columns;
  } else {
    int n = pick(1, 3);
    for (int i = 0; i < n; ++i) names.push_back(fresh("c"));
  }
  std::string items;
  if (!is_return && chance(20) && !scope.empty()) {
    items = "*";
    // "*" passes everything on, so the new scope starts as a copy and the named items are added to
    // it.
    next = scope;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (!items.empty()) items += ", ";
    if (chance(25)) {
      const std::string& agg = one_of(kAggregates);
      aggregate = true;
      // The order of rows changes a collected list, and floating-point addition depends on the
      // order too: (0.1 + 0.2) + 0.3 differs from 0.1 + (0.2 + 0.3) in the last digit.
      if (agg == "collect" || agg == "sum" || agg == "avg" || agg == "stdev" || agg == "stdevp" ||
          agg == "percentileCont")
        traits_.order_sensitive = true;
      if (agg == "count" && chance(40)) {
        items += "count(*)";
      } else {
        items += agg + "(" + std::string(chance(20) ? "DISTINCT " : "") + expr(scope, 2);
        // Percentile functions take a second argument; 1.5 and -0.1 lie outside the range from 0
        // to 1 and null has no value, so the error handling is reached as well.
        if (agg.rfind("percentile", 0) == 0) items += ", " + one_of(std::vector<std::string>{"0.5", "0", "1", "1.5", "-0.1", "null"});
        items += ")";
      }
      next.values.push_back(names[i]);
    } else if (!columns && chance(40) && !scope.empty()) {
      // Carry a variable on under its own name.
      std::string v = any_variable(scope);
      items += v;
      // The variable doubles as the column name, so ORDER BY can pick it and no alias is written.
      // It must go back into the list it came from, or a later clause could no longer use a node
      // as a node.
      names[i] = v;
      auto has = [&](const std::vector<std::string>& l) { return std::find(l.begin(), l.end(), v) != l.end(); };
      if (has(scope.nodes)) next.nodes.push_back(v);
      else if (has(scope.rels)) next.rels.push_back(v);
      else if (has(scope.paths)) next.paths.push_back(v);
      else next.values.push_back(v);
      continue;
    } else {
      items += expr(scope, 2);
      next.values.push_back(names[i]);
    }
    items += " AS " + names[i];
  }
  out += items;
  if (chance(40)) {
    // Sort keys get a scope of their own, so names allowed just for sorting do not pass to the
    // next clause. After an aggregate the earlier variables are not added, because the rows they
    // belonged to have been merged.
    Scope order_scope = next;
    if (!aggregate && items != "*") {
      // ORDER BY may also see the variables before the projection.
      for (const auto& v : scope.values) order_scope.values.push_back(v);
    }
    out += " ORDER BY ";
    int keys = pick(1, 2);
    for (int i = 0; i < keys; ++i) {
      std::string key = chance(60) && !names.empty() ? one_of(names) : expr(order_scope, 3);
      out += (i ? ", " : "") + key + (chance(40) ? " DESC" : "");
    }
    // A sort key may involve a relationship or a path, and the stores number relationships
    // differently.
    if (!scope.rels.empty() || !scope.paths.empty()) traits_.uses_ids = true;
  }
  // SKIP and LIMIT decide which rows survive, and without a total order that follows the store's
  // match order. A parameter as the count may hold a value that is not a number.
  if (chance(20)) {
    out += " SKIP " + (chance(80) ? std::to_string(pick(0, 3)) : parameter());
    traits_.order_sensitive = true;
  }
  if (chance(25)) {
    out += " LIMIT " + (chance(80) ? std::to_string(pick(0, 3)) : parameter());
    traits_.order_sensitive = true;
  }
  // The filter after WITH sees the projected names alone, so it is built from next. The assignment
  // below then drops all variables that were not passed on.
  if (!is_return && chance(30)) out += " WHERE " + predicate(next, 1);
  scope = next;
  return out;
}

// Draws one clause without looking at what came before, so reads and writes follow each other in
// any order. Five of the fourteen choices are matches, which supply the variables the other
// clauses work on.
std::string QueryGenerator::reading_or_updating_clause(Scope& scope) {
  switch (pick(0, 13)) {
    case 0:
    case 1: return match_clause(scope, false);
    case 2: return match_clause(scope, true);
    case 3: {
      std::string x = fresh("u");
      std::string out = "UNWIND " + list_expr(scope, 1) + " AS " + x;
      // Added after the list is written, as the list cannot refer to the variable it unwinds into.
      scope.values.push_back(x);
      return out;
    }
    case 4: {
      std::string out = projection(scope, false, nullptr);
      return out;
    }
    case 5: return "CREATE " + pattern(scope, true, false, true);
    case 6: {
      std::string out = "MERGE " + pattern(scope, chance(50), false, true);
      // set_clause() starts with "SET ", which is already part of the text here, so its first four
      // characters are dropped.
      if (chance(30)) out += " ON CREATE SET " + set_clause(scope).substr(4);
      if (chance(30)) out += " ON MATCH SET " + set_clause(scope).substr(4);
      return out;
    }
    case 7: return set_clause(scope);
    case 8: return remove_clause(scope);
    case 9: {
      std::string out = delete_clause(scope);
      return out;
    }
    case 10: return foreach_clause(scope);
    case 11: {
      static const std::vector<std::string> procs{"db.labels() YIELD label", "db.relationshipTypes() YIELD relationshipType",
                                                  "db.propertyKeys() YIELD propertyKey"};
      std::string p = one_of(procs);
      std::string alias = fresh("y");
      scope.values.push_back(alias);
      return "CALL " + p + " AS " + alias;
    }
    default: return match_clause(scope, chance(30));
  }
}

// One to four clauses share the scope, with the RETURN last. Parts of a UNION force it because
// they need matching columns; elsewhere a query may end on its last clause.
std::string QueryGenerator::single_query(Scope& scope, bool must_return, const std::vector<std::string>* union_columns) {
  std::string out;
  int clauses = pick(1, 4);
  for (int i = 0; i < clauses; ++i) out += (i ? " " : "") + reading_or_updating_clause(scope);
  if (must_return || chance(75)) out += " " + projection(scope, true, union_columns);
  return out;
}

std::string QueryGenerator::statement() {
  Scope scope;
  // The column names are fixed before any part is written, and each part gets the same list, since
  // UNION requires equal names. With three parts, UNION and UNION ALL can be mixed in one
  // statement.
  if (chance(12)) {
    std::vector<std::string> columns{fresh("c")};
    if (chance(50)) columns.push_back(fresh("c"));
    std::string out = single_query(scope, true, &columns);
    int parts = pick(1, 2);
    for (int i = 0; i < parts; ++i) {
      // Each part starts from an empty scope, because variables do not carry across a UNION.
      Scope s;
      out += std::string(chance(50) ? " UNION ALL " : " UNION ") + single_query(s, true, &columns);
    }
    return out;
  }
  return single_query(scope, false, nullptr);
}

// Both members must be reset first: the parameters were moved out by the previous call and the
// traits would otherwise pile up. A second statement after ";" has a scope of its own but shares
// the parameters, and the traits describe the two together.
GeneratedQuery QueryGenerator::next() {
  traits_ = QueryTraits{};
  params_ = ParameterMap{};
  std::string text = statement();
  if (chance(15)) text += "; " + statement();
  return GeneratedQuery{std::move(text), std::move(params_), traits_};
}

// An index below the size of function_names() picks that name, so a caller can walk through all of
// them; a larger one draws at random. The name is written directly and not through call(), so the
// traits are set here.
GeneratedQuery QueryGenerator::function_call(size_t name_index) {
  traits_ = QueryTraits{};
  params_ = ParameterMap{};
  Scope scope;
  const std::string& name =
      name_index < function_names().size() ? function_names()[name_index] : one_of(function_names());
  if (name == "id") traits_.uses_ids = true;
  if (is_clock_or_random(name)) traits_.nondeterministic = true;
  std::string text;
  std::string prefix;
  if (chance(40)) {
    // Scope must list exactly what this text binds. If the graph has no relationship the MATCH
    // gives no row, and the function is not evaluated.
    prefix = "MATCH (n0)-[r0]->(n1) WITH n0, r0, n1, [n0, r0] AS l0 LIMIT 1 ";
    scope.nodes = {"n0", "n1"};
    scope.rels = {"r0"};
    scope.values = {"l0"};
    if (chance(50)) {
      // The path form drops l0 from the text, so the list is cleared from the scope as well.
      prefix = "MATCH p0 = (n0)-[r0]->(n1) WITH n0, r0, n1, p0 LIMIT 1 ";
      scope.values.clear();
      scope.paths = {"p0"};
    }
    // Which row LIMIT 1 keeps depends on the store's match order.
    traits_.order_sensitive = true;
  }
  int n = pick(0, 3);
  // Mostly the expected count, so calls get past the count check and reach the function's own
  // work.
  if (chance(75)) n = usual_arity(name);
  std::string args;
  for (int i = 0; i < n; ++i) {
    args += i ? ", " : "";
    // The first argument of a truncate function is its unit. The list also holds zones and dates,
    // so wrong units occur beside valid ones.
    if (i == 0 && name.find("truncate") != std::string::npos && chance(80)) {
      args += one_of(kTemporalTexts);
      continue;
    }
    // Functions with temporal names get temporal arguments more often, since random values would
    // mostly be rejected by type.
    const bool temporal = name.find("date") != std::string::npos || name.find("time") != std::string::npos ||
                          name.find("duration") != std::string::npos || name == "truncate";
    if (temporal && chance(60)) {
      args += temporal_argument();
      continue;
    }
    switch (pick(0, 4)) {
      case 0: args += parameter(); break;
      case 1: args += literal(0); break;
      case 2: args += any_variable(scope); break;
      // Depth 3 still allows the compound forms, but the expressions inside them start at 4 and
      // are limited to simple atoms.
      default: args += atom(scope, 3); break;
    }
  }
  text = prefix + "RETURN " + name + "(" + args + ") AS v";
  return GeneratedQuery{std::move(text), std::move(params_), traits_};
}

}  // namespace kyv::fuzz
