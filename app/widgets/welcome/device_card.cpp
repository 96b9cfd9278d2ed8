/*
 * Shows one device as a card and runs what the card offers: unlocking, opening the configuration
 * and upgrading the firmware. Loading and the actions are asynchronous; their answers fill the
 * members, and rebuild() makes the content from those. The card may be destroyed or given another
 * device meanwhile, so loads are checked against a generation number and upgrades against the
 * token in life_. An upgrade under way disables the action buttons and blocks the main action. The
 * two dialogs at the end run modally and hand their answer back to the card.
 */
#include "widgets/welcome/device_card.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>
#include <utility>

#include "app_settings.h"
#include "assets/app_icons.h"
#include "base/console.h"
#include "utilitys/state/app_state.h"
#include "l10n/app_l10n.h"
#include "base/error_text.h"
#include "themes_apply.h"
#include "widgets/common/busy_circle.h"
#include "widgets/common/navigator.h"
#include "widgets/common/palette_follow.h"
#include "widgets/common/popups.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/device/device_page_parts.h"
#include "utilitys/firmware/prepared_firmware.h"
#include "widgets/firmware_upgrade/firmware_upgrade_page.h"
#include "widgets/welcome/app_bar.h"
#include "widgets/welcome/battery_level.h"
#include "widgets/welcome/device_card_model.h"

