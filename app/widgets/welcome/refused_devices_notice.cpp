/*
 * Shows the refused devices as a column of entries and hides itself when there are none. Its
 * model's changed() leads to rebuild(), which throws all entries away and makes them anew from the
 * model's list. The notice then emits its own changed(), so that its surroundings can follow.
 */
#include "widgets/welcome/refused_devices_notice.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "widgets/welcome/refused_devices_model.h"

namespace quvo::app {

RefusedDevicesNotice::RefusedDevicesNotice(QWidget* parent) : QWidget(parent) {
  setObjectName("RefusedDevicesNotice");
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(8);
  model_ = new RefusedDevicesModel(this);
  connect(model_, &RefusedDevicesModel::changed, this, &RefusedDevicesNotice::rebuild);
  // With an empty list this first call hides the notice; the model's signal would not come as long
  // as the list stays empty.
  rebuild();
}

bool RefusedDevicesNotice::isEmpty() const { return model_->devices().empty(); }

void RefusedDevicesNotice::rebuild() {
  while (QLayoutItem* item = column_->takeAt(0)) {
    // The layout item does not own its widget, so both are deleted; the entry would otherwise stay
    // on the notice.
    delete item->widget();
    delete item;
  }
  for (const RefusedDevice& device : model_->devices()) {
    auto* entry = new QFrame(this);
    entry->setObjectName("RefusedDevice");
    entry->setFrameShape(QFrame::StyledPanel);
    entry->setStyleSheet("#RefusedDevice { border: 1px solid palette(mid); border-radius: 10px; }");
    auto* lines = new QVBoxLayout(entry);
    auto* title = new QLabel(refusedDeviceTitle(device), entry);
    title->setObjectName("refusedTitle");
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* hint = new QLabel(refusedDeviceHint(device), entry);
    hint->setObjectName("refusedHint");
    hint->setWordWrap(true);
    for (QLabel* label : {title, hint}) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines->addWidget(title);
    lines->addWidget(hint);
    column_->addWidget(entry);
  }
  setVisible(!isEmpty());
  emit changed();
}

}  // namespace quvo::app
