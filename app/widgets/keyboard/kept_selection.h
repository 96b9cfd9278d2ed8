// What a keyboard page carries over to the page made in its place (a change of language): the
// keys picked, by their key index in picking order, and the fn layer shown.
#pragma once

#include <vector>

#include "utilitys/keys/key_layout.h"

namespace quvo::app {

struct KeptKeySelection {
  std::vector<int> keys;
  int layer = 0;
};

inline std::vector<int> keyIndicesOf(const std::vector<KeyLayoutPtr>& cells) {
  std::vector<int> out;
  for (const KeyLayoutPtr& cell : cells)
    if (cell) out.push_back(static_cast<int>(cell->value));
  return out;
}

// The cells of `keys` among `cells`, in the order of `keys`; keys the plan does not hold are left out.
inline std::vector<KeyLayoutPtr> cellsOfKeys(const KeyCells& cells, const std::vector<int>& keys) {
  std::vector<KeyLayoutPtr> out;
  for (const int key : keys) {
    for (const KeyCellPtr& holder : cells) {
      if (holder && holder->value() && *holder->value() && (*holder->value())->value == key) {
        out.push_back(*holder->value());
        break;
      }
    }
  }
  return out;
}

}  // namespace quvo::app