namespace quvo::app {

namespace {

// The upgrade page of the channel; `closed` runs when it closes.
void pushUpgradePage(Navigator* navigator, bool nightly, std::function<void()> closed) {
  // Without a navigator nothing opens, and `closed` is not called.
  if (navigator == nullptr) return;
  navigator->push(makeFirmwareUpgradePage(nightly, navigator), std::move(closed));
}

}  // namespace

// The card calls its dialogs through these two variables, so another function can be put in to
// answer without a window.
std::function<std::optional<QString>(QWidget*)> DeviceCard::unlockDialog = showDeviceUnlockDialog;
std::function<DeviceCard::SpeedUpgradeAction(QWidget*)> DeviceCard::speedDialog = showSpeedUpgradeDialog;

DeviceCard::DeviceCard(QuvoDevice device, DeviceList::Listener onConnectionChanged, QWidget* parent)
    : QFrame(parent), device_(device), onConnectionChanged_(std::move(onConnectionChanged)) {
  setObjectName("DeviceCard");
  setFixedSize(220, 300);
  setFrameShape(QFrame::StyledPanel);
  setStyleSheet("#DeviceCard { border: 1px solid palette(mid); border-radius: 10px; }");
  layout_ = new QVBoxLayout(this);
  // A change to the unsaved devices rebuilds the card, which adds or drops its mark. The lambda
  // holds a bare `this`, so the destructor has to cancel the listener.
  unsavedListener_ = DeviceList::hasUnsavedChanges().listen([this](const auto&) { rebuild(); }, false);
  rebuild();
  loadDeviceInfo();
}

DeviceCard::~DeviceCard() {
  // The token goes before the abort. A QPointer to the card is still set during this destructor,
  // so only the expired token tells an answer arriving now to leave the card alone.
  life_.reset();
  handover_.abort("The card closed");
  unsavedListener_->cancel();
  // The listener is registered by openHost() and normally removed when the host page closes; this
  // covers a card that goes while the page is still open.
  if (hostOpen_) DeviceList::removeDeviceConnectionListener(device_, onConnectionChanged_);
}

void DeviceCard::setDevice(const QuvoDevice& device) {
  if (device == device_) return;
  // An upgrade under way was the other device's: it stops, and nothing more is sent to it.
  life_ = std::make_shared<int>(0);
  // The token was replaced first, so callbacks of the aborted upgrade already find theirs expired
  // and cannot write into the state of the new device.
  handover_.abort("The card was given another device");
  upgrade_ = {};
  // The callbacks of the stopped upgrade no longer end its pending action, so it is ended here.
  settleUpgrade();
  device_ = device;
  retryCount_ = 0;
  connectionInfo_.reset();
  optionalBytes_.reset();
  isLoading_ = true;
  rebuild();
  loadDeviceInfo();
}

void DeviceCard::loadDeviceInfo() {
  // A new number makes earlier loads stale, even for the same device. If reload() starts load 2
  // while load 1 is under way, current() is false for load 1 from then on and its answer is not
  // applied.
  const int generation = ++loadGeneration_;
  siteLookup_ = false;
  const QuvoDevice device = device_;
  QPointer<DeviceCard> self(this);
  auto current = [self, generation, device] {
    return self && self->loadGeneration_ == generation && self->device_ == device;
  };
  // A failure leads to another load after kRetryDelayMs until kRetries are used up. Then the card
  // leaves its loading state and shows what it has.
  auto failedLoad = [self, current](const QString& error) {
    consolePrint("Error loading device info: " + error);
    if (!self) return;
    if (self->retryCount_ < kRetries) {
      ++self->retryCount_;
      QTimer::singleShot(kRetryDelayMs, self, [self, current] {
        // A reload or a change of device during the delay has started a load of its own, and this
        // retry is given up.
        if (current()) self->loadDeviceInfo();
      });
      return;
    }
    self->isLoading_ = false;
    self->rebuild();
  };
  // The card shows what the device itself tells at once; the catalogue's part (model name,
  // upgrades) follows when the catalogue answers, or never when it does not.
  cardClassification(device).then([self, device, current, failedLoad](const Future<DeviceClassification>& done) {
    if (done.hasError()) return failedLoad(errorText(done.error()));
    const DeviceClassification classified = done.result();
    const DeviceConnectionInfo& info = classified.info;
    // A protocol device whose information did not answer (it may not be attached yet) is a
    // failed load: it is retried.
    if (!info.deviceInfo && info.connectable && !info.isBootloader) {
      return failedLoad("the device information did not answer");
    }
    auto apply = [self, current, device, classified](std::optional<OptionalBytes> bytes) {
      if (!current()) return;
      self->connectionInfo_ = classified.info;
      self->optionalBytes_ = std::move(bytes);
      self->isLoading_ = false;
      // A product id to look up means that the catalogue is still to be asked. The flag is set
      // before the rebuild, and the card is drawn without waiting for that answer.
      self->siteLookup_ = classified.lookupPid.has_value();
      self->rebuild();
      if (!self->siteLookup_) return;
      cardSiteFirmware(device, classified, current).then([self, current](const Future<DeviceConnectionInfo>& site) {
        if (!current()) return;
        // The flag falls after a failed lookup too; the card then keeps what the device itself
        // told.
        self->siteLookup_ = false;
        if (!site.hasError()) self->showSiteFirmware(site.result());
      });
    };
    // The read can fail at the call or in its answer. Both lead to apply() without the bytes, so
    // the card is still shown, just without a USB speed.
    try {
      device.getOptionalBytes().then([apply](const Future<std::optional<OptionalBytes>>& bytes) {
        apply(bytes.hasError() ? std::nullopt : bytes.result());
      });
    } catch (const std::exception&) {
      apply(std::nullopt);
    }
  });
}

void DeviceCard::reload() {
  isLoading_ = true;
  DeviceList::forgetConnectionInfo(device_);
  // The loading content has no action buttons and is not clickable, so the old state cannot be
  // acted on while the device is read.
  rebuild();
  loadDeviceInfo();
}

void DeviceCard::showSiteFirmware(const DeviceConnectionInfo& info) {
  connectionInfo_ = info;
  const l10n::AppL10n texts = l10n::AppL10n::of(this);
  const CardActions actions = cardActions(texts, connectionInfo_, AppSettings::devMode);
  auto* text = content_ != nullptr ? content_->findChild<QLabel*>("infoText") : nullptr;
  // A different set of buttons needs a full rebuild, and so does content without the text label,
  // such as the loading state.
  if (text == nullptr || !actions.sameButtons(actions_)) return rebuild();
  // The buttons stay as they are (one may be under the pointer): only the text and the upgrade
  // icon change.
  std::optional<int> usbSpeed;
  if (optionalBytes_) {
    if (auto speed = optionalBytes_->usbSpeed()) usbSpeed = *speed;
  }
  text->setText(cardInfoText(texts, connectionInfo_, usbSpeed, AppSettings::devMode, device_.vid(), device_.pid()));
  // Stored before the icon is updated, because showUpgradeIcon() reads its decision and its
  // tooltip from actions_.
  actions_ = actions;
  showUpgradeIcon();
}

void DeviceCard::showUpgradeIcon() {
  // The icon lies over the card itself, not inside the card's inset content.
  auto* upload = findChild<QToolButton*>("upgradeIcon", Qt::FindDirectChildrenOnly);
  if (!actions_.upgradeIcon) {
    // There may be no icon yet; deleting a null pointer does nothing.
    delete upload;
    return;
  }
  if (upload == nullptr) {
    upload = new QToolButton(this);
    upload->setObjectName("upgradeIcon");
    upload->setIcon(appIcon("go-up"));
    upload->setIconSize(QSize(20, 20));
    upload->setAutoRaise(true);
    connect(upload, &QToolButton::clicked, this, &DeviceCard::upgradeFirmware);
    // A child added to a widget that is already visible stays hidden until it is shown itself.
    upload->show();
  }
  placeUpgradeIcon();
  upload->setToolTip(actions_.upgradeTooltip);
  // Focus is moved away before the icon is disabled, since Qt would otherwise pass it on to the
  // next widget in the focus chain, perhaps on another card.
  if (upgrade_.underWay()) keepFocusOff(upload, this);
  upload->setEnabled(!upgrade_.underWay());
  // A rebuild adds its new content above the older children, so an icon that was kept has to be
  // brought back to the top.
  upload->raise();
}

void DeviceCard::placeUpgradeIcon() {
  auto* upload = findChild<QToolButton*>("upgradeIcon", Qt::FindDirectChildrenOnly);
  if (upload == nullptr) return;
  // No layout manages the icon, so its size and place are set by hand. On a card 220 wide, an icon
  // 26 wide starts at x = 220 - 26 - 10 = 184.
  upload->resize(upload->sizeHint());
  upload->move(width() - upload->width() - 10, 5);
}

void DeviceCard::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  placeUpgradeIcon();
}

