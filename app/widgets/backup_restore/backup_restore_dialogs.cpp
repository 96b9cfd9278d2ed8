/*
 * Builds the popups in which the user picks sections or accepts a product mismatch. The check
 * boxes and the selection are kept in step both ways: a toggled box updates selection_, and
 * refresh() writes selection_ back to the boxes. The caller learns the outcome from the accepted
 * signal and reads the selection at that point, because a dialog deletes itself once closed.
 */
#include "widgets/backup_restore/backup_restore_dialogs.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "l10n/apis_l10n.h"
#include "l10n/app_l10n.h"

namespace quvo::app {

// Must be created with new, since closing deletes the dialog.
PopupDialog::PopupDialog(QWidget* parent) : QDialog(parent, Qt::Popup) {
  setAttribute(Qt::WA_DeleteOnClose);
}

void PopupDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs after the base handler so that this position is the one that stays. For an 800x600 parent
  // at global (100, 100) and a 200x100 dialog, (499, 399) minus (99, 49) puts the corner at (400,
  // 350).
  if (QWidget* over = parentWidget()) move(over->mapToGlobal(over->rect().center()) - rect().center());
}

SectionSelectionDialog::SectionSelectionDialog(QWidget* parent, const QString& title, std::vector<std::uint8_t> offered)
    : PopupDialog(parent), selection_(std::move(offered)) {
  setObjectName("SectionSelectionDialog");
  const auto l10n = l10n::AppL10n::of(parent);
  auto* layout = new QVBoxLayout(this);

  auto* titleRow = new QHBoxLayout;
  titleRow->addWidget(new QLabel(title, this));
  titleRow->addStretch();
  auto* selectAll = new QPushButton(l10n.select_all(), this);
  selectAll->setObjectName("selectAll");
  titleRow->addWidget(selectAll);
  layout->addLayout(titleRow);

  auto* rows = new QWidget;
  auto* column = new QVBoxLayout(rows);
  // Iterates the stored list, as the parameter was moved from. No box starts checked, since the
  // selection begins empty.
  for (const std::uint8_t api : selection_.offered()) {
    auto* box = new QCheckBox(l10n::ApisL10n::api(l10n, api), rows);
    box->setProperty("api", api);
    connect(box, &QCheckBox::toggled, this, [this, api](bool on) {
      selection_.set(api, on);
      refresh();
    });
    column->addWidget(box);
    boxes_.emplace_back(api, box);
  }
  column->addStretch();
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setWidget(rows);
  layout->addWidget(scroll);

  auto* confirm = new QPushButton(l10n.confirm(), this);
  confirm->setObjectName("confirm");
  layout->addWidget(confirm);

  connect(selectAll, &QPushButton::clicked, this, [this] {
    selection_.selectAll();
    refresh();
  });
  connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
}

void SectionSelectionDialog::refresh() {
  for (auto& [api, box] : boxes_) {
    // setChecked() emits toggled on a change, which would call refresh() again from inside this
    // loop.
    const QSignalBlocker quiet(box);
    box->setChecked(selection_.isSelected(api));
  }
}

MismatchDialog::MismatchDialog(QWidget* parent) : PopupDialog(parent) {
  setObjectName("MismatchDialog");
  const auto l10n = l10n::AppL10n::of(parent);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QString::fromUtf8("\u26A0"), this));
  auto* text = new QLabel(l10n.backup_not_match_device_warning(), this);
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = new QPushButton(l10n.cancel(), this);
  cancel->setObjectName("cancel");
  auto* confirm = new QPushButton(l10n.confirm(), this);
  confirm->setObjectName("confirm");
  buttons->addWidget(cancel);
  buttons->addWidget(confirm);
  layout->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace quvo::app
