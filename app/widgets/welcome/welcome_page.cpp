/*
 * Keeps the start page's cards in step with the published device list and returns the user to this
 * page when a card's listener fires. A change of the list runs update(), which reuses, makes or
 * removes cards and then calls place() to lay them out by width; a resize runs place() alone. The
 * page swaps the whole list widget when the app bar's callback asks for it, so listeners have to
 * cope with a list widget that is gone.
 */
#include "widgets/welcome/welcome_page.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "l10n/app_l10n.h"
#include "widgets/common/navigator.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/firmware_upgrade/firmware_upgrade_page.h"
#include "widgets/welcome/app_bar.h"
#include "widgets/welcome/device_card.h"
#include "widgets/welcome/refused_devices_notice.h"
#include "widgets/welcome/version_text.h"

namespace quvo::app {

// ---- Device list view ----------------------------------------------------------------------------

DeviceListWidget::DeviceListWidget(QWidget* parent) : QWidget(parent) {
  setObjectName("DeviceListWidget");
  auto* column = new QVBoxLayout(this);
  refused_ = new RefusedDevicesNotice(this);
  connect(refused_, &RefusedDevicesNotice::changed, this, [this] { empty_->setVisible(cards_.empty() && refused_->isEmpty()); });
  column->addWidget(refused_);
  empty_ = new QLabel(l10n::AppL10n::of(parent).no_devices(), this);
  empty_->setObjectName("noDevices");
  empty_->setAlignment(Qt::AlignCenter);
  column->addWidget(empty_, 1);
  grid_ = new QGridLayout;
  grid_->setSpacing(16);
  column->addLayout(grid_);
  column->addStretch();
  // The cards share this listener, and it may be called after the widget is gone, so it holds a
  // QPointer. The listener on the device list captures plain this, which is why the destructor has
  // to cancel it.
  QPointer<DeviceListWidget> self(this);
  listener_ = DeviceList::makeListener([self](const QuvoDevice&, bool) {
    if (self) self->deviceDisconPop();
  });
  devicesListener_ = DeviceList::devices().listen([this](const auto& devices) { update(devices); }, false);
  update(DeviceList::devices().value());
}

DeviceListWidget::~DeviceListWidget() { devicesListener_->cancel(); }

DeviceCard* DeviceListWidget::card(const QuvoDevice& device) const {
  for (const auto& [id, card] : cards_) {
    if (id == device.uuid()) return card;
  }
  return nullptr;
}

void DeviceListWidget::update(const std::optional<std::vector<QuvoDevice>>& devices) {
  const std::vector<QuvoDevice> now = devices.value_or(std::vector<QuvoDevice>{});
  // Cards are kept by device id while their device stays.
  std::vector<std::pair<u128, DeviceCard*>> next;
  // A reused card moves from cards_ to next, so after the loop cards_ holds just the cards whose
  // devices are gone. With A and B shown and B and C reported, B is reused, C is made and A is
  // left over. An absent list counts as empty.
  for (const QuvoDevice& device : now) {
    auto found = std::find_if(cards_.begin(), cards_.end(), [&](const auto& c) { return c.first == device.uuid(); });
    if (found != cards_.end()) {
      next.push_back(*found);
      cards_.erase(found);
    } else {
      next.emplace_back(device.uuid(), new DeviceCard(device, listener_, this));
    }
  }
  // deleteLater() lets a card finish a call that may still be running in it; hide() takes it off
  // the screen until then.
  for (auto& [id, gone] : cards_) {
    gone->hide();
    gone->deleteLater();
  }
  cards_ = std::move(next);
  // Zero never equals a real column count, so place() lays the cards out again even at an
  // unchanged width.
  columns_ = 0;
  place();
}

void DeviceListWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void DeviceListWidget::place() {
  empty_->setVisible(cards_.empty() && refused_->isEmpty());
  // A column takes 220 plus 16 of spacing, after 16 are set aside: a width of 960 gives 944 / 236
  // = 4 columns, and the card at index 5 goes to row 1, column 1. A narrower widget than one
  // column still gets 1, which keeps the divisor below from being zero.
  const int columns = std::max(1, (width() - 16) / (220 + 16));
  if (columns == columns_) return;
  columns_ = columns;
  for (int c = 0; c <= columns; ++c) grid_->setColumnStretch(c, c == columns ? 1 : 0);
  for (std::size_t i = 0; i < cards_.size(); ++i) {
    grid_->addWidget(cards_[i].second, static_cast<int>(i) / columns, static_cast<int>(i) % columns);
    cards_[i].second->show();
  }
}

void DeviceListWidget::deviceDisconPop() {
  Navigator* navigator = Navigator::of(this);
  while (navigator != nullptr && navigator->canPop()) navigator->pop();
  if (DeviceConfiguration::pendingFirmwareChannel == 0 || navigator == nullptr) return;
  const bool nightly = DeviceConfiguration::pendingFirmwareChannel == 2;
  // Cleared before the push, so another disconnect while the firmware page is open does not push a
  // second one.
  DeviceConfiguration::pendingFirmwareChannel = 0;
  navigator->push(makeFirmwareUpgradePage(nightly, navigator), [] { DeviceConfiguration::pendingFirmwareChannel = 0; });
}

// ---- Welcome page --------------------------------------------------------------------------------

WelcomePage::WelcomePage(QWidget* parent) : QWidget(parent) {
  setObjectName("WelcomePage");
  const l10n::AppL10n texts = l10n::AppL10n::of(parent);
  auto* column = new QVBoxLayout(this);
  auto* bar = new QWidget(this);
  bar->setFixedHeight(64);
  auto* barRow = new QHBoxLayout(bar);
  auto* title = new QLabel("Quvo Device", bar);
  title->setObjectName("title");
  QFont big = title->font();
  big.setPointSizeF(big.pointSizeF() * 1.8);
  title->setFont(big);
  barRow->addWidget(title);
  barRow->addStretch();
  barRow->addWidget(buildAppBarActions(bar, [self = QPointer<WelcomePage>(this)] {
    if (self) self->renewDeviceList();
  }));
  column->addWidget(bar);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("deviceScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll_ = scroll;
  column->addWidget(scroll, 1);
  renewDeviceList();

  auto* bottom = new QHBoxLayout;
  auto* manual = new QPushButton(texts.document_url(), this);
  manual->setObjectName("documentButton");
  manual->setFlat(true);
  manual->setFixedHeight(40);
  connect(manual, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(kDocumentUrl)); });
  bottom->addWidget(manual);
  bottom->addStretch();
  if (QWidget* dev = buildL10nDevButtons(this)) bottom->addWidget(dev);
  bottom->addWidget(new VersionText(this));
  column->addLayout(bottom);
}

void WelcomePage::renewDeviceList() {
  auto* scroll = static_cast<QScrollArea*>(scroll_);
  list_ = new DeviceListWidget(scroll);
  // takeWidget() gives up ownership, so the old list and its cards are deleted here at once; on
  // the first call it returns null, which delete accepts. For that reason this must not run from
  // inside a handler of the old list.
  delete scroll->takeWidget();
  scroll->setWidget(list_);
}

// ---- Root ---------------------------------------------------------------------------------------

QWidget* makeRootPage(QWidget* parent) {
  auto* navigator = new Navigator(parent);
  navigator->setStartPage(new WelcomePage(navigator));
  return navigator;
}

}  // namespace quvo::app
