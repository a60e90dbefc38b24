// A run that is interrupted, or whose result the caller refuses, leaves the store
// as it found it; the poll points reach the hook from every long loop.
#include <atomic>

#include "exec/exec_test_support.h"
#include "kyv/value/work_interrupt.h"

namespace kyv::exec_test {
namespace {

// Counts how often a running query asks whether to stop, and has the answer turn to yes after a
// chosen number of questions. A test installs counting_hook through HookInstalled, runs a query
// until WorkInterrupted comes out, takes the hook away and compares the store's text with the text
// taken before. The counter and the limit are globals because the hook is a plain function pointer
// and can carry no state of its own. The last two tests need no hook: there a callback given the
// result accepts or refuses the changes.
std::atomic<int> g_questions{0};
// The number of questions answered with no before the first yes: 3 lets three pass and stops at
// the fourth, 0 stops at the first, and a negative value never stops.
std::atomic<int> g_stop_after{-1};

bool counting_hook() {
  const int n = ++g_questions;
  return g_stop_after >= 0 && n > g_stop_after;
}

// Installs the counting hook for one test and takes it away again.
class HookInstalled {
 public:
  // The counter and the limit are set before the hook goes in, so no question is judged by the
  // values of an earlier test.
  explicit HookInstalled(int stop_after) {
    g_questions = 0;
    g_stop_after = stop_after;
    set_interrupt_hook(&counting_hook);
  }
  // Also covers a failed ASSERT, which returns from the test early and would otherwise leave the
  // hook in place for the next one.
  ~HookInstalled() { set_interrupt_hook(nullptr); }
};

// range includes both ends, so this makes six nodes with i from 0 to 5; the node counts of 6 and 7
// below rest on that.
const char* const kInterruptSeed = "UNWIND range(0, 5) AS i CREATE (:N {i: i})";

class Interrupt : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    store_ = make_store(GetParam());
    ASSERT_TRUE(execute_with_params(*store_, kInterruptSeed, {}).ok());
    before_ = run_text(*store_, "MATCH (n) RETURN n ORDER BY id(n)");
  }
  std::string now() { return run_text(*store_, "MATCH (n) RETURN n ORDER BY id(n)"); }
  std::unique_ptr<GraphBackend> store_;
  std::string before_;
};

// Each query changes the store first, then works long in one kind of loop.
TEST_P(Interrupt, EveryLongLoopStopsAndTheChangesGoBack) {
  // The write comes first so that there is something to undo when the later loop is stopped.
  const char* const queries[] = {
      "CREATE (:X) WITH 1 AS one UNWIND range(1, 100000) AS x RETURN count(*) AS c",
      "MATCH (n {i: 1}) SET n.i = 10 WITH 1 AS one MATCH (a), (b), (c), (d) RETURN count(*) AS c",
      "MATCH (n {i: 2}) DETACH DELETE n WITH 1 AS one RETURN size([x IN range(1, 100000) WHERE x > 5]) AS s",
      "MATCH (n) SET n:L WITH 1 AS one UNWIND range(1, 50000) AS x RETURN x ORDER BY -x LIMIT 1",
      "CREATE (:X) WITH 1 AS one UNWIND range(1, 50000) AS x RETURN x % 7 AS k, count(*) AS c",
      "CREATE (:X) WITH 1 AS one RETURN reduce(s = 0, x IN range(1, 100000) | s + x) AS s",
  };
  for (const char* query : queries) {
    SCOPED_TRACE(query);
    HookInstalled hook(3);
    EXPECT_THROW((void)execute_with_params(*store_, query, {}), WorkInterrupted);
    EXPECT_GT(g_questions.load(), 3);
    // now() runs a query itself, and with the counter already past the limit any question it asked
    // would be answered with a stop.
    set_interrupt_hook(nullptr);
    EXPECT_EQ(now(), before_);
  }
}

TEST_P(Interrupt, VariableLengthExpansionStops) {
  // Joins the six nodes in both directions, 6 * 5 = 30 relationships, which gives the unbounded
  // pattern below a huge number of paths.
  ASSERT_TRUE(execute_with_params(*store_, "MATCH (a), (b) WHERE a <> b CREATE (a)-[:R]->(b)", {}).ok());
  const std::string edges = run_text(*store_, "MATCH ()-[r]->() RETURN count(r) AS c");
  HookInstalled hook(2);
  EXPECT_THROW((void)execute_with_params(*store_, "CREATE (:X) WITH 1 AS one MATCH p = (a)-[*]->(b) RETURN count(p)", {}),
               WorkInterrupted);
  set_interrupt_hook(nullptr);
  EXPECT_EQ(run_text(*store_, "MATCH ()-[r]->() RETURN count(r) AS c"), edges);
  EXPECT_EQ(store_->node_count(), 6u);
}

