// KYV_READ_BY_COLUMN chooses the road of a run's property reads: "1" by
// column, "0" from the maps, anything else (or unset) the store's own choice.
// A run reads it where the environment changed since the last run looked, so
// the switch follows every setenv, putenv and unsetenv between runs, whether it
// changes the switch itself or other entries around it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "exec/exec_test_support.h"
#include "kyv/exec/vector/core/column_reads.h"

namespace kyv::vec {
namespace {

using exec_test::StoreKind;

// How a fresh run over `store` reads: "nodes" and "relationships" by column
// when it reads them so, "-" for neither. Unset, the store's own choice reads
// nodes by column and relationships from their maps.
std::string roads(const GraphBackend& store) {
  ColumnReads reads(store);
  const bool nodes = reads.by_column(false), relationships = reads.by_column(true);
  return nodes && relationships ? "both" : nodes ? "nodes" : relationships ? "relationships" : "-";
}

// Puts the switch and the other variables back as they were.
class SavedEnvironment {
 public:
  SavedEnvironment() {
    for (const char* name : kNames)
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, std::string(v));
  }
  ~SavedEnvironment() {
    for (const char* name : kNames) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  static constexpr const char* kNames[] = {"KYV_READ_BY_COLUMN", "KYV_TEST_FIRST", "KYV_TEST_LATER"};

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST(ColumnReadsSwitch, FollowsEveryChangeOfTheEnvironmentBetweenRuns) {
  SavedEnvironment saved;
  unsetenv("KYV_READ_BY_COLUMN");
  // putenv keeps the text it is given: these outlive every run below.
  static char zero_again[] = "KYV_READ_BY_COLUMN=0";
  static char one_again[] = "KYV_READ_BY_COLUMN=1";
  static char taken_over[] = "KYV_TEST_LATER=xxxxxx";
  struct Step {
    const char* what;
    void (*change)();
    const char* roads;
  };
  const std::vector<Step> steps = {
      {"unset", [] {}, "nodes"},
      {"a variable added", [] { setenv("KYV_TEST_FIRST", "x", 1); }, "nodes"},
      {"set to 1", [] { setenv("KYV_READ_BY_COLUMN", "1", 1); }, "both"},
      {"unchanged", [] {}, "both"},
      {"set to 0", [] { setenv("KYV_READ_BY_COLUMN", "0", 1); }, "-"},
      {"a variable added after it", [] { setenv("KYV_TEST_LATER", "y", 1); }, "-"},
      {"a variable before it removed", [] { unsetenv("KYV_TEST_FIRST"); }, "-"},
      {"put to 1", [] { putenv(one_again); }, "both"},
      {"a variable after it changed", [] { setenv("KYV_TEST_LATER", "z", 1); }, "both"},
      {"put to 0", [] { putenv(zero_again); }, "-"},
      {"the buffer put rewritten", [] { zero_again[19] = '1'; }, "both"},
      {"another value", [] { setenv("KYV_READ_BY_COLUMN", "2", 1); }, "nodes"},
      {"empty", [] { setenv("KYV_READ_BY_COLUMN", "", 1); }, "nodes"},
      {"set to 1 again", [] { setenv("KYV_READ_BY_COLUMN", "1", 1); }, "both"},
      {"removed", [] { unsetenv("KYV_READ_BY_COLUMN"); }, "nodes"},
      {"the last variable removed", [] { unsetenv("KYV_TEST_LATER"); }, "nodes"},
      {"set to 0 as the last entry", [] { setenv("KYV_READ_BY_COLUMN", "0", 1); }, "-"},
      {"removed again", [] { unsetenv("KYV_READ_BY_COLUMN"); }, "nodes"},
      {"a variable put last", [] { putenv(taken_over); }, "nodes"},
      // The same number of entries and the same last entry, now the switch's.
      {"the last entry's text reused for it",
       [] {
         unsetenv("KYV_TEST_LATER");
         std::strcpy(taken_over, "KYV_READ_BY_COLUMN=1");
         putenv(taken_over);
       },
       "both"},
  };
  for (StoreKind kind : exec_test::all_store_kinds()) {
    auto store = exec_test::make_store(kind);
    ASSERT_TRUE(store->reads_nodes_by_column());
    unsetenv("KYV_READ_BY_COLUMN");
    zero_again[19] = '0';
    std::strcpy(taken_over, "KYV_TEST_LATER=xxxxxx");
    for (const Step& step : steps) {
      step.change();
      EXPECT_EQ(roads(*store), step.roads) << exec_test::store_name(kind) << ": " << step.what;
    }
  }
}

}  // namespace
}  // namespace kyv::vec