void DeviceCard::rebuild() {
  if (content_ != nullptr) {
    keepFocusOff(content_, this);  // not on to the next card's button
    // The click that led here may come from a button in this content, so it is deleted later from
    // the event loop. Hiding it at once also takes it out of the layout, leaving the space to the
    // new content.
    content_->hide();
    content_->deleteLater();
  }
  const l10n::AppL10n texts = l10n::AppL10n::of(this);
  content_ = new QWidget(this);
  layout_->addWidget(content_);
  auto* column = new QVBoxLayout(content_);
  const QString productName = device_.getProductName().value_or(texts.unknow());
  // Cleared before the loading branch returns, so a click on a loading card does nothing.
  clickable_ = false;
  // The card's parts, evenly spaced from top to bottom.
  column->addStretch();
  if (isLoading_) {
    auto* name = new QLabel(productName, content_);
    name->setObjectName("productName");
    name->setAlignment(Qt::AlignCenter);
    name->setWordWrap(true);
    column->addWidget(name);
    column->addStretch();
    column->addWidget(new BusyCircle(content_), 0, Qt::AlignHCenter);
    column->addStretch();
    auto* loading = new QLabel(texts.loading(), content_);
    loading->setObjectName("loading");
    loading->setAlignment(Qt::AlignCenter);
    column->addWidget(loading);
    column->addStretch();
    return;
  }
  const CardActions actions = cardActions(texts, connectionInfo_, AppSettings::devMode);
  // Kept so that showSiteFirmware() can tell whether the catalogue's answer changes the buttons.
  actions_ = actions;
  clickable_ = actions.clickable;
  setCursor(clickable_ ? Qt::PointingHandCursor : Qt::ArrowCursor);

  // Header: model icon, name, battery.
  const std::optional<DeviceInfo> info = connectionInfo_ ? connectionInfo_->deviceInfo : std::nullopt;
  auto* header = new QHBoxLayout;
  const int modelCode = info ? info->modelCode().value_or(0) : 0;
  // A drawn keyboard or remote control of size 20, in the theme's text colour.
  auto* icon = new QLabel(content_);
  icon->setObjectName(isKeyboardModel(modelCode) ? "keyboardIcon" : "remoteIcon");
  icon->setFixedSize(20, 20);
  followPalette(icon, [icon, name = QString(isKeyboardModel(modelCode) ? "input-keyboard" : "remote-control")] {
    icon->setPixmap(paintedIcon(name).pixmap(icon->size(), icon->devicePixelRatioF()));
  });
  header->addWidget(icon);
  header->addSpacing(10);
  auto* name = new QLabel(productName, content_);
  name->setObjectName("productName");
  // At most 160 wide: what the icon beside it leaves of the card's width.
  name->setMaximumWidth(160);
  name->setMinimumWidth(0);
  name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  name->setWordWrap(true);
  header->addWidget(name, 1);
  column->addLayout(header);
  // A missing value or 0 gets no display and starts no poll. The card is the context, not its
  // content, so the poll survives a rebuild.
  if (info && info->battLv().value_or(0) != 0) column->addWidget(BatteryLevel::batteryWidget(this, device_));
  column->addStretch();

  std::optional<int> usbSpeed;
  if (optionalBytes_) {
    if (auto speed = optionalBytes_->usbSpeed()) usbSpeed = *speed;
  }
  auto* text = new QLabel(cardInfoText(texts, connectionInfo_, usbSpeed, AppSettings::devMode, device_.vid(), device_.pid()),
                          content_);
  text->setObjectName("infoText");
  column->addWidget(text);
  column->addStretch();
  auto* status = new QLabel(content_);
  status->setObjectName("upgradeStatus");
  status->setWordWrap(true);
  status->setAlignment(Qt::AlignCenter);
  column->addWidget(status);

  if (DeviceList::isUnsaved(device_)) {
    // A warning icon of 20, 10 of space and the text, both in the theme's warning colour.
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* sign = new QLabel(content_);
    sign->setObjectName("unsavedIcon");
    sign->setFixedSize(20, 20);
    followPalette(sign, [sign] {
      QPixmap pixmap = paintedIcon("dialog-warning").pixmap(sign->size(), sign->devicePixelRatioF());
      QPainter tint(&pixmap);
      // SourceIn keeps the transparency of the icon and replaces its colour, so the fill tints
      // only the drawn shape.
      tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
      tint.fillRect(pixmap.rect(), warningColor(QApplication::palette()));
      // The painter has to let go of the pixmap before the label takes its copy.
      tint.end();
      sign->setPixmap(pixmap);
    });
    row->addWidget(sign, 0, Qt::AlignTop);
    auto* mark = new QLabel(texts.has_unsaved_changes(), content_);
    mark->setObjectName("unsavedMark");
    mark->setWordWrap(true);  // longer than the card in some languages
    followWarningText(mark);
    row->addWidget(mark, 1);
    column->addLayout(row);
    column->addSpacing(8);
  }
  if (actions.main != CardActions::Main::none) {
    auto* main = new QPushButton(actions.main == CardActions::Main::unlock ? texts.device_unlock_button() : texts.connect(),
                                 content_);
    main->setObjectName("mainButton");
    // One button serves both cases. runMainAction() decides again from the lock state, so that
    // test and the text chosen here have to agree.
    connect(main, &QPushButton::clicked, this, &DeviceCard::runMainAction);
    column->addWidget(main);
  }
  if (actions.upgradeButton) {
    auto* upgrade = new QPushButton(texts.upgrade_firmware(), content_);
    upgrade->setObjectName("upgradeButton");
    connect(upgrade, &QPushButton::clicked, this, &DeviceCard::upgradeFirmware);
    column->addWidget(upgrade);
  }
  if (actions.oldSiteButton) {
    auto* old = new QPushButton(texts.open_old_site(), content_);
    old->setObjectName("oldSiteButton");
    old->setToolTip(actions.oldSiteTooltip);
    connect(old, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(kOldDriverUrl)); });
    column->addWidget(old);
  }
  column->addStretch();
  showUpgradeIcon();
  // A rebuild can happen in the middle of an upgrade, for example when the unsaved devices change.
  // The new buttons start enabled, so the state of the upgrade is applied to them here.
  showUpgradeState();
}

