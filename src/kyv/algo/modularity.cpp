// Modularity, summed in the order of its definition: rows i ascending over all
// members, within a row the members j of i's community ascending, one rounded
// addition per term A(i, j) - k(j) k(i) / 2m.
//
// A row of a large community is added in closed form when that gives the same
// double: while the running sum S stays inside one binade, its values are the
// multiples N * u of the binade's unit u, and adding a term t that is not
// halfway between two of them gives exactly (N + round(t / u)) * u. So a row
// whose partial sums provably stay inside the binade of S (checked with the
// sums of its negative and positive rounded terms) adds the rounded terms as
// integers. Terms that differ only in k(j) are equal, so a row costs one term
// per distinct degree in the community plus one per out-entry of i. The part
// of a row that sums over the distinct degrees depends only on the community,
// k(i) and the binade's unit, so rows that share all three share it (kept per
// degree of the community, for the last unit seen). Rows that fail the check
// (a binade boundary near, a halfway term) are summed term by term.
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kyv/algo/compact_graph.h"
#include "kyv/algo/community_result.h"
#include "kyv/value/work_interrupt.h"

namespace kyv {

namespace {

// Communities smaller than this are always summed term by term.
constexpr uint64_t kClosedFormMinSize = 64;

struct DegreeCount {
  double degree;
  uint64_t count;
};

// The live members of every label in ascending index order, and for labels
// with at least kClosedFormMinSize members how many members have each degree.
struct Communities {
  std::vector<uint64_t> begin;  // label c's members: order[begin[c] .. begin[c + 1])
  std::vector<uint32_t> order;
  std::vector<std::vector<DegreeCount>> degrees;  // by label; empty for small ones
  // For a member i of a label with degree counts: the position of i's own
  // degree in degrees[label].
  std::vector<uint32_t> degree_slot;

  Communities(const CompactGraph& graph, std::span<const uint32_t> membership) {
    uint64_t bound = graph.node_bound();
    begin.assign(bound + 1, 0);
    for (uint32_t i : graph.live_nodes())
      if (membership[i] != kNoCommunity) ++begin[membership[i] + 1];
    for (uint64_t c = 0; c < bound; ++c) begin[c + 1] += begin[c];
    order.resize(begin[bound]);
    std::vector<uint64_t> next(begin.begin(), begin.end() - 1);
    for (uint32_t i : graph.live_nodes())
      if (membership[i] != kNoCommunity) order[next[membership[i]]++] = i;
    degrees.resize(bound);
    degree_slot.assign(bound, 0);
    std::vector<uint64_t> slot_of_degree;
    for (uint64_t c = 0; c < bound; ++c) {
      if (begin[c + 1] - begin[c] < kClosedFormMinSize) continue;
      for (uint64_t at = begin[c]; at < begin[c + 1]; ++at) {
        uint64_t d = graph.out(order[at]).size();
        if (d >= slot_of_degree.size()) slot_of_degree.resize(d + 1, UINT64_MAX);
        uint64_t& slot = slot_of_degree[d];
        if (slot == UINT64_MAX) {
          slot = degrees[c].size();
          degrees[c].push_back({static_cast<double>(d), 0});
        }
        ++degrees[c][slot].count;
        degree_slot[order[at]] = static_cast<uint32_t>(slot);
      }
      for (const DegreeCount& dc : degrees[c]) slot_of_degree[static_cast<uint64_t>(dc.degree)] = UINT64_MAX;
    }
  }
};

// A running sum S viewed as N * u inside its binade, for adding terms in
// closed form. Valid only when S is finite and not 0.
class Binade {
 public:
  explicit Binade(double sum) {
    int exponent = 0;
    std::frexp(sum, &exponent);  // |sum| in [2^(exponent - 1), 2^exponent)
    unit_exponent_ = exponent - 53;
    start_ = static_cast<int64_t>(std::ldexp(sum, -unit_exponent_));
    // 1 / u as a double when that is exact (a normal power of two): then
    // t * scale_ is the same correctly rounded number as ldexp(t, -unit).
    if (-unit_exponent_ >= -1022 && -unit_exponent_ <= 1023) scale_ = std::ldexp(1.0, -unit_exponent_);
  }

  int unit_exponent() const { return unit_exponent_; }

  // t / u rounded to the nearest integer; false when t / u is halfway between
  // two integers or too large to bother.
  bool round(double t, __int128& out) const {
    double y = scale_ != 0.0 ? t * scale_ : std::ldexp(t, -unit_exponent_);
    if (!(std::fabs(y) < 0x1p52)) return false;
    // Below 2^52 in magnitude, adding and taking away 2^52 rounds to an
    // integer, to nearest; halfway values are turned away below, so the
    // direction of their ties never matters.
    double r = y >= 0.0 ? (y + 0x1p52) - 0x1p52 : (y - 0x1p52) + 0x1p52;
    if (std::fabs(y - r) == 0.5) return false;
    out = static_cast<int64_t>(r);
    return true;
  }

  // The sum after adding rounded terms totalling `total`, when every partial
  // sum lies between start + lowest and start + highest; nothing when one of
  // those may leave the binade.
  std::optional<double> add(__int128 total, __int128 lowest, __int128 highest) const {
    const __int128 lo = (__int128{1} << 52) + 1, hi = (__int128{1} << 53) - 2;
    __int128 a = start_ + lowest, b = start_ + highest;
    bool inside = start_ > 0 ? (a >= lo && b <= hi) : (b <= -lo && a >= -hi);
    if (!inside) return std::nullopt;
    return std::ldexp(static_cast<double>(static_cast<int64_t>(start_ + total)), unit_exponent_);
  }

