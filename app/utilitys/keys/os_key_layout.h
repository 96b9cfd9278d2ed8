// The key picker's two operating-system keyboards ("Win" and "Linux/Mac"): 96 shared standard keys,
// 8 modifier cells and the added keys of each variant, and the variant in force, from which
// modifier bits and key usages get their names.
#pragma once

#include <QString>

#include <vector>

#include "utilitys/keys/key_layout.h"

namespace quvo::app {

struct Qwerty {
  static const std::vector<KeyLayoutPtr>& standard();
  static const std::vector<KeyLayoutPtr>& winModifier();
  static const std::vector<KeyLayoutPtr>& macModifier();
  static const std::vector<KeyLayoutPtr>& winAdded();
  static const std::vector<KeyLayoutPtr>& macAdded();
};

// 0 "Win", 1 "Linux/Mac". Every start begins with "Win"; the choice is never stored.
enum class OsVariant { win = 0, linuxMac = 1 };

class SelectedOsKeyLayout {
 public:
  static const std::vector<KeyLayoutPtr>& keyLayouts();
  static OsVariant variant();
  // Replaces keyLayouts by the variant's standard, modifier and added lists.
  static void select(OsVariant variant);
  static QString variantName(OsVariant variant);

  static std::vector<KeyLayoutPtr> getModifierKey(int modifierBits);
  static std::vector<KeyLayoutPtr> getStandardKey(const std::vector<int>& usages);
  // The labels of the modifier cells, then of the standard cells, joined with "+".
  static QString getKeyNames(int modifierBits, const std::vector<int>& usages);
};

}  // namespace quvo::app