TEST_P(Interrupt, AHookThatNeverStopsChangesNothing) {
  HookInstalled hook(-1);
  auto r = execute_with_params(*store_, "UNWIND range(1, 10000) AS x RETURN count(*) AS c", {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(rows_text(*r), "c=Integer(10000)");
  // The bound scales with the poll interval: if it were 1000, 10000 / 1000 - 1 = 9, so at least
  // ten questions would be needed.
  EXPECT_GT(g_questions.load(), 10000 / static_cast<int>(kPollInterval) - 1);
}

// A query that ends in its writes stops while it writes, and at its last question
// (the one asked just before the changes stay), with nothing kept.
TEST_P(Interrupt, ClosingWritesStopAndGoBack) {
  const char* const queries[] = {
      "MATCH (n:M) SET n.i = 0",
      "MATCH (n:M) REMOVE n.i",
      "MATCH (n:M) DETACH DELETE n",
      "MATCH (n:M) MERGE (:Y {i: n.i})",
      "MATCH (n:M) FOREACH (x IN [1, 2] | SET n.x = x)",
      "MATCH (n:M) CREATE (n)-[:R]->(n)",
  };
  auto fresh = [&] {
    auto store = make_store(GetParam());
    EXPECT_TRUE(execute_with_params(*store, "UNWIND range(1, 3000) AS i CREATE (:M {i: i})", {}).ok());
    return store;
  };
  auto state = [](GraphBackend& store) {
    return run_text(store, "MATCH (n) RETURN n ORDER BY id(n)") +
           run_text(store, "MATCH ()-[r]->() RETURN count(r) AS c");
  };
  // Taken from a store of its own; the comparisons below rely on each fresh store giving the same
  // text.
  const std::string before = state(*fresh());
  for (const char* query : queries) {
    SCOPED_TRACE(query);
    int questions = 0;
    {
      auto store = fresh();
      restart_step_count();
      HookInstalled hook(-1);
      ASSERT_TRUE(execute_with_params(*store, query, {}).ok());
      questions = g_questions.load();
      set_interrupt_hook(nullptr);
      // Shows that the uninterrupted query does change the state; without this, an equal state
      // after a stop would prove nothing.
      ASSERT_NE(state(*store), before);
    }
    // With three or more questions the two limits below differ: 8 questions give limits 4 and 7,
    // which stop the run at the fifth and at the eighth, its last.
    ASSERT_GT(questions, 2);
    for (int stop_after : {questions / 2, questions - 1}) {
      SCOPED_TRACE(stop_after);
      auto store = fresh();
      restart_step_count();
      HookInstalled hook(stop_after);
      EXPECT_THROW((void)execute_with_params(*store, query, {}), WorkInterrupted);
      // No question follows the one that stopped the run, so taking the changes back asks none.
      EXPECT_EQ(g_questions.load(), stop_after + 1);
      set_interrupt_hook(nullptr);
      EXPECT_EQ(state(*store), before);
    }
  }
}

// A run that changed the store asks once more before its changes stay, however
// short it was; one that changed nothing does not.
TEST_P(Interrupt, AShortWriteStillAsksBeforeItsChangesStay) {
  restart_step_count();
  HookInstalled hook(0);
  EXPECT_THROW((void)execute_with_params(*store_, "CREATE (:X)", {}), WorkInterrupted);
  EXPECT_EQ(g_questions.load(), 1);
  // The hook is still installed and would stop at any further question, so success and an
  // unchanged count both show that the read asked nothing.
  EXPECT_TRUE(execute_with_params(*store_, "MATCH (n) RETURN count(n) AS c", {}).ok());
  EXPECT_EQ(g_questions.load(), 1);
  set_interrupt_hook(nullptr);
  EXPECT_EQ(now(), before_);
}

TEST_P(Interrupt, ARefusedResultTakesTheScriptBack) {
  bool offered = false;
  auto r = execute_with_params(*store_, "CREATE (:X); MATCH (n {i: 0}) DETACH DELETE n RETURN 1 AS one",
                               {}, [&](QueryResult&& result) {
                                 // The size check shows that the row of the closing RETURN reached
                                 // the callback before it was refused.
                                 offered = result.records.size() == 1;
                                 return false;
                               });
  ASSERT_TRUE(r.ok());
  // A refusal is not an error: the result is ok and holds false.
  EXPECT_FALSE(*r);
  EXPECT_TRUE(offered);
  EXPECT_EQ(now(), before_);
}

TEST_P(Interrupt, AnAcceptedResultKeepsTheChanges) {
  auto r = execute_with_params(*store_, "CREATE (:X) RETURN 1 AS one", {}, [](QueryResult&&) { return true; });
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*r);
  EXPECT_EQ(store_->node_count(), 7u);
}

INSTANTIATE_TEST_SUITE_P(AllStores, Interrupt, ::testing::ValuesIn(all_store_kinds()),
                         [](const auto& info) { return std::string(store_name(info.param)); });

}  // namespace
}  // namespace kyv::exec_test
