#include "widgets/device/device_configuration_page.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>

#include "assets/app_icons.h"
#include "app_settings.h"
#include "l10n/app_l10n.h"
#include "utilitys/devices/device_list.h"
#include "utilitys/img_codec/image_list_data.h"
#include "utilitys/keys/keyboard_globals.h"
#include "widgets/common/controls.h"
#include "widgets/common/leave_guard.h"
#include "widgets/common/navigator.h"
#include "widgets/common/popups.h"
#include "widgets/device/device_configuration_model.h"
#include "widgets/device/side_menu.h"
#include "widgets/device/side_menu_model.h"
#include "widgets/welcome/app_bar.h"
#include "widgets/welcome/battery_level.h"

namespace quvo::app {

// ---- Configuration context -----------------------------------------------------------------------

std::optional<QuvoDevice> DeviceConfiguration::currentDevice;
std::optional<std::vector<int>> DeviceConfiguration::currentApiList;
int DeviceConfiguration::profileCount = 1;
int DeviceConfiguration::currentModelCode = 0;
int DeviceConfiguration::pendingFirmwareChannel = 0;

namespace {

constexpr const char* kNoCurrentDevice = "Can't get current device";

// The id fields take an edit only when it leaves a 16-bit number (the empty text reads as 0).
const InputFilter idFilter = [](const QString& text) { return tryParseDecOrHexU16(text).has_value(); };

bool hasApi(int api) {
  const auto& list = DeviceConfiguration::currentApiList;
  return list && std::find(list->begin(), list->end(), api) != list->end();
}

template <class T>
Future<T> failed(const char* text) {
  Future<T> future;
  future.fail(std::make_exception_ptr(std::runtime_error(text)));
  return future;
}

std::vector<int> toApiList(const QByteArray& bytes) {
  std::vector<int> out;
  for (char c : bytes) out.push_back(static_cast<std::uint8_t>(c));
  return out;
}

}  // namespace

DeviceStatus DeviceConfiguration::getDeviceStatus() {
  if (!currentDevice) throw std::runtime_error(kNoCurrentDevice);
  return currentDevice->getStatus();
}

void DeviceConfiguration::configChanged() {
  if (!currentDevice) return;
  auto& unsaved = DeviceList::hasUnsavedChanges();
  if (!unsaved.value()) unsaved.value().emplace();
  unsaved.value()->insert(currentDevice->uuid());
  unsaved.notify();
}

Future<Unit> DeviceConfiguration::setDeviceFnLayer(int layer) {
  if (!currentDevice || !fnLayerCount) return failed<Unit>(kNoCurrentDevice);
  if (layer < 0 || layer >= *fnLayerCount) return failed<Unit>("Invalid layer");
  Future<Unit> done;
  const QuvoDevice device = *currentDevice;
  device.getDeviceInfo().then([done, device, layer](const Future<std::optional<DeviceInfo>>& read) {
    if (read.hasError()) return done.fail(read.error());
    if (const auto& info = read.result()) {
      // A device already on the layer is sent nothing: the write would only return its own record.
      if (info->keyFn() == std::optional<std::uint8_t>(static_cast<std::uint8_t>(layer))) return;
      info->keyFn(static_cast<std::uint8_t>(layer));
      device.setDeviceInfo(info->deepClone());  // not waited for
    }
    done.complete(Unit{});
  });
  return done;
}

// ---- The host ------------------------------------------------------------------------------------

DeviceConfiguration::DeviceConfiguration(QuvoDevice device, QWidget* parent) : QWidget(parent), device_(device) {
  setObjectName("DeviceConfiguration");
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  keyboardQuarterTurns = 0;
  currentDevice = device_;
  statusTimer_.setInterval(100);
  connect(&statusTimer_, &QTimer::timeout, this, &DeviceConfiguration::poll);
  load();
  QPointer<DeviceConfiguration> self(this);
  DeviceList::getCanConnectAndUpgrade(device_).then([self](const Future<DeviceConnectionInfo>& info) {
    if (self && !info.hasError()) self->connectionInfoData_.set(info.result());
  });
  isNarrow_.set(isNarrowWidth(parent != nullptr ? parent->width() : width()));
  rebuild();
}

DeviceConfiguration::~DeviceConfiguration() {
  statusTimer_.stop();
  // The pages hold the host's state: they go first.
  delete pageWidget_.data();
  delete drawer_;
  delete body_;
  delete bar_;
  // The picture lists are read again for the next device.
  ImageListData::clearAll();
}

void DeviceConfiguration::load() {
  QPointer<DeviceConfiguration> self(this);
  auto finish = [self] {
    if (!self) return;
    const auto apiBytes = self->deviceInfo_ ? self->deviceInfo_->apiList() : std::nullopt;
    if (!apiBytes) return self->rebuild();  // no poll; the body keeps showing "Loading..."
    currentApiList = toApiList(*apiBytes);
    profileCount = 1;
    int selected = 0;
    if (self->systemInfo_) {
      try {
        profileCount = self->systemInfo_->cfgRange();
      } catch (const std::exception&) {
        profileCount = 1;
      }
      selected = self->systemInfo_->cfgSelection().value_or(0);
    }
    self->profile_.set(selected);
    self->loaded_ = true;
    self->rebuild();
    self->statusTimer_.start();
  };
  device_.getDeviceInfo().then([self, finish](const Future<std::optional<DeviceInfo>>& info) {
    if (!self || info.hasError()) return;
    self->deviceInfo_ = info.result();
    self->device_.getSystemInfo().then([self, finish](const Future<std::optional<SystemInfo>>& system) {
      if (!self || system.hasError()) return;
      self->systemInfo_ = system.result();
      const auto apiBytes = self->deviceInfo_ ? self->deviceInfo_->apiList() : std::nullopt;
      if (!apiBytes || !apiBytes->contains(char(0x01))) {
        self->deviceName_ = self->device_.getProductName().value_or(QString());
        self->deviceNameLength_ = 0;
        return finish();
      }
      self->device_.getDeviceName().then([self, finish](const Future<std::optional<std::tuple<QString, std::uint64_t>>>& name) {
        if (!self) return;
        if (!name.hasError() && name.result()) {
          self->deviceName_ = std::get<0>(*name.result());
          self->deviceNameLength_ = std::get<1>(*name.result());
        }
        finish();
      });
    });
  });
}

void DeviceConfiguration::poll() {
  try {
    const DeviceStatus status = getDeviceStatus();
    const auto profile = status.profile();
    if (profile && profile_.value() != int(*profile)) {
      profile_.set(*profile);
      rebuild();
    }
    cpuUsage_.set(status.cpuUsage());
    if (cpuLabel_) {
      const QString text = l10n::AppL10n::of(this).cpu_usage() + QString(": %1%").arg(*cpuUsage_.value());
      if (cpuLabel_->text() != text) cpuLabel_->setText(text);
    }
  } catch (const std::exception&) {
  }
}

void DeviceConfiguration::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyWidth(event->size().width());
}

