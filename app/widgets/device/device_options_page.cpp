/*
 * Builds the option page from the model's record and binds its controls to the model, which does
 * the reading, writing and upgrading. The page is built anew when the records arrive or the screen
 * area is filled, while news about firmware only changes the two upgrade buttons and the status
 * line in place. A page that replaces another for the same device takes over its model and scroll
 * position instead of loading again. Questions to the user, messages and the screen rectangle go
 * through replaceable functions.
 */
#include "widgets/device/device_options_page.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

#include "assets/app_icons.h"
#include "app_settings.h"
#include "bridge/modules.h"
#include "l10n/app_l10n.h"
#include "utilitys/firmware/firmware_upgrade_service.h"
#include "widgets/common/controls.h"
#include "widgets/common/number_options.h"
#include "widgets/common/popups.h"
#include "widgets/common/scroll_hold.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/device/device_dialogs.h"
#include "widgets/device/device_lock_dialog.h"
#include "widgets/device/device_page_parts.h"
#include "widgets/welcome/app_bar.h"

namespace quvo::app {

namespace {

// The multisampling slider takes the wheel only once the user went to it: turned over the page,
// the wheel scrolls the page and changes no setting of the device.
class FocusedWheelSlider : public QSlider {
 public:
  explicit FocusedWheelSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

 protected:
  // An ignored wheel event goes on to the parent widget, which is how it gets to the scrolling
  // page.
  void wheelEvent(QWheelEvent* event) override {
    if (hasFocus()) {
      QSlider::wheelEvent(event);
    } else {
      event->ignore();
    }
  }
};

}  // namespace

std::function<DeviceLockResult(QWidget* context)> DeviceOptions::lockDialog = showDeviceLockDialog;
std::function<void(const QString& text)> DeviceOptions::showMessage = [](const QString& text) {
  SnackBar::show(text, 3000);
};
// The constructor wraps this in a lambda of its own, so a replacement made after the page was
// created is still the one that gets called.
std::function<Future<std::vector<std::int32_t>>()> DeviceOptions::screensRect = [] {
  return utility::getScreensRect();
};

DeviceOptions::DeviceOptions(QuvoDevice device, QWidget* parent) : QWidget(parent) {
  setObjectName("DeviceOptions");
  const std::optional<DeviceOptionsWork> work = takeWorkAside<DeviceOptionsWork>(this);
  // Work set aside for another device must not be taken over: its record and its writes belong to
  // that device.
  const bool resumed = work && work->model && work->model->device() == device;
  model_ = resumed ? work->model
                   : std::make_shared<DeviceOptionsModel>(
                         device, DeviceOptionsModel::Hooks{[] { DeviceConfiguration::configChanged(); },
                                                           [] { return screensRect(); }});
  scroll_ = pageScroll(this);
  // The rows come from the device's records; only the two upgrade buttons wait for the catalogue,
  // and they change in place so that a field being edited stays.
  const QPointer<DeviceOptions> self(this);
  // Replaces the observers of the page before, so the model tells only the newest one. The model
  // is shared and can outlive this page, which is why each observer tests `self`. The four are
  // matched by position: loaded, firmware known, upgrade changed, screen filled.
  model_->observe({[self] {
                     if (self) self->rebuild();
                   },
                   [self] {
                     if (self) self->showUpgradeButtons();
                   },
                   [self] {
                     if (self) self->showUpgradeButtons();
                   },
                   [self] {
                     if (self) self->rebuild();
                   }});
  // Has to come before rebuild, which uses the position up.
  if (resumed) keepScrolled_ = work->scrolled;
  rebuild();
  // A model taken over has finished its reading or is still at it; in that case its `loaded`
  // observer, now this page's, builds the rows.
  if (!resumed) model_->load();
}

DeviceOptions::~DeviceOptions() = default;

// Only the model and the scroll position are handed on; the controls are made again from the
// record, so a change must be in the model to survive.
std::any DeviceOptions::workInProgress() {
  return DeviceOptionsWork{model_, scroll_->verticalScrollBar()->value()};
}

// Shows one of three things: a progress indicator until the records are read, a notice when
// reading gave no record, or the rows.
void DeviceOptions::rebuild() {
  // The page made anew shows the place the user had scrolled to.
  const int scrolled = std::max(std::exchange(keepScrolled_, 0), scroll_->verticalScrollBar()->value());
  // Has no parent yet; both ways out of this method pass it to showContent.
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  const auto& record = model_->record();
  if (!model_->loaded() || !record) {
    // Read and given nothing: the page says so instead of waiting for ever.
    progress_ = model_->loaded() ? readFailedNotice(l10n::AppL10n::of(this).read_device_failed(), page)
                                 : progressIndicator(page);
    column->addStretch();
    column->addWidget(progress_, 0, Qt::AlignCenter);
    column->addStretch();
    content_ = nullptr;
    showContent(scroll_, page);
    return;
  }
  const l10n::AppL10n texts = l10n::AppL10n::of(this);
  progress_ = nullptr;
  content_ = page;
  page->setObjectName("content");
  column->addWidget(buildHeader(page));
  const auto& fields = deviceOptionFields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The screen area is placed by index, after the language row's turn, so it also appears when
    // the language row itself is hidden.
    if (i == 1 && screenAreaShown(*record)) column->addWidget(buildScreenArea(page));
    if (isShown(fields[i], *record)) column->addWidget(buildRow(page, fields[i]));
  }