void DeviceCard::showUpgradeState() {
  if (content_ == nullptr) return;
  const bool underWay = upgrade_.underWay();
  if (auto* status = content_->findChild<QLabel*>("upgradeStatus")) {
    const QString text = cardUpgradeStatus(upgrade_);
    status->setText(text);
    // An empty status is hidden so that it takes no space in the column.
    status->setVisible(!text.isEmpty());
  }
  // One thing at a time: the device is not opened while it is being sent into its bootloader.
  // A disabled button's focus stays on the card.
  for (const char* name : {"mainButton", "upgradeButton"}) {
    // The buttons are found by the object names rebuild() gives them; one the card does not offer
    // is skipped.
    if (auto* button = content_->findChild<QPushButton*>(name)) {
      if (underWay) keepFocusOff(button, this);
      button->setEnabled(!underWay);
    }
  }
  if (auto* icon = findChild<QToolButton*>("upgradeIcon", Qt::FindDirectChildrenOnly)) {
    if (underWay) keepFocusOff(icon, this);
    icon->setEnabled(!underWay);
  }
}

void DeviceCard::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  // A click on the free area of the card acts like the main button. An enabled button keeps its
  // own mouse events, so one click does not run the action twice.
  if (clickable_) runMainAction();
}

void DeviceCard::runMainAction() {
  // Disabling the buttons is not enough, because a click on the card itself also gets here.
  if (upgrade_.underWay()) return;
  if (isLocked(connectionInfo_)) {
    unlockDevice();
  } else {
    connectDevice();
  }
}