void DeviceConfiguration::applyWidth(double width) {
  const bool narrow = isNarrowWidth(width);
  if (isNarrow_.value() == narrow) return;
  isNarrow_.set(narrow);
  QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void DeviceConfiguration::rebuild() {
  // The page lives on across layouts.
  if (pageWidget_) {
    pageWidget_->hide();
    pageWidget_->setParent(this);
  }
  // The new menu stays scrolled where the old one was, its groups folded as they were.
  std::optional<int> menuOffset;
  std::set<int> folded;
  SideMenu* oldMenu = sideMenu_;
  if (oldMenu == nullptr && drawer_ != nullptr) oldMenu = drawer_->findChild<SideMenu*>();
  if (oldMenu != nullptr) {
    menuOffset = oldMenu->scrollOffset();
    folded = oldMenu->foldedGroups();
  }
  for (QWidget* old : {drawer_, body_, bar_, l10nTools_}) {
    if (old != nullptr) old->deleteLater();
    if (old != nullptr) old->hide();
  }
  drawer_ = nullptr;
  l10nTools_ = nullptr;
  sideMenu_ = nullptr;
  const bool narrow = isNarrow_.value().value_or(false);
  bar_ = new QWidget(this);
  bar_->setObjectName("appBar");
  auto* barRow = new QHBoxLayout(bar_);
  barRow->setContentsMargins(8, 4, 8, 4);
  auto* leading = new QWidget(bar_);
  leading->setFixedWidth(100);
  auto* leadingRow = new QHBoxLayout(leading);
  leadingRow->setContentsMargins(0, 0, 0, 0);
  auto* back = new QToolButton(leading);
  back->setObjectName("back");
  back->setText(QString::fromUtf8("\u2190"));
  back->setIcon(appIcon("go-previous"));
  connect(back, &QToolButton::clicked, this, [this] {
    if (!mayLeave(pageWidget_)) return;
    if (Navigator* navigator = Navigator::of(this)) navigator->pop();
  });
  leadingRow->addWidget(back);
  if (narrow && deviceInfo_) {
    auto* menu = new QToolButton(leading);
    menu->setObjectName("drawerButton");
    menu->setText(QString::fromUtf8("\u2630"));
    connect(menu, &QToolButton::clicked, this, &DeviceConfiguration::openDrawer);
    leadingRow->addWidget(menu);
  }
  leadingRow->addStretch();
  barRow->addWidget(leading);
  barRow->addSpacing(4);
  barRow->addWidget(buildHeader(bar_, narrow));
  const l10n::AppL10n texts = l10n::AppL10n::of(this);
  if (!narrow && profileCount > 1 && deviceInfo_) {
    auto* scroll = new QScrollArea(bar_);
    scroll->setObjectName("profileButtons");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(60);
    auto* row = new QWidget(scroll);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addStretch();
    for (int p = 0; p < profileCount; ++p) {
      rowLayout->addWidget(new ProfileButton(texts.profile() + " " + QString::number(p + 1),
                                             profile_.value() == p, [this, p] { selectProfile(p); }, row));
    }
    rowLayout->addStretch();
    scroll->setWidget(row);
    scroll->setWidgetResizable(true);
    barRow->addWidget(scroll, 4);
  } else {
    barRow->addStretch(4);
  }
  if (deviceInfo_ && deviceInfo_->modelCode().value_or(0) > 4096 && deviceInfo_->battLv().value_or(0) > 0) {
    barRow->addWidget(BatteryLevel::batteryWidget(bar_, device_));
  }
  if (!narrow) {
    barRow->addSpacing(16);
    auto* cpu = new QLabel(texts.cpu_usage() + QString(": %1%").arg(cpuUsage_.value().value_or(0)), bar_);
    cpu->setObjectName("cpuUsage");
    cpuLabel_ = cpu;
    barRow->addWidget(cpu);
  }
  barRow->addWidget(buildAppBarActions(bar_, {}));
  layout_->insertWidget(0, bar_);

  body_ = buildBody(this, narrow);
  layout_->insertWidget(1, body_, 1);
  // The translation tools, right-aligned under the page as on the start page.
  if (QWidget* tools = buildL10nDevButtons(this)) {
    l10nTools_ = new QWidget(this);
    l10nTools_->setObjectName("l10nToolsRow");
    auto* row = new QHBoxLayout(l10nTools_);
    row->setContentsMargins(0, 0, 16, 8);
    row->addStretch();
    tools->setParent(l10nTools_);
    row->addWidget(tools);
    layout_->insertWidget(2, l10nTools_);
  }

  if (narrow && deviceInfo_) {
    drawer_ = new QWidget(this);
    drawer_->setObjectName("drawer");
    drawer_->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(drawer_);
    column->setContentsMargins(0, 0, 0, 0);
    auto* menu = new SideMenu([this](ConfigPage page) { handlePageChange(page); }, *currentApiList,
                              connectionInfoData_, selectedPage_, true, drawer_);
    connect(menu, &SideMenu::closeDrawer, drawer_, &QWidget::hide);
    column->addWidget(menu);
    drawer_->setGeometry(0, 0, 280, height());
    drawer_->hide();
    menu->keepFoldedGroups(folded);
    if (menuOffset) menu->keepScrollOffset(*menuOffset);
  }
  if (sideMenu_ != nullptr) sideMenu_->keepFoldedGroups(folded);
  if (sideMenu_ != nullptr && menuOffset) sideMenu_->keepScrollOffset(*menuOffset);
}

void DeviceConfiguration::openDrawer() {
  if (drawer_ == nullptr) return;
  drawer_->setGeometry(0, 0, 280, height());
  drawer_->show();
  drawer_->raise();
}

QWidget* DeviceConfiguration::buildBody(QWidget* parent, bool narrow) {
  const l10n::AppL10n texts = l10n::AppL10n::of(this);
  if (!deviceInfo_ || !currentApiList || !loaded_) {
    auto* loading = new QLabel(texts.loading(), parent);
    loading->setObjectName("bodyLoading");
    loading->setAlignment(Qt::AlignCenter);
    return loading;
  }
  // A page the menu has no entry for is not shown: the menu's first entry is.
  selectedPage_ = offeredPage(sideMenuGroups(*currentApiList, AppSettings::devMode, this), selectedPage_);
  auto* body = new QWidget(parent);
  body->setObjectName("body");
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  if (narrow) {
    auto* top = new QHBoxLayout;
    auto* cpu = new QLabel(texts.cpu_usage() + QString(": %1%").arg(cpuUsage_.value().value_or(0)), body);
    cpu->setObjectName("cpuUsage");
    cpuLabel_ = cpu;
    top->addWidget(cpu);
    top->addStretch();
    if (profileCount > 1) {
      // Always three profiles here, whatever the device reports.
      auto* profiles = new DropDownSingleSelection<int>(
          "Profile", profile_.value(), [this](const int& p) { selectProfile(p); },
          {{0, "Profile 1"}, {1, "Profile 2"}, {2, "Profile 3"}}, body);
      profiles->setObjectName("profileDropDown");
      profiles->setFixedWidth(200);
      top->addWidget(profiles);
    }
    column->addLayout(top);
  }
  auto* row = new QHBoxLayout;
  if (!narrow) {
    sideMenu_ = new SideMenu([this](ConfigPage page) { handlePageChange(page); }, *currentApiList,
                             connectionInfoData_, selectedPage_, false, body);
    row->addWidget(sideMenu_);
  }
  if (!pageWidget_) {
    pageWidget_ = makeConfigPage(selectedPage_, ConfigPageContext{device_, profile_, isNarrow_}, body);
  }
  pageWidget_->setParent(body);
  row->addWidget(pageWidget_, 1);
  pageWidget_->show();
  column->addLayout(row, 1);
  return body;
}

void DeviceConfiguration::handlePageChange(ConfigPage page) {
  if (!mayLeave(pageWidget_)) {
    // The page stays: the menu marks it again once its own choice is done.
    QPointer<DeviceConfiguration> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
          if (self && self->sideMenu_) self->sideMenu_->setInitialPage(self->selectedPage_);
        },
        Qt::QueuedConnection);
    return;
  }
  selectedPage_ = page;
  QWidget* old = pageWidget_;
  pageWidget_ = nullptr;
  if (old != nullptr) {
    old->hide();
    old->deleteLater();
  }
  QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

