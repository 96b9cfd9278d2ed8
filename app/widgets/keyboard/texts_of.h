// The texts of the localization scope a widget lies in; a widget not yet placed in a window has
// the application window's (L10nScope::find). English only where there is no application window.
#pragma once

#include "l10n/app_l10n.h"

namespace quvo::app {

inline l10n::AppL10n textsOf(const QObject* context) {
  try {
    return l10n::AppL10n::of(context);
  } catch (const l10n::NullValueError&) {
    return l10n::AppL10n(l10n::makeAppLocalizations(l10n::Language::en));
  }
}

}  // namespace quvo::app