// Counts an action as pending and returns the function that ends it. Copies of that function share
// `ended`, so only the first call counts. actionSettled is emitted when the count reaches 0: with
// two actions pending, the first end leaves 1 and is silent, the second emits.
std::function<void()> DeviceCard::beginAction() {
  ++pendingActions_;
  QPointer<DeviceCard> self(this);
  auto ended = std::make_shared<bool>(false);
  return [self, ended] {
    if (*ended || !self) return;
    *ended = true;
    if (--self->pendingActions_ == 0) emit self->actionSettled();
  };
}

void DeviceCard::connectDevice() {
  QPointer<DeviceCard> self(this);
  const std::function<void()> settled = beginAction();
  try {
    device_.getOptionalBytes().then([self, settled](const Future<std::optional<OptionalBytes>>& read) {
      if (!self) return;
      try {
        const std::optional<OptionalBytes> bytes = read.hasError() ? std::nullopt : read.result();
        // The question needs a selectable speed, a current speed of exactly 0 and the setting
        // switched on. A speed the device does not report is no 0 here, as an empty optional does
        // not equal a value.
        if (bytes && bytes->usbSpeedSelectRange().value_or(0) > 0 && bytes->usbSpeed() == std::uint8_t(0) &&
            AppSettings::useSpeedNotification) {
          switch (speedDialog(self)) {
            case SpeedUpgradeAction::dontShowAgain:
              // A store that cannot be written keeps the choice for this run; the device still opens.
              try {
                AppSettings::setUseSpeedNotification(false);
              } catch (const std::exception& e) {
                consolePrint(QString("Failed to store a setting: ") + e.what());
                SnackBar::show("The setting could not be saved: " + QString::fromUtf8(e.what()), 6000);
              }
              break;
            case SpeedUpgradeAction::upgrade: {
              // The device leaves and comes back at its new speed: no host is opened.
              const QuvoDevice device = self->device_;
              bytes->usbSpeed(1);
              // Each step starts in the answer to the one before: write the bytes, save, restart.
              // The lambdas hold the device itself, so the chain does not depend on the card.
              device.setOptionalBytes(bytes->deepClone()).then([device](const auto&) {
                device.saveAll().then([device](const auto&) { device.reboot(); });
              });
              // This way out passes by the settled() at the end of the callback, so it ends the
              // action itself.
              return settled();
            }
            case SpeedUpgradeAction::cancel: break;
          }
        }
        // The dialog runs an event loop in which the card may have been destroyed, hence the
        // second check.
        if (self) self->openHost();
      } catch (const std::exception& e) {
        consolePrint(QString("Error connecting device: ") + e.what());
      }
      settled();
    });
  } catch (const std::exception& e) {
    consolePrint(QString("Error connecting device: ") + e.what());
    // The read could not be started, so no answer would end the action. Calling it twice would do
    // no harm.
    settled();
  }
}

