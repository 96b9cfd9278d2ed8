// The texts of the script page: those of the localization scope the page lies in, English where
// it lies in none (a page shown on its own).
#pragma once

#include <memory>

#include "l10n/app_l10n.h"

namespace quvo::app::scripts {

class ScriptTexts {
 public:
  explicit ScriptTexts(const QObject* context) : texts_(resolve(context)) {}
  const l10n::AppL10n& get() const { return texts_; }

 private:
  static l10n::AppL10n resolve(const QObject* context) {
    try {
      return l10n::AppL10n::of(context);
    } catch (const l10n::NullValueError&) {
      return l10n::AppL10n(std::make_shared<l10n::AppLocalizationsEn>());
    }
  }
  l10n::AppL10n texts_;
};

}  // namespace quvo::app::scripts