// ---- Header --------------------------------------------------------------------------------------

int DeviceConfiguration::headerWidth(bool narrow, bool showIds) const {
  if (!deviceName_) return 0;
  QFont title = font();
  title.setPointSizeF(title.pointSizeF() * 1.25);
  int width = QFontMetrics(title).horizontalAdvance(*deviceName_) + 48;
  if (!narrow && showIds) {
    QFont small = font();
    small.setPixelSize(14);
    const QFontMetrics metrics(small);
    width += std::max(metrics.horizontalAdvance("VID: " + hexId(device_.vid())),
                      metrics.horizontalAdvance("PID: " + hexId(device_.pid()))) + 12;
  }
  const int windowWidth = window() != nullptr ? window()->width() : width;
  return std::clamp(width, 0, std::max(0, windowWidth));
}

QWidget* DeviceConfiguration::buildHeader(QWidget* parent, bool narrow) {
  const l10n::AppL10n texts = l10n::AppL10n::of(this);
  auto* header = new QWidget(parent);
  header->setObjectName("deviceHeader");
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  if (!deviceName_) {
    auto* loading = new QLabel(texts.loading(), header);
    loading->setObjectName("headerLoading");
    row->addWidget(loading);
    return header;
  }
  const bool showIds = AppSettings::devMode && hasApi(0x02);
  auto* name = new QLabel(*deviceName_, header);
  name->setObjectName("deviceName");
  QFont title = name->font();
  title.setPointSizeF(title.pointSizeF() * 1.25);
  name->setFont(title);
  name->setTextFormat(Qt::PlainText);
  row->addWidget(name);
  if (deviceNameLength_.value_or(1) != 0) {
    auto* edit = new QToolButton(header);
    edit->setObjectName("editName");
    edit->setText(QString::fromUtf8("\u270E"));
    connect(edit, &QToolButton::clicked, this, [this] { handleEdit(); });
    row->addWidget(edit);
  }
  if (!narrow && showIds) {
    row->addSpacing(12);
    auto* ids = new QVBoxLayout;
    for (const bool vendor : {true, false}) {
      auto* text = new QPushButton(QString(vendor ? "VID: " : "PID: ") + hexId(vendor ? device_.vid() : device_.pid()), header);
      text->setObjectName(vendor ? "vidText" : "pidText");
      text->setFlat(true);
      QFont small = text->font();
      small.setPixelSize(14);
      text->setFont(small);
      connect(text, &QPushButton::clicked, this, [this, vendor] { askId(vendor); });
      ids->addWidget(text);
    }
    row->addLayout(ids);
  }
  header->setFixedWidth(headerWidth(narrow, showIds) + (deviceNameLength_.value_or(1) != 0 ? 8 : 0));
  return header;
}

