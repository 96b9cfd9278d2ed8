/*
 * Shows one row per slot and ties it to the model in both directions. Typing passes the input
 * filter and goes to edit(), and length changes come back through a listener to the size label.
 * Each row captures its slot index, so a drop first reorders the model and then rebuilds the rows.
 * Until load() reports at least one slot, the loading label stands in place of the list.
 */
#include "widgets/assets_config/strings/string_assets_page.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "widgets/common/controls.h"
#include "widgets/common/popups.h"
#include "widgets/common/reorder_list.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

StringSlotsPage::StringSlotsPage(QuvoDevice device, StringSlotKind kind, std::function<void()> configChanged,
                                 QWidget* parent)
    : QWidget(parent), model_(device, kind, std::move(configChanged)) {
  layout_ = new QVBoxLayout(this);
  loading_ = new QLabel(textsOf(this).loading(), this);
  loading_->setAlignment(Qt::AlignCenter);
  layout_->addWidget(loading_);
  list_ = new ReorderList([this](int from, int to) {
    model_.reorder(from, to);
    rebuild();
  }, this);
  list_->hide();
  layout_->addWidget(list_, 1);
  model_.load(this, [this] {
    // A device without slots leaves the page at "Loading...".
    if (model_.contents().empty()) return;
    // Nulling the pointer is what makes loading() report false from here on.
    delete loading_;
    loading_ = nullptr;
    list_->show();
    rebuild();
  });
}

void StringSlotsPage::rebuild() {
  // The listeners write to labels of the rows about to be replaced, so they are cancelled before
  // the new rows register theirs.
  for (auto& l : listeners_) l->cancel();
  listeners_.clear();
  std::vector<QWidget*> rows;
  for (int i = 0; i < static_cast<int>(model_.contents().size()); ++i) rows.push_back(buildStringContent(i));
  list_->setRows(rows);
}

// Members are destroyed before QWidget deletes its children, so without this delete model_ would
// be gone while the fields could still call accepts().
StringSlotsPage::~StringSlotsPage() { delete list_; }

QWidget* StringSlotsPage::buildStringContent(int slot) {
  const bool texts = model_.kind() == StringSlotKind::texts;
  auto* row = new QWidget();
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(8, 4, 8, 4);
  h->addWidget(new QLabel(StringAssetsModel::slotNumber(slot), row));
  auto* field = new QLineEdit(row);
  field->setObjectName("slotText");
  // Contents that give no text show as an empty field.
  field->setText(model_.contents()[std::size_t(slot)].str().value_or(QString()));
  if (!texts) field->setEchoMode(QLineEdit::Password);
  // An edit the slot refuses never takes effect (text and caret stay); an accepted one is written.
  applyInputFilters(field, {[this, slot](const QString& text) { return model_.accepts(slot, text); }});
  // textEdited fires for user input only, so the setText() after an encoding change does not write
  // the slot a second time.
  QObject::connect(field, &QLineEdit::textEdited, field, [this, slot](const QString& text) { model_.edit(slot, text); });
  h->addWidget(field, 1);
  auto* size = new QLabel(row);
  size->setObjectName("slotSize");
  size->setMinimumWidth(60);
  if (texts) size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  listeners_.push_back(model_.lengths(slot).listen([size](const auto& l) {
    if (l) size->setText(StringAssetsModel::sizeText(*l));
  }));
  h->addWidget(size);
  if (texts) {
    // Without a label; what it chooses is named for a screen reader and in its tooltip.
    auto* encoding = new DropDownSingleSelection<int>(
        QString(), model_.contents()[std::size_t(slot)].encoding(),
        [this, slot, field](const int& value) {
          // The model changes first, and the field then reads back what the slot holds under the
          // new encoding.
          model_.setEncoding(slot, static_cast<std::uint8_t>(value));
          field->setText(model_.contents()[std::size_t(slot)].str().value_or(QString()));
        },
        {{2, "GB18030"}, {3, "UTF16LE"}}, row);
    encoding->setObjectName("slotEncoding");
    encoding->setAccessibleName(textsOf(this).encoding());
    encoding->setToolTip(textsOf(this).encoding());
    encoding->setFixedWidth(120);
    h->addWidget(encoding);
  }
  return row;
}

// Gives null when the list has no row for the slot.
QLineEdit* StringSlotsPage::field(int slot) const {
  QWidget* row = list_->row(slot);
  return row ? row->findChild<QLineEdit*>("slotText") : nullptr;
}

QLabel* StringSlotsPage::sizeLabel(int slot) const {
  QWidget* row = list_->row(slot);
  return row ? row->findChild<QLabel*>("slotSize") : nullptr;
}

StringAssets::StringAssets(QuvoDevice device, std::function<void()> configChanged, QWidget* parent)
    : StringSlotsPage(device, StringSlotKind::texts, std::move(configChanged), parent) {
  setObjectName("StringAssets");
}

PasswdAssets::PasswdAssets(QuvoDevice device, std::function<void()> configChanged, QWidget* parent)
    : StringSlotsPage(device, StringSlotKind::passwords, std::move(configChanged), parent) {
  setObjectName("PasswdAssets");
}

}  // namespace quvo::app