void DeviceCard::openHost() {
  DeviceConfiguration::currentModelCode = connectionInfo_ ? connectionInfo_->modelCode : 0;
  DeviceList::addDeviceConnectionListener(device_, onConnectionChanged_);
  hostOpen_ = true;
  Navigator* navigator = Navigator::of(this);
  if (navigator == nullptr) return;
  QPointer<DeviceCard> self(this);
  const QuvoDevice device = device_;
  const DeviceList::Listener listener = onConnectionChanged_;
  auto* host = new DeviceConfiguration(device, navigator);
  // The page may be gone by the time the callback runs. The pointer is then null, and the card is
  // rebuilt without a new read.
  const QPointer<DeviceConfiguration> opened(host);
  // The callback holds copies of the device and the listener, so the listener is removed even if
  // the card goes before the page closes.
  navigator->push(host, [self, device, listener, opened] {
    DeviceList::removeDeviceConnectionListener(device, listener);
    if (!self) return;
    self->hostOpen_ = false;
    // A device that was locked meanwhile tells something else now: it is read again.
    if (opened && opened->readAgain()) return self->reload();
    self->rebuild();
  });
}

void DeviceCard::unlockDevice() {
  const std::optional<QString> password = unlockDialog(this);
  if (!password) return;
  QPointer<DeviceCard> self(this);
  auto failed = [self](const QString& error) {
    if (self) SnackBar::show("Unlock failed: " + error, 4000);
  };
  // An exception from making the record or starting the call is reported like an error in the
  // answer.
  try {
    const StringContent record = StringContent::create(RwBytes::create(passwordRecordBytes(*password)));
    device_.unlockDevice(record).then([self, failed](const Future<std::optional<bool>>& done) {
      if (done.hasError()) return failed(errorText(done.error()));
      if (!self) return;
      // Whether the device is now unlocked shows in the reload.
      self->reload();
    });
  } catch (const std::exception& e) {
    failed(QString::fromUtf8(e.what()));
  }
}

void DeviceCard::upgradeFirmware() {
  if (upgrade_.underWay()) return;
  QPointer<DeviceCard> self(this);
  // setDevice() replaces the token while the card lives on, so the pointer alone would not show
  // that this upgrade belongs to a former device.
  const std::weak_ptr<int> alive = life_;
  const QuvoDevice device = device_;
  // The channel follows the running version, which the card already has from the device: the
  // upgrade does not wait for the card's catalogue lookup. Without it the device is classified again.
  const Future<DeviceConnectionInfo> known = connectionInfo_ ? Future<DeviceConnectionInfo>::ready(*connectionInfo_)
                                                              : DeviceList::getCanConnectAndUpgrade(device);
  // Kept in a member because an upgrade can end in several callbacks and in setDevice();
  // settleUpgrade() serves them all.
  upgradeSettled_ = beginAction();
  upgrade_ = CardUpgrade{CardUpgrade::Phase::lookingUp, std::nullopt, std::nullopt};
  showUpgradeState();
  known.then([self, alive, device](const Future<DeviceConnectionInfo>& answer) {
    if (!self || alive.expired()) return;
    std::optional<DeviceConnectionInfo> info;
    if (!answer.hasError()) info = answer.result();
    // Odd versions belong to the nightly channel: 205 % 2 is 1 and gives nightly, 204 does not. A
    // missing version counts as 0, so not nightly.
    const bool nightly = (info ? info->curVer.value_or(0) : 0) % 2 == 1;
    // A connectable device without a newer version is forced, and so is one whose lookup failed. A
    // device in its bootloader, or a connectable one with a newer version, takes the ordinary ways
    // below even in developer mode.
    if (AppSettings::devMode && !(info && (info->isBootloader || (info->connectable && info->newerVer)))) {
      // Developer mode forces the upgrade of a device the catalogue does not offer: the upgrade
      // page writes a local image, or restarts the device into its firmware. Without a catalogue
      // nothing could be written there, and the device stays in its firmware.
      return self->handOver(device, info ? info->modelCode : 0, nightly, true);
    }
    if (info && info->isBootloader) {
      // Already in its bootloader: the upgrade page downloads the image and writes it, to this
      // device alone.
      firmware::pendingFirmware().reset();
      // Both pending values are shared beyond this card. They are set before the page is made, so
      // that no image left from an earlier upgrade is taken for this device.
      firmware::pendingTarget() = firmware::UpgradeTarget::of(device.uuid());
      // The card's part is over once the page opens, so its buttons are enabled again.
      self->upgrade_ = {};
      self->showUpgradeState();
      pushUpgradePage(Navigator::of(self), nightly, [self] {
        if (self) self->rebuild();
      });
      return self->settleUpgrade();
    }
    self->handOver(device, info ? info->modelCode : 0, nightly);
  });
}