 private:
  int unit_exponent_ = 0;
  int64_t start_ = 0;
  double scale_ = 0.0;
};

// The sum over a community's distinct degrees of one row, for the last unit it
// was made with.
struct DegreeTermsSum {
  static constexpr int kNone = INT32_MIN;
  int unit_exponent = kNone;
  bool rounded = false;  // false: some term could not be rounded
  __int128 total = 0;
};

// sum + (A(i, j) - term_of_slot[slot[j]]) for the members j in order, one
// rounded addition per term; A(i, j) is 1 when reaches[j] == mark. Apart from
// the caller's loop, so that the running sum stays in a register.
[[gnu::noinline]] double add_row_terms(double sum, std::span<const uint32_t> members,
                                       const std::vector<uint64_t>& reaches, uint64_t mark,
                                       const std::vector<double>& term_of_slot, const std::vector<uint32_t>& slot) {
  for (uint32_t j : members) {
    const double a = reaches[j] == mark ? 1.0 : 0.0;
    sum += a - term_of_slot[slot[j]];
  }
  return sum;
}

}  // namespace

double modularity(const CompactGraph& graph, std::span<const uint32_t> membership) {
  if (graph.edge_count() == 0) return 0.0;
  uint64_t bound = graph.node_bound();
  const double m = static_cast<double>(graph.edge_count());
  const double two_m = m + m;
  Communities communities(graph, membership);
  std::vector<double> degree(bound);
  for (uint64_t i = 0; i < bound; ++i) degree[i] = static_cast<double>(graph.out_degree(static_cast<uint32_t>(i)));
  // reaches[j] == i + 1 while i's out-list holds an entry to j.
  std::vector<uint64_t> reaches(bound, 0);
  // By label, then by the slot of k(i) among the label's degrees.
  std::vector<std::vector<DegreeTermsSum>> degree_terms(bound);
  for (uint64_t c = 0; c < bound; ++c) degree_terms[c].resize(communities.degrees[c].size());

  // The row of i in closed form; nothing when it must go term by term.
  auto closed_form_row = [&](double sum, uint32_t i, uint32_t label) -> std::optional<double> {
    if (sum == 0.0 || !std::isfinite(sum)) return std::nullopt;
    Binade binade(sum);
    const double ki = degree[i];
    __int128 total = 0, lowest = 0, highest = 0, r = 0, r_linked = 0;
    DegreeTermsSum& terms = degree_terms[label][communities.degree_slot[i]];
    if (terms.unit_exponent != binade.unit_exponent()) {
      terms.unit_exponent = binade.unit_exponent();
      terms.rounded = true;
      terms.total = 0;
      for (const DegreeCount& dc : communities.degrees[label]) {
        if (!binade.round(-(dc.degree * ki / two_m), r)) {
          terms.rounded = false;
          break;
        }
        terms.total += r * dc.count;
      }
    }
    if (!terms.rounded) return std::nullopt;
    total = terms.total;
    lowest = total;  // every term without an edge is <= 0
    // Members that i's out-list reaches (each once) take A = 1 instead of 0.
    const uint64_t mark = uint64_t{i} + 1;
    for (uint32_t j : graph.out(i)) {
      if (reaches[j] == mark || membership[j] != label) continue;
      reaches[j] = mark;
      const double x = degree[j] * ki / two_m;
      if (!binade.round(-x, r) || !binade.round(1.0 - x, r_linked)) return std::nullopt;
      total += r_linked - r;
      lowest += (r_linked < 0 ? r_linked : 0) - r;
      highest += r_linked > 0 ? r_linked : 0;
    }
    return binade.add(total, lowest, highest);
  };

  std::vector<double> term_of_slot;
  double sum = 0.0;
  for (uint32_t i : graph.live_nodes()) {
    const uint32_t label = membership[i];
    poll_interrupt();
    if (label == kNoCommunity) continue;
    if (!communities.degrees[label].empty()) {
      if (std::optional<double> row = closed_form_row(sum, i, label)) {
        sum = *row;
        continue;
      }
    }
    const uint64_t mark = uint64_t{i} + 1;
    for (uint32_t j : graph.out(i)) reaches[j] = mark;
    const double ki = degree[i];
    const std::vector<DegreeCount>& degrees = communities.degrees[label];
    const std::span<const uint32_t> members(communities.order.data() + communities.begin[label],
                                            communities.begin[label + 1] - communities.begin[label]);
    if (degrees.empty()) {
      for (uint32_t j : members) {
        const double a = reaches[j] == mark ? 1.0 : 0.0;
        sum += a - degree[j] * ki / two_m;
      }
      continue;
    }
    // The same terms, k(j) k(i) / 2m taken from one division per distinct k(j).
    term_of_slot.resize(degrees.size());
    for (size_t s = 0; s < degrees.size(); ++s) term_of_slot[s] = degrees[s].degree * ki / two_m;
    sum = add_row_terms(sum, members, reaches, mark, term_of_slot, communities.degree_slot);
  }
  return sum / two_m;
}

}  // namespace kyv
