#include "widgets/device/config_pages.h"

#include <QLabel>

#include "l10n/app_l10n.h"

namespace quvo::app {

const std::vector<ConfigPageRow>& configPageTable() {
  static const std::vector<ConfigPageRow> rows{
      // One row per page: {ConfigPage::..., [](const ConfigPageContext& c, QWidget* parent) -> QWidget* {...}},
  };
  return rows;
}

QWidget* makeConfigPage(ConfigPage page, const ConfigPageContext& context, QWidget* parent) {
  for (const ConfigPageRow& row : configPageTable()) {
    if (row.page == page) return row.make(context, parent);
  }
  auto* placeholder = new QLabel(parent);
  placeholder->setText(l10n::AppL10n::of(parent).configuration());
  placeholder->setObjectName("configPagePlaceholder");
  placeholder->setAlignment(Qt::AlignCenter);
  return placeholder;
}

}  // namespace quvo::app