  auto button = [&](const QString& text, const char* name, std::function<void()> action) {
    auto* b = new QPushButton(text, page);
    b->setObjectName(name);
    connect(b, &QPushButton::clicked, this, std::move(action));
    column->addWidget(b, 0, Qt::AlignLeft);
  };
  // The texts are captured by value, because the local object is gone by the time the button is
  // pressed.
  button(texts.reset_to_factory_title(), "factoryReset", [this, texts] {
    if (askConfirmation(this, {texts.reset_to_factory_title(), texts.reset_to_factory_warn_content(), texts.cancel(),
                               texts.reset(), true})) {
      model_->device().recovery();
    }
  });
  const auto& apis = DeviceConfiguration::currentApiList;
  // The button needs developer mode and the value 0x1C in the API list of the current device;
  // without a list there is no button.
  if (AppSettings::devMode && apis && std::count(apis->begin(), apis->end(), 0x1C)) {
    button("Clear calibration", "clearCalibration", [this, texts] {
      if (askConfirmation(this, {"Clear all analog key calibration",
                                 "Are you sure you want to clear all analog key calibration?", texts.cancel(),
                                 texts.reset(), true})) {
        // The dialog stays up, without buttons, until every record has been sent.
        auto* busy = new DialogBase(this);
        busy->setObjectName("clearCalibrationProgress");
        // Closing deletes the dialog, so close() has to be the last use of `busy` in the callback
        // below.
        busy->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(busy);
        layout->addWidget(boldTitle("Clear all analog key calibration", busy));
        layout->addWidget(progressIndicator(busy));
        busy->setHeld(true);
        // open() returns at once, unlike exec(), so the clearing starts while the dialog is up.
        busy->open();
        model_->clearCalibration().then(busy, [busy](const Future<Unit>&) {
          // The hold is taken off before closing, the reverse of the order in which the dialog was
          // held and opened.
          busy->setHeld(false);
          busy->close();
        });
      }
    });
  }
  // Reboots without asking first, unlike the two resets above.
  button(texts.reboot_device(), "reboot", [this] { model_->device().reboot(); });
  button(texts.device_lock_title(), "deviceLock", [this] { openDeviceLock(); });
  column->addStretch();
  showContent(scroll_, page);
  // Only a page that had been scrolled is held; the position is captured by value because it is
  // used after this method has returned.
  if (scrolled > 0) holdScroll(scroll_->verticalScrollBar(), [scrolled] { return scrolled; });
}

