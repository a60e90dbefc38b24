// Cases computed by Python's datetime, zoneinfo and dateutil (data/generate_oracle_cases.py):
// placing local times in zones around their changes (gaps and repeated hours, also after
// 2037), showing instants in zones, calendar distances, ISO weeks, truncation and epochs.
#include <fstream>
#include <sstream>

#include "temporal_functions/temporal_test_support.h"

namespace kyv::ttest {
namespace {

// Blank lines give no fields and are dropped, so a returned row has at least the kind in its first
// field. A file that cannot be opened is recorded as a failure here but still returns an empty
// list, and the size check in the test then stops the run.
std::vector<std::vector<std::string>> read_cases() {
  std::ifstream in(std::string(KYV_TEST_DATA_DIR) + "/oracle_cases.tsv");
  EXPECT_TRUE(in.good());
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) fields.push_back(field);
    if (!fields.empty()) rows.push_back(std::move(fields));
  }
  return rows;
}

int64_t to_int(const std::string& s) { return std::stoll(s); }

// A local date-time text split into datetime() map fields.
Value local_fields(const std::string& text, const std::string& zone) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  // Reading stops at the minutes, so seconds in the text would be ignored, and a part that does
  // not match keeps its zero.
  std::sscanf(text.c_str(), "%d-%d-%dT%d:%d", &y, &mo, &d, &h, &mi);
  return M({{"year", I(y)}, {"month", I(mo)}, {"day", I(d)}, {"hour", I(h)}, {"minute", I(mi)}, {"timezone", S(zone)}});
}

TEST(Oracle, PythonCases) {
  const auto rows = read_cases();
  // A missing or cut-off case file would otherwise let the loop pass with little or nothing
  // checked.
  ASSERT_GT(rows.size(), 1000u);
  size_t checked = 0;
  for (const auto& r : rows) {
    const std::string& kind = r[0];
    // Reads two fields past the kind, so a row of any kind needs at least three fields.
    SCOPED_TRACE(kind + " " + r[1] + " " + r[2]);
    if (kind == "place") {
      const std::string want = r[3] == "GAP" ? "error: Invalid argument: Invalid datetime for timezone (DST gap)"
                                             : "DATE TIME " + r[3];
      EXPECT_EQ(show(call("datetime", {local_fields(r[2], r[1])})), want);
    } else if (kind == "convert") {
      // The epoch seconds first become an instant, which the next call shows in the zone without
      // moving it.
      auto instant = call("datetime.fromepoch", {I(to_int(r[2]))});
      ASSERT_TRUE(instant.ok());
      EXPECT_EQ(show(call("datetime", {M({{"datetime", instant.value()}, {"timezone", S(r[1])}})})), "DATE TIME " + r[3]);
    } else if (kind == "between") {
      EXPECT_EQ(parts(call("duration.between", {D(r[1]), D(r[2])})), "{" + r[3] + ", " + r[4] + ", 0, 0}");
    } else if (kind == "seconds") {
      // The same pair is measured twice: as whole days in the days part, then entirely as seconds
      // with no days carried out.
      EXPECT_EQ(parts(call("duration.inDays", {LDT(r[1]), LDT(r[2])})), "{0, " + r[3] + ", 0, 0}");
      EXPECT_EQ(parts(call("duration.inSeconds", {LDT(r[1]), LDT(r[2])})), "{0, 0, " + r[4] + ", 0}");
    } else if (kind == "isoweek") {
      EXPECT_EQ(show(call("date", {S(r[1])})), "DATE " + r[2]);
    } else if (kind == "trunc") {
      EXPECT_EQ(show(call("date.truncate", {S(r[1]), D(r[2])})), "DATE " + r[3]);
    } else if (kind == "epoch") {
      EXPECT_EQ(show(call("datetime.fromepoch", {I(to_int(r[1]))})), "DATE TIME " + r[2]);
    } else {
      ADD_FAILURE() << "unknown case kind " << kind;
    }
    ++checked;
  }
  EXPECT_EQ(checked, rows.size());
}

}  // namespace
}  // namespace kyv::ttest
