// Appending to a record of the simulator (written reports, decoded requests, page writes): past
// the record bound (set_record_bound) the oldest entries go, so a long run keeps its memory flat.
#pragma once

#include <cstddef>
#include <utility>

#include "hidsim_control.h"

namespace quvo::hidsim {

// `record` is a deque (or anything with size, pop_front, push_back and clear).
template <class Record, class Entry>
void keep(Record& record, Entry&& entry) {
  const std::size_t bound = record_bound();
  if (bound == 0) {
    record.clear();
    return;
  }
  while (record.size() >= bound) record.pop_front();
  record.push_back(std::forward<Entry>(entry));
}

}  // namespace quvo::hidsim