void DeviceConfiguration::handleEdit() {
  if (isNarrow_.value().value_or(false)) return showDeviceEditDialog();
  const auto text = showTextFieldDialog(this, l10n::AppL10n::of(this).api_0x01(), deviceName_.value_or(QString()));
  if (text) renameDevice(*text);
}

void DeviceConfiguration::renameDevice(const QString& text) {
  QPointer<DeviceConfiguration> self(this);
  // The length is the size of the device's name area, which every name write fills: it stays as
  // the device gave it (the name's own length would shrink the area with each shorter name).
  const std::uint64_t length = deviceNameLength_.value_or(static_cast<std::uint64_t>(text.size()));
  device_.setDeviceName(text, length).then([self](const Future<std::optional<QString>>& answer) {
    if (!self) return;
    if (!answer.hasError() && answer.result()) {
      self->deviceName_ = *answer.result();
      configChanged();
      self->rebuild();
      return;
    }
    // No name came back: an empty name reads back as none, and so does a write that failed. The
    // header shows what the device holds now; a name that changed is an unsaved change.
    const std::optional<QString> before = self->deviceName_;
    self->device_.getDeviceName().then([self, before](const Future<std::optional<std::tuple<QString, std::uint64_t>>>& now) {
      if (!self || now.hasError() || !now.result()) return;
      self->deviceName_ = std::get<0>(*now.result());
      self->deviceNameLength_ = std::get<1>(*now.result());
      if (self->deviceName_ != before) configChanged();
      self->rebuild();
    });
  });
}