// Starts the handover and turns its reports into upgrade_ and the status line. Each hook asks
// current() first, since a report can come after the card has gone or changed its device.
void DeviceCard::handOver(const QuvoDevice& device, int modelCode, bool nightly, bool withoutImage) {
  QPointer<DeviceCard> self(this);
  const std::weak_ptr<int> alive = life_;
  auto current = [self, alive] { return self && !alive.expired(); };
  // Taken now, because the card may be gone when the handover ends and the upgrade page still has
  // to open.
  const QPointer<Navigator> navigator(Navigator::of(this));
  firmware::FirmwareHandover::Hooks hooks;
  hooks.texts = l10n::AppL10n::of(this);
  hooks.withoutImage = withoutImage;
  hooks.downloading = [self, current](const firmware::Data& entry) {
    if (!current()) return;
    self->upgrade_ = CardUpgrade{CardUpgrade::Phase::downloading, entry.version, std::nullopt};
    self->showUpgradeState();
  };
  hooks.progress = [self, current](qint64 received, qint64 total) {
    // A total of 0 or less gives no fraction, and the one shown before stays. Otherwise 512 of
    // 2048 bytes gives 0.25.
    if (!current() || total <= 0) return;
    self->upgrade_.fraction = double(received) / double(total);
    self->showUpgradeState();
  };
  hooks.downloaded = [self, current] {
    if (!current()) return;
    self->upgrade_.phase = CardUpgrade::Phase::entering;
    // The fraction belongs to the download and must not be carried into the next phase.
    self->upgrade_.fraction.reset();
    self->showUpgradeState();
  };
  const Future<Unit> handed = handover_.start(device, modelCode, nightly, std::move(hooks));
  handed.then([self, current, navigator, nightly](const Future<Unit>& done) {
    if (done.hasError()) {
      const QString failure = errorText(done.error());
      consolePrint(failure);
      // The failure is logged before this check, so one that comes after the card has gone or
      // changed its device is still recorded, though not shown.
      if (!current()) return;
      self->upgrade_ = {};
      self->showUpgradeState();
      SnackBar::show(failure, 6000);
      return self->settleUpgrade();
    }
    // The device is on its way into its bootloader (its card may have gone with the application
    // device): the upgrade page writes the image handed over to it.
    pushUpgradePage(navigator, nightly, [self] {
      if (self) self->rebuild();
    });
    // Only the card's own state needs a current card; the page above opens without one.
    if (!current()) return;
    self->upgrade_ = {};
    self->showUpgradeState();
    self->settleUpgrade();
  });
}

void DeviceCard::settleUpgrade() {
  // The member is emptied before the call. A slot of actionSettled may then start a new upgrade
  // without losing its function, and a second call here does nothing.
  if (upgradeSettled_) std::exchange(upgradeSettled_, {})();
}

// ---- Dialogs -------------------------------------------------------------------------------------

