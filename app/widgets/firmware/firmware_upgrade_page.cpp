/*
 * Lays out a back button above a centred title naming the channel; a click looks up the navigator
 * at that moment and does nothing without one.
 */
#include "widgets/firmware/firmware_upgrade_page.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "l10n/app_l10n.h"
#include "widgets/common/navigator.h"

namespace quvo::app {

FirmwareUpgradePage::FirmwareUpgradePage(bool nightly, QWidget* parent) : QWidget(parent), nightly_(nightly) {
  setObjectName("FirmwareUpgradePage");
  auto* column = new QVBoxLayout(this);
  auto* back = new QToolButton(this);
  back->setObjectName("back");
  back->setText(QString::fromUtf8("\u2190"));
  connect(back, &QToolButton::clicked, this, [this] {
    if (Navigator* navigator = Navigator::of(this)) navigator->pop();
  });
  column->addWidget(back, 0, Qt::AlignLeft);
  // The texts are read once, from the parent's scope, so the title keeps the language it was built
  // in.
  const l10n::AppL10n texts = l10n::AppL10n::of(parent);
  auto* title = new QLabel(texts.upgrade_firmware() + (nightly_ ? " (nightly)" : " (stable)"), this);
  title->setObjectName("title");
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title, 1);
}

}  // namespace quvo::app
