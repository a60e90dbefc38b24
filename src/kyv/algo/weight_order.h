// WeightOrder: a list of weighted edges handed out in stable order of weight, a
// run at a time, so that a consumer that stops early (Kruskal once its forest is
// complete) leaves the rest unsorted.
//
// The order is that of a stable sort that puts an edge before another only when
// its weight is smaller (ascending) or greater (descending); edges that compare
// neither way keep their list order. A list holding a weight that is not a
// number goes through a merge sort that asks only that comparison, so such
// weights land somewhere without harm. Other lists are first spread into
// buckets of key ranges (the weight's bits turned to sort as an unsigned
// integer, -0.0 with 0.0), which the comparison orders the same way, and each
// bucket is merge-sorted when it is reached.
//
// Not thread-safe; one consumer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kyv {

// One edge with its weight (1.0 when the relationship had none).
struct WeightedEdge {
  double weight;
  uint32_t source;
  uint32_t target;
};

class WeightOrder {
 public:
  // Takes over the list.
  WeightOrder(std::vector<WeightedEdge> edges, bool descending);

  // The next run of the order; empty once everything was handed out. Valid
  // until the next call.
  std::span<const WeightedEdge> next_run();

 private:
  // True when edges [begin, end) all weigh the same (so they are in order).
  bool one_weight(size_t begin, size_t end) const;

  std::vector<WeightedEdge> edges_;
  std::vector<size_t> bucket_end_;  // bucket b is [bucket_end_[b - 1], bucket_end_[b])
  std::vector<WeightedEdge> scratch_;
  size_t next_bucket_ = 0;
  bool descending_;
  bool sorted_ = false;  // buckets need no sort of their own
};

// The whole list in that order.
void stable_sort_by_weight(std::vector<WeightedEdge>& edges, bool descending);

}  // namespace kyv
