/*
 * Spreads the edges over buckets with a stable counting pass on a 64-bit key of the weight, then
 * lets next_run() merge-sort one bucket at a time as it is asked for. The constructor settles what
 * the later calls read: the bucket ends, and whether the buckets need sorting at all. Short lists
 * and lists with a NaN become a single bucket, so their first run is the whole list. The counting
 * pass and the merge sort both keep ties in list order, so the runs, joined in order, form a
 * stable sort.
 */
#include "kyv/algo/weight_order.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace kyv {
namespace {

template <bool kDescending>
bool before(const WeightedEdge& a, const WeightedEdge& b) {
  return kDescending ? a.weight > b.weight : a.weight < b.weight;
}

// Bottom-up merge sort of data[0..n): insertion-sorted runs of 16, then merges
// that take from the right run only when its head comes strictly before the
// left head.
template <bool kDescending>
void merge_sort(WeightedEdge* data, size_t n, std::vector<WeightedEdge>& scratch) {
  constexpr size_t kRun = 16;
  for (size_t lo = 0; lo < n; lo += kRun) {
    size_t hi = std::min(n, lo + kRun);
    for (size_t i = lo + 1; i < hi; ++i) {
      WeightedEdge x = data[i];
      size_t j = i;
      while (j > lo && before<kDescending>(x, data[j - 1])) {
        data[j] = data[j - 1];
        --j;
      }
      data[j] = x;
    }
  }
  if (n <= kRun) return;
  if (scratch.size() < n) scratch.resize(n);
  WeightedEdge* from = data;
  WeightedEdge* to = scratch.data();
  // Each pass merges neighbouring runs and then swaps the two buffers, so after an odd number of
  // passes the result lies in scratch and is copied back. With n = 40, widths 16 and 32 make two
  // passes and data already holds it.
  for (size_t width = kRun; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) to[k++] = before<kDescending>(from[j], from[i]) ? from[j++] : from[i++];
      while (i < mid) to[k++] = from[i++];
      while (j < hi) to[k++] = from[j++];
    }
    std::swap(from, to);
  }
  if (from != data) std::copy(from, from + n, data);
}

void merge_sort(WeightedEdge* data, size_t n, bool descending, std::vector<WeightedEdge>& scratch) {
  if (descending)
    merge_sort<true>(data, n, scratch);
  else
    merge_sort<false>(data, n, scratch);
}

// Increases with the weight (decreases when descending); -0.0 and 0.0 share one.
uint64_t sort_key(double weight, bool descending) {
  if (weight == 0.0) weight = 0.0;
  uint64_t bits = std::bit_cast<uint64_t>(weight);
  // Negative doubles grow in bits as they fall in value, so they are complemented; the others get
  // the top bit and land above them. The keys of -1.0, 0.0 and 1.0 begin 0x400F, 0x8000 and
  // 0xBFF0.
  bits = (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
  return descending ? ~bits : bits;
}

}  // namespace

WeightOrder::WeightOrder(std::vector<WeightedEdge> edges, bool descending)
    : edges_(std::move(edges)), descending_(descending) {
  const size_t n = edges_.size();
  bool numbers = true;
  uint64_t low = UINT64_MAX, high = 0;
  for (const WeightedEdge& e : edges_) {
    numbers = numbers && !std::isnan(e.weight);
    uint64_t key = sort_key(e.weight, descending);  // meaningless for NaN, and then unused
    low = std::min(low, key);
    high = std::max(high, key);
  }
  if (!numbers || n <= 64) {
    bucket_end_.push_back(n);
    return;
  }
  if (low == high) {  // one weight throughout: the list order is the order
    bucket_end_.push_back(n);
    sorted_ = true;
    return;
  }
  // About 64 edges a bucket, at most 2^16 buckets, over equal key ranges.
  const int wanted_bits = std::min(16, std::max(1, static_cast<int>(std::bit_width(n / 64))));
  const int range_bits = static_cast<int>(std::bit_width(high - low));
  // high - low is below 2^range_bits, so the shifted value stays below 2^wanted_bits. For n =
  // 6400, n / 64 = 100 needs 7 bits, giving at most 128 buckets.
  const int shift = std::max(0, range_bits - wanted_bits);
  const size_t buckets = static_cast<size_t>((high - low) >> shift) + 1;
  bucket_end_.assign(buckets, 0);
  for (const WeightedEdge& e : edges_) ++bucket_end_[(sort_key(e.weight, descending) - low) >> shift];
  size_t sum = 0;
  // Counts {3, 0, 2} become starts {0, 3, 3}; the spreading pass then advances them to the ends
  // {3, 3, 5}.
  for (size_t& x : bucket_end_) sum += std::exchange(x, sum);  // now the starts
  std::vector<WeightedEdge> spread(n);
  for (const WeightedEdge& e : edges_) spread[bucket_end_[(sort_key(e.weight, descending) - low) >> shift]++] = e;
  edges_.swap(spread);  // each start has moved on to its bucket's end
}

std::span<const WeightedEdge> WeightOrder::next_run() {
  while (next_bucket_ < bucket_end_.size()) {
    size_t begin = next_bucket_ == 0 ? 0 : bucket_end_[next_bucket_ - 1];
    size_t end = bucket_end_[next_bucket_++];
    if (begin == end) continue;
    if (!sorted_ && !one_weight(begin, end)) merge_sort(edges_.data() + begin, end - begin, descending_, scratch_);
    return {edges_.data() + begin, end - begin};
  }
  return {};
}

bool WeightOrder::one_weight(size_t begin, size_t end) const {
  for (size_t i = begin + 1; i < end; ++i)
    if (!(edges_[i].weight == edges_[begin].weight)) return false;
  return true;
}

void stable_sort_by_weight(std::vector<WeightedEdge>& edges, bool descending) {
  WeightOrder order(std::move(edges), descending);
  edges.clear();
  for (auto run = order.next_run(); !run.empty(); run = order.next_run()) edges.insert(edges.end(), run.begin(), run.end());
}

}  // namespace kyv