QWidget* DeviceOptions::buildHeader(QWidget* parent) {
  const l10n::AppL10n texts = l10n::AppL10n::of(this);
  auto* band = new QWidget(parent);
  band->setObjectName("firmwareHeader");
  auto* line = new QHBoxLayout(band);
  auto* left = new QVBoxLayout;
  auto* version = new QLabel(texts.this_firmware_ver() + " " + firmware::toStrVersion(model_->firmwareVersion()), band);
  version->setObjectName("firmwareVersion");
  QFont big = version->font();
  big.setPointSize(24);
  version->setFont(big);
  // The version wraps before the band grows wider than the page: long texts of other languages
  // and the upgrade buttons then still fit a small window.
  version->setWordWrap(true);
  left->addWidget(version);
  upgradeStatus_ = new QLabel(band);
  upgradeStatus_->setObjectName("upgradeStatus");
  upgradeStatus_->setWordWrap(true);
  left->addWidget(upgradeStatus_);
  // The text column takes all spare width, so the buttons added after it stay at the right edge at
  // their own size.
  line->addLayout(left, 1);
  auto upgrade = [&](int channel, const char* name) {
    auto* b = new QPushButton(band);
    b->setObjectName(name);
    // Hidden until showUpgradeButtons finds a version to offer.
    b->setVisible(false);
    connect(b, &QPushButton::clicked, this, [this, channel] { upgradeFirmware(channel); });
    line->addWidget(b);
    return b;
  };
  stableButton_ = upgrade(1, "upgradeStable");
  nightlyButton_ = upgrade(2, "upgradeNightly");
  // Comes after both buttons and the status label are stored, since it works on those members. An
  // upgrade already under way in a model taken over shows at once.
  showUpgradeButtons();
  return band;
}

// Runs on each catalogue answer and each step of an upgrade, and changes widgets in place.
// Catalogue answers also come when the device's record could not be read; no header has been built
// then, hence the tests for missing widgets.
void DeviceOptions::showUpgradeButtons() {
  const l10n::AppL10n texts = l10n::AppL10n::of(this);
  using Phase = DeviceOptionsModel::Upgrade::Phase;
  const DeviceOptionsModel::Upgrade& upgrade = model_->upgrade();
  const bool underWay = upgrade.phase == Phase::downloading || upgrade.phase == Phase::entering;
  auto show = [&](QPushButton* b, const QString& text, int channel) {
    if (b == nullptr) return;
    // Only a version that the catalogue lists for this device and that is newer than the one it
    // runs: an unreachable catalogue, or one without the device, offers nothing.
    const std::optional<int> offered = model_->offeredVersion(channel);
    // Qt passes the focus to another widget when the focused one is hidden or disabled, so it is
    // dealt with before either happens.
    if (!offered || underWay) keepFocusOff(b, this);
    b->setVisible(offered.has_value());
    if (!offered) return;
    b->setText(text + " " + firmware::toStrVersion(*offered));
    // During an upgrade the offered buttons stay visible but disabled, so the header keeps its
    // layout and no second upgrade can be started from it.
    b->setEnabled(!underWay);
    b->setProperty("newBadge", true);
    b->setIcon(paintedIcon("new-releases"));
  };
  show(stableButton_, texts.upgrade_firmware_stable(), 1);
  show(nightlyButton_, texts.upgrade_firmware_nightly(), 2);
  if (upgradeStatus_ == nullptr) return;
  QString status;
  switch (upgrade.phase) {
    case Phase::idle: break;
    case Phase::downloading:
      // The fraction is passed on as an optional: it is unset while the length of the download is
      // unknown.
      status = firmware::downloadingText(model_->offeredVersion(upgrade.channel).value_or(0), upgrade.fraction);
      break;
    case Phase::entering: status = firmware::kEnteringText; break;
    case Phase::failed: status = upgrade.failure; break;
  }
  upgradeStatus_->setText(status);
  // The idle phase has no text, and the label is then hidden so that it takes no room.
  upgradeStatus_->setVisible(!status.isEmpty());
}

// The answer is not needed: a refused start changes nothing, and an accepted one comes back
// through the upgrade observer.
void DeviceOptions::upgradeFirmware(int channel) { model_->startUpgrade(channel, this); }