std::optional<QString> showDeviceUnlockDialog(QWidget* context) {
  const l10n::AppL10n texts = l10n::AppL10n::of(context);
  DialogBase dialog(context);
  dialog.setObjectName("unlockDialog");
  auto* column = new QVBoxLayout(&dialog);
  auto* title = new QLabel(texts.unlock_device_title(), &dialog);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  column->addWidget(title);
  column->addWidget(new QLabel(texts.device_lock_password(), &dialog));
  auto* field = new QLineEdit(&dialog);
  field->setObjectName("password");
  field->setEchoMode(QLineEdit::Password);
  column->addWidget(field);
  auto* help = new QLabel(texts.device_lock_password_helper(), &dialog);
  help->setObjectName("helper");
  column->addWidget(help);
  // The helper line turns into the error, in the theme's error colour, while the text is refused.
  auto paintHelp = [help] {
    // The state is read from a property of the label, because a change of palette calls this again
    // without the text at hand.
    const bool invalid = help->property("invalid").toBool();
    help->setStyleSheet(invalid ? QStringLiteral("color: %1;").arg(errorColor(QApplication::palette()).name())
                                : QString());
  };
  followPalette(help, paintHelp);
  column->addSpacing(16);
  auto* warning = new QLabel(texts.device_unlock_warning(), &dialog);
  warning->setObjectName("note");
  followSecondaryNote(warning);
  column->addWidget(warning);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = new QPushButton(texts.cancel(), &dialog);
  cancel->setObjectName("cancel");
  auto* unlock = new QPushButton(texts.device_unlock_button(), &dialog);
  unlock->setObjectName("unlock");
  unlock->setEnabled(false);
  // Enter belongs to the field: it never presses a button of its own accord.
  for (QPushButton* b : {cancel, unlock}) {
    b->setAutoDefault(false);
    b->setDefault(false);
    buttons->addWidget(b);
  }
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  // Capturing the locals by reference is enough, as exec() below returns before they go out of
  // scope.
  QObject::connect(unlock, &QPushButton::clicked, &dialog, [&] {
    if (isValidPassword(field->text())) dialog.accept();
  });
  QObject::connect(field, &QLineEdit::returnPressed, &dialog, [&] {
    // Enter arrives here whatever the state of the unlock button, so the text is checked again; a
    // refused one leaves the dialog open.
    if (isValidPassword(field->text())) dialog.accept();
  });
  QObject::connect(field, &QLineEdit::textChanged, &dialog, [&, texts, paintHelp](const QString& now) {
    const bool valid = isValidPassword(now);
    unlock->setEnabled(valid);
    // An empty field is not marked as wrong: clearing the text brings the plain helper line back.
    const bool invalid = !now.isEmpty() && !valid;
    help->setText(invalid ? texts.device_lock_password_invalid() : texts.device_lock_password_helper());
    // Set before paintHelp(), which takes the colour from this property.
    help->setProperty("invalid", invalid);
    paintHelp();
  });
  column->addLayout(buttons);
  field->setFocus();
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return field->text();
}

DeviceCard::SpeedUpgradeAction showSpeedUpgradeDialog(QWidget* context) {
  const l10n::AppL10n texts = l10n::AppL10n::of(context);
  DialogBase dialog(context);
  dialog.setObjectName("speedDialog");
  dialog.setWindowTitle(texts.switch_to_high_speed());
  auto* column = new QVBoxLayout(&dialog);
  auto* title = new QLabel(texts.switch_to_high_speed(), &dialog);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  column->addWidget(title);
  auto* tip = new QLabel(texts.switch_to_high_speed_tip(), &dialog);
  tip->setWordWrap(true);
  column->addWidget(tip);
  // The three answers in the order they are read, none taking Enter of its own accord.
  auto* row = new QHBoxLayout;
  row->addStretch();
  // Closing the window without a choice leaves this at cancel, and connectDevice() then opens the
  // device at its present speed.
  auto answer = DeviceCard::SpeedUpgradeAction::cancel;
  const std::pair<QString, DeviceCard::SpeedUpgradeAction> buttons[] = {
      {texts.usb_speed_tip_do_not_ask_again(), DeviceCard::SpeedUpgradeAction::dontShowAgain},
      {texts.usb_speed_tip_not_now(), DeviceCard::SpeedUpgradeAction::cancel},
      {texts.usb_speed_tip_switch(), DeviceCard::SpeedUpgradeAction::upgrade},
  };
  for (const auto& [text, action] : buttons) {
    auto* button = new QPushButton(text, &dialog);
    button->setAutoDefault(false);
    // The value of this pass of the loop is copied into the lambda, while `answer` is shared by
    // the three buttons.
    QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, &answer, action = action] {
      answer = action;
      // Each button accepts the dialog, so the choice is told by `answer` and not by the result of
      // exec().
      dialog.accept();
    });
    row->addWidget(button);
  }
  column->addLayout(row);
  dialog.exec();
  return answer;
}

}  // namespace quvo::app