void DeviceConfiguration::askId(bool vendor) {
  const QString current = hexId(vendor ? device_.vid() : device_.pid());
  const auto text = showTextFieldDialog(this, vendor ? "Change VID" : "Change PID", current, {idFilter});
  if (text) changeId(vendor, *text);
}

void DeviceConfiguration::changeId(bool vendor, const QString& text) {
  const auto value = tryParseDecOrHexU16(text);
  if (!value || !systemInfo_) return;
  const auto id = static_cast<std::uint16_t>(*value);
  systemInfo_->vid(vendor ? id : device_.vid());
  systemInfo_->pid(vendor ? device_.pid() : id);
  QPointer<DeviceConfiguration> self(this);
  device_.setSystemInfo(systemInfo_->deepClone()).then([self](const Future<std::optional<SystemInfo>>& answer) {
    if (!self) return;
    if (!answer.hasError() && answer.result()) self->systemInfo_ = answer.result();
    configChanged();
    self->rebuild();
  });
}

void DeviceConfiguration::showDeviceEditDialog() {
  if (!deviceName_) return;
  const bool showIds = AppSettings::devMode && hasApi(0x02) && systemInfo_.has_value();
  QDialog dialog(this);
  dialog.setObjectName("deviceEditDialog");
  dialog.setWindowTitle("Edit device name");
  auto* form = new QFormLayout(&dialog);
  auto* name = new QLineEdit(*deviceName_, &dialog);
  name->setObjectName("nameField");
  auto* nameError = new QLabel(&dialog);
  form->addRow("Device name", name);
  form->addRow(nameError);
  QLineEdit* vid = nullptr;
  QLineEdit* pid = nullptr;
  QLabel* idError = new QLabel(&dialog);
  if (showIds) {
    vid = new QLineEdit(hexId(device_.vid()), &dialog);
    pid = new QLineEdit(hexId(device_.pid()), &dialog);
    vid->setObjectName("vidField");
    pid->setObjectName("pidField");
    for (QLineEdit* field : {vid, pid}) applyInputFilters(field, {idFilter});
    form->addRow("VID (hex or dec)", vid);
    form->addRow("PID (hex or dec)", pid);
    form->addRow(idError);
  }
  auto* buttons = new QDialogButtonBox(&dialog);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  buttons->addButton("Save", QDialogButtonBox::AcceptRole);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    QStringList errors;
    nameError->setText(name->text().trimmed().isEmpty() ? "Name can't be empty" : QString());
    if (showIds && !tryParseDecOrHexU16(vid->text())) errors << "Invalid VID";
    if (showIds && !tryParseDecOrHexU16(pid->text())) errors << "Invalid PID";
    idError->setText(errors.join("\n"));
    if (nameError->text().isEmpty() && errors.isEmpty()) dialog.accept();
  });
  form->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) return;
  const QString newName = name->text().trimmed();
  const std::optional<int> newVid = showIds ? tryParseDecOrHexU16(vid->text()) : std::nullopt;
  const std::optional<int> newPid = showIds ? tryParseDecOrHexU16(pid->text()) : std::nullopt;

  QPointer<DeviceConfiguration> self(this);
  auto writeIds = [self, newVid, newPid](bool nameChanged) {
    if (!self) return;
    const bool idsChanged = newVid && newPid && (*newVid != self->device_.vid() || *newPid != self->device_.pid());
    if (!idsChanged) {
      if (nameChanged) {
        configChanged();
        self->rebuild();
      }
      return;
    }
    self->systemInfo_->vid(static_cast<std::uint16_t>(*newVid));
    self->systemInfo_->pid(static_cast<std::uint16_t>(*newPid));
    self->device_.setSystemInfo(self->systemInfo_->deepClone()).then([self](const Future<std::optional<SystemInfo>>& a) {
      if (!self) return;
      if (!a.hasError() && a.result()) self->systemInfo_ = a.result();
      configChanged();
      self->rebuild();
    });
  };
  if (!newName.isEmpty() && newName != *deviceName_) {
    const std::uint64_t length = deviceNameLength_.value_or(static_cast<std::uint64_t>(newName.size()));
    device_.setDeviceName(newName, length).then([self, writeIds](const Future<std::optional<QString>>& a) {
      if (!self) return;
      const bool changed = !a.hasError() && a.result().has_value();
      // The length of the name area stays (see renameDevice).
      if (changed) self->deviceName_ = *a.result();
      writeIds(changed);
    });
  } else {
    writeIds(false);
  }
}

// ---- Profile -------------------------------------------------------------------------------------

void DeviceConfiguration::selectProfile(int profile) {
  if (profile_.value() == profile) return;
  QPointer<DeviceConfiguration> self(this);
  auto later = [self] {
    if (self) QMetaObject::invokeMethod(self, [self] { if (self) self->rebuild(); }, Qt::QueuedConnection);
  };
  if (!hasApi(0x02)) return later();
  auto apply = [self, profile, later] {
    if (!self) return;
    if (!self->systemInfo_) return later();
    self->systemInfo_->cfgSelection(static_cast<std::uint8_t>(profile));
    self->device_.setSystemInfo(self->systemInfo_->deepClone()).then(
        [self, profile, later](const Future<std::optional<SystemInfo>>& answer) {
          if (!self) return;
          if (!answer.hasError() && answer.result()) self->systemInfo_ = answer.result();
          self->profile_.set(profile);
          later();
        });
  };
  if (systemInfo_) return apply();
  device_.getSystemInfo().then([self, apply](const Future<std::optional<SystemInfo>>& read) {
    if (!self) return;
    if (!read.hasError()) self->systemInfo_ = read.result();
    apply();
  });
}

}  // namespace quvo::app