// The callbacks keep `field` by reference, so it has to be an element of the static table and not
// a temporary. They go through the model instead of holding the record, which here only supplies
// the starting value and the limit.
QWidget* DeviceOptions::buildRow(QWidget* parent, const DeviceOptionField& field) {
  const l10n::AppL10n texts = l10n::AppL10n::of(this);
  const OptionalBytes& record = *model_->record();
  const int value = field.value(record, std::nullopt).value_or(0);
  const int limit = field.limit(record).value_or(0);
  const QString title = field.title(texts);
  QWidget* control = nullptr;
  switch (field.kind) {
    case DeviceOptionField::Kind::choice: {
      control = new DropDownSingleSelection<int>(
          title, value,
          [this, &field, texts](const int& chosen) {
            const bool changed = model_->change(field, chosen);
            // Only the USB speed asks for a reboot, and only when the value is a new one; choosing
            // the present speed again asks nothing.
            if (changed && std::string_view(field.name) == "usbSpeed") {
              // The save must find the new speed on the device: asked once its write was answered.
              model_->written().then(this, [this, texts](const Future<Unit>&) {
                askRebootAfterSave(this, model_->device(), texts.reboot_device());
              });
            }
          },
          choiceItems(*field.labels, limit));
      break;
    }
    case DeviceOptionField::Kind::bits:
      control = new DropdownMultiSelection(title, bitItems(*field.labels, limit),
                                           chosenMasks(value, limit),
                                           [this, &field](const std::vector<int>& masks) {
                                             // The chosen masks are joined into one number, so 2
                                             // and 8 are written as 10, and no choice at all is
                                             // written as 0.
                                             int bits = 0;
                                             for (int m : masks) bits |= m;
                                             model_->change(field, bits);
                                           });
      break;
    case DeviceOptionField::Kind::number:
      // The range runs from the row's own minimum, which is 1 for the release delay and 0 for the
      // screen timeout, up to the device's limit.
      control = new NumberOptions(value, title, [this, &field](std::int64_t v) { model_->change(field, int(v)); },
                                  {field.minimum, limit});
      break;
    case DeviceOptionField::Kind::slider: {
      auto* box = new QWidget;
      auto* stack = new QVBoxLayout(box);
      stack->setContentsMargins(0, 0, 0, 0);
      auto* slider = new FocusedWheelSlider(box);
      slider->setObjectName("slider");
      // The range has to be set before the value: QSlider clamps to its range, by default 0 to 99,
      // so a value of 120 with a limit of 200 would otherwise end up as 99.
      slider->setRange(0, limit);
      slider->setSingleStep(1);
      slider->setPageStep(1);
      slider->setValue(value);
      stack->addWidget(slider);
      auto* scale = new QHBoxLayout;
      scale->addWidget(new QLabel(texts.speed(), box));
      scale->addStretch();
      auto* current = new QLabel(QString::number(value), box);
      current->setObjectName("sliderValue");
      scale->addWidget(current);
      scale->addStretch();
      scale->addWidget(new QLabel(texts.accuracy(), box));
      stack->addLayout(scale);
      // Connected after setValue above, so building the row sends nothing. While the handle is
      // dragged the value only goes into the record and the label.
      connect(slider, &QSlider::valueChanged, this, [this, &field, current, slider](int v) {
        model_->write(field, v);
        current->setText(QString::number(v));
        if (!slider->isSliderDown()) model_->send();  // a step by key, wheel or click: sent at once
      });
      // A drag from 2 to 6 may write several values into the record, but they reach the device as
      // one send when the handle is let go.
      connect(slider, &QSlider::sliderReleased, this, [this] { model_->send(); });
      control = box;
      box->setFixedHeight(50);
      break;
    }
  }
  // The control was made without a parent in each case above; this call puts it into the row.
  return optionRow(parent, title, control, field.name);
}

