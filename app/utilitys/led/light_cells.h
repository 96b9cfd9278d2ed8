// The drawing of lights that stand for no key (an LED class other than the keys'): a strip or ring
// of small lights, whose cells at their own size are too small for the two lines that name each
// light's function. Each such cell is drawn at least L wide and L high about its own centre, L being
// as large as the lights leave room for: no two cells come closer than a twentieth of L (the gap
// between keys), and no cell grows beyond twice its longer side. Lights packed like keys keep their size; the order and places
// of the lights stay as the device gives them.
//
//   roomyLights(cells, 1);   // a row of 200 x 120 lights 420 apart becomes 399 x 399 cells
#pragma once

#include <cstdint>
#include <vector>

#include "utilitys/keys/key_layout.h"

namespace quvo::app {

// Grows the cells of `type` among `cells` in place; the others are left as they are.
void roomyLights(const std::vector<KeyLayoutPtr>& cells, std::int64_t type);

}  // namespace quvo::app
