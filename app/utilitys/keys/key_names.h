// The display text of a key binding (short, possibly several lines, current language) and the
// value tables whose codes bindings carry: media keys, mouse buttons and joystick axes.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

#include "utilitys/keys/key_binding.h"

namespace quvo::app {

namespace l10n {
class AppL10n;
}

// A key, label or name as a button, tab or menu entry shows it: each "&" doubled, so that none is
// taken for the mark of a shortcut ("&" and "&&" are keys of their own).
inline QString shownLiterally(const QString& text) { return QString(text).replace('&', QStringLiteral("&&")); }

struct MediaKey {
  // The 30 stored (code, name) pairs, codes 1 to 30.
  static const std::vector<std::pair<int, QString>>& keys();
  static QString keyName(const l10n::AppL10n& t, int code);
  static std::vector<std::pair<int, QString>> getAllKeys(const l10n::AppL10n& t);
};

struct MouseKey {
  static const std::vector<std::pair<int, QString>>& keys();
  static QString keyName(const l10n::AppL10n& t, int bit);
};

struct JoystickAxis {
  static const std::vector<std::pair<int, QString>>& keys();
  static QString axisName(const l10n::AppL10n& t, int axis);
};

struct IndicatorLeds {
  static const std::vector<std::pair<int, QString>>& keys();
  static QString ledName(int bit);
};

// What a binding's text depends on beyond its bytes.
struct KeyNameContext {
  std::optional<QStringList> scriptNames;
  std::optional<int> profileCount;  // of the current device; 1 when unknown
};

struct KeyNames {
  static QString buildKeyName(const l10n::AppL10n& t, const Binding& binding, const KeyNameContext& context = {});
  // Raises BindingAbsentError when the record lacks its mode or value bytes.
  static QString buildKeyName(const l10n::AppL10n& t, const KeyData& binding, const KeyNameContext& context = {});
  static QStringList buildKeyNames(const l10n::AppL10n& t, const std::vector<KeyData>& bindings,
                                   const KeyNameContext& context = {});
};

}  // namespace quvo::app