// Title line with the info and fill buttons, then a number field for each edge the record
// supplies.
QWidget* DeviceOptions::buildScreenArea(QWidget* parent) {
  const l10n::AppL10n texts = l10n::AppL10n::of(this);
  auto* area = new QWidget(parent);
  area->setObjectName("screenArea");
  auto* column = new QVBoxLayout(area);
  // The area's rows are option rows like the page's others, their controls in the same place:
  // only the title row takes the inset that every row has of its own.
  const QMargins inset = column->contentsMargins();
  // The old margins were read just before this sets left and right to 0; the title line below
  // takes them over.
  column->setContentsMargins(0, inset.top(), 0, inset.bottom());
  auto* head = new QHBoxLayout;
  head->setContentsMargins(inset.left(), 0, inset.right(), 0);
  auto* title = new QLabel(texts.pc_screen_rect(), area);
  QFont big = title->font();
  big.setPointSize(16);
  title->setFont(big);
  head->addWidget(title);
  auto* info = new QToolButton(area);
  info->setObjectName("screenAreaInfo");
  info->setText("i");
  // A thin glyph alone is smoothed to half strength: bold, it shows in its full colour.
  QFont boldInfo = info->font();
  boldInfo.setBold(true);
  info->setFont(boldInfo);
  info->setToolTip(texts.pc_screen_rect_tip());
  connect(info, &QToolButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(kScreenAreaPictureUrl)); });
  head->addWidget(info);
  head->addStretch();
  auto* fill = new QPushButton(texts.auto_fill(), area);
  fill->setObjectName("autoFill");
  // The new numbers show when the model reports the area as filled and the page is rebuilt; on a
  // failure the fields stay as they are.
  connect(fill, &QPushButton::clicked, this, [this] { model_->autoFill(); });
  head->addWidget(fill);
  column->addLayout(head);
  const std::pair<QString, const char*> rows[] = {{texts.pc_screen_left(), "screenLeft"},
                                                  {texts.pc_screen_top(), "screenTop"},
                                                  {texts.pc_screen_right(), "screenRight"},
                                                  {texts.pc_screen_bottom(), "screenBottom"}};
  // The index is the model's row number, so the order of `rows` must stay left, top, right,
  // bottom.
  for (int i = 0; i < 4; ++i) {
    const std::optional<int> value = model_->screenValue(i);
    // A field the record lacks gets no row, while the others keep their numbers.
    if (!value) continue;
    const QString label = "    " + rows[i].first;
    // Left and top may be 0, when no screen reaches beyond the origin on that side; right and
    // bottom start at 1. The upper bound 65535 is the most the 16-bit fields hold, so the cast in
    // changeScreen loses nothing.
    auto* field = new NumberOptions(*value, label, [this, i](std::int64_t v) { model_->changeScreen(i, int(v)); },
                                    {i < 2 ? 0 : 1, 65535});
    column->addWidget(optionRow(area, label, field, rows[i].second));
  }
  return area;
}

// Asks for the choice, sends it, and reports a failure on this page or a new lock to the host.
// Both can be gone before the device answers, so the callback holds guarded pointers and tests
// each before use.
void DeviceOptions::openDeviceLock() {
  DeviceLockResult result = lockDialog(this);
  if (result.action == DeviceLockAction::cancel) return;
  QPointer<DeviceOptions> self(this);
  // Fetched now because the text lookup needs a living widget, which the callback may no longer
  // have.
  const QString failed = l10n::AppL10n::of(this).device_lock_failed();
  // A taken lock concerns the whole host (also when this page has gone meanwhile).
  QPointer<DeviceConfiguration> host;
  // Climbs the parents to the nearest configuration page; without one `host` stays null and only
  // the failure message is left to give.
  for (QWidget* w = parentWidget(); w != nullptr && !host; w = w->parentWidget()) {
    host = qobject_cast<DeviceConfiguration*>(w);
  }
  const bool locking = result.action == DeviceLockAction::submit;
  sendDeviceLock(model_->device(), result).then([self, host, failed, locking](const Future<bool>& done) {
    // sendDeviceLock turns errors into false, so a failed request is seen here as a value.
    if (!done.result()) {
      if (self) showMessage(failed);
      return;
    }
    // Removing the password takes no lock, so the host is told only after a submit.
    if (locking && host) host->lockTaken();
  });
  // Comes after sendDeviceLock has returned, which reads the password for its payload before it
  // does so; the callback uses only `locking`.
  if (result.password) result.password->fill(QChar(0));
}

}  // namespace quvo::app
