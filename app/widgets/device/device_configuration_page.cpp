#include "widgets/device/device_configuration_page.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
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
#include "widgets/common/palette_follow.h"
#include "widgets/common/popups.h"
#include "widgets/device/device_configuration_model.h"
#include "widgets/device/device_page_parts.h"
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

// The height of the wide app bar's row of profile tiles (each 55 high).
constexpr int kProfileRowHeight = 60;

constexpr const char* kNoCurrentDevice = "Can't get current device";

// Puts a floating row at the bottom right of `area`, 16 in from its right and 8 up from its bottom.
void floatAtBottomRight(QWidget* row, const QRect& area) {
  row->move(area.right() + 1 - 16 - row->width(), area.bottom() + 1 - 8 - row->height());
}

// The id fields take an edit only when it leaves a 16-bit number (the empty text reads as 0).
const InputFilter idFilter = [](const QString& text) { return tryParseDecOrHexU16(text).has_value(); };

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

// The device name on one line, cut with an ellipsis when the bar leaves it less room than the
// whole name needs (which the tooltip then shows). It asks for the whole name's width and takes
// less: the bar's other parts keep theirs.
class ElidedName : public QLabel {
 public:
  ElidedName(QString name, QWidget* parent) : QLabel(parent), name_(std::move(name)) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    show(name_);
  }
  QSize sizeHint() const override { return withMargins(name_); }
  QSize minimumSizeHint() const override { return withMargins(QString(QChar(0x2026))); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    fit();
  }
  void changeEvent(QEvent* event) override {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
      updateGeometry();
      fit();
    }
  }

 private:
  // The text's whole width, rounded up: a name given its width is never cut.
  int advance(const QString& text) const { return int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text))); }
  QSize withMargins(const QString& text) const {
    const QMargins m = contentsMargins();
    return {advance(text) + m.left() + m.right() + 2 * margin(), fontMetrics().height() + m.top() + m.bottom()};
  }
  void fit() {
    const int room = contentsRect().width() - 2 * margin();
    show(advance(name_) <= room ? name_ : fontMetrics().elidedText(name_, Qt::ElideRight, room));
  }
  void show(const QString& shown) {
    if (text() != shown) setText(shown);
    setToolTip(shown == name_ ? QString() : name_);
  }

  QString name_;
};

// The narrow form's drawer: the side menu in a panel at the left over a scrim that covers the rest
// of the host. A click on the scrim or Escape closes it; while it is open nothing under it takes a
// click.
class MenuDrawer : public QWidget {
 public:
  static constexpr int kPanelWidth = 280;

  explicit MenuDrawer(QWidget* parent) : QWidget(parent), panel_(new QWidget(this)) {
    setObjectName("drawer");
    setFocusPolicy(Qt::StrongFocus);
    panel_->setObjectName("drawerPanel");
    panel_->setAutoFillBackground(true);
    hide();
  }
  QWidget* panel() const { return panel_; }

  void open() {
    if (QWidget* host = parentWidget()) setGeometry(host->rect());
    before_ = QApplication::focusWidget();
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    panel_->setGeometry(0, 0, std::min(kPanelWidth, width()), height());
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect().adjusted(panel_->width(), 0, 0, 0), QColor(0, 0, 0, 82));
  }
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    if (!panel_->geometry().contains(event->position().toPoint())) hide();
  }
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      hide();
      return;
    }
    QWidget::keyPressEvent(event);
  }
  void hideEvent(QHideEvent* event) override {
    QWidget::hideEvent(event);
    // The focus goes back where it was before the drawer opened.
    if (before_ && before_->isVisible()) before_->setFocus(Qt::PopupFocusReason);
    before_.clear();
  }

 private:
  QWidget* panel_;
  QPointer<QWidget> before_;
};

}  // namespace

bool DeviceConfiguration::hasApi(int api) const {
  return apiList_ && std::find(apiList_->begin(), apiList_->end(), api) != apiList_->end();
}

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
    if (!apiBytes) {
      // Nothing more comes: the body says so instead of loading for ever (no poll).
      self->loadFailed_ = true;
      return self->rebuild();
    }
    if (isLockedApiList(*apiBytes)) return self->leaveLocked();
    self->apiList_ = toApiList(*apiBytes);
    currentApiList = self->apiList_;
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
  // The HID product name stands in for a name the device does not keep or does not give.
  auto productName = [self] {
    self->deviceName_ = self->device_.getProductName().value_or(QString());
    self->deviceNameLength_ = 0;
  };
  device_.getDeviceInfo().then([self, finish, productName](const Future<std::optional<DeviceInfo>>& info) {
    if (!self) return;
    if (!info.hasError()) self->deviceInfo_ = info.result();
    self->device_.getSystemInfo().then([self, finish, productName](const Future<std::optional<SystemInfo>>& system) {
      if (!self) return;
      if (!system.hasError()) self->systemInfo_ = system.result();
      const auto apiBytes = self->deviceInfo_ ? self->deviceInfo_->apiList() : std::nullopt;
      if (!apiBytes || !apiBytes->contains(char(0x01))) {
        productName();
        return finish();
      }
      self->device_.getDeviceName().then(
          [self, finish, productName](const Future<std::optional<std::tuple<QString, std::uint64_t>>>& name) {
            if (!self) return;
            if (!name.hasError() && name.result()) {
              self->deviceName_ = std::get<0>(*name.result());
              self->deviceNameLength_ = std::get<1>(*name.result());
            } else {
              productName();  // no edit: the device did not tell the size of its name
            }
            finish();
          });
    });
  });
}

void DeviceConfiguration::lockTaken() {
  // Whatever happens here, the card reads the device again once this host has closed.
  readAgain_ = true;
  DeviceList::forgetConnectionInfo(device_);
  QPointer<DeviceConfiguration> self(this);
  device_.getDeviceInfo().then([self](const Future<std::optional<DeviceInfo>>& info) {
    if (!self || info.hasError() || !info.result()) return;
    const auto apiBytes = info.result()->apiList();
    if (apiBytes && isLockedApiList(*apiBytes)) self->leaveLocked();
  });
}

void DeviceConfiguration::leaveLocked() {
  // A locked device answers its unlock alone: no page of this host could do anything but wait.
  // Its card, on the start page, reads it again and offers the unlock.
  readAgain_ = true;
  DeviceList::forgetConnectionInfo(device_);
  statusTimer_.stop();
  Navigator* navigator = Navigator::of(this);
  if (navigator == nullptr) return;
  while (navigator->canPop() && navigator->indexOf(this) >= 0) navigator->pop();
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
  if (drawer_ != nullptr) drawer_->setGeometry(rect());
  if (l10nTools_ != nullptr) floatAtBottomRight(l10nTools_, rect());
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
  // The focus stays where the user put it: in the page, it comes back once the page is shown in
  // the new layout; on a control of the old bar or menu, it goes to the host (not on along the
  // chain to some control the user never went to).
  QWidget* focus = QApplication::focusWidget();
  const QPointer<QWidget> focusInPage(pageWidget_ && focus && pageWidget_->isAncestorOf(focus) ? focus : nullptr);
  for (QWidget* old : {static_cast<QWidget*>(pageWidget_.data()), drawer_, body_, bar_, l10nTools_}) {
    keepFocusOff(old, this);
  }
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
  if (narrow && apiList_) {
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
    // A click on a tile leaves the keyboard focus where it was (a field of the page, say).
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(kProfileRowHeight);
    // Too many tiles for the width: the scroll bar shows under them and the row grows by its
    // height, so the tiles stay whole.
    QScrollBar* across = scroll->horizontalScrollBar();
    connect(across, &QScrollBar::rangeChanged, scroll, [scroll, across](int, int max) {
      scroll->setFixedHeight(kProfileRowHeight + (max > 0 ? across->sizeHint().height() : 0));
    });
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
  // The translation tools float over the page at its bottom right; they take no room of it (the
  // drawer, made after them, lies above them).
  if (QWidget* tools = buildL10nDevButtons(this)) {
    l10nTools_ = tools;
    tools->adjustSize();
    floatAtBottomRight(tools, rect());
    tools->show();
    tools->raise();
  }

  if (narrow && apiList_) {
    auto* drawer = new MenuDrawer(this);
    drawer_ = drawer;
    auto* column = new QVBoxLayout(drawer->panel());
    column->setContentsMargins(0, 0, 0, 0);
    auto* menu = new SideMenu([this](ConfigPage page) { handlePageChange(page); }, *apiList_, connectionInfoData_,
                              selectedPage_, true, drawer->panel());
    connect(menu, &SideMenu::closeDrawer, drawer, &QWidget::hide);
    column->addWidget(menu);
    drawer->setGeometry(rect());
    menu->keepFoldedGroups(folded);
    if (menuOffset) menu->keepScrollOffset(*menuOffset);
  }
  if (sideMenu_ != nullptr) sideMenu_->keepFoldedGroups(folded);
  if (sideMenu_ != nullptr && menuOffset) sideMenu_->keepScrollOffset(*menuOffset);
  // Once the new body is shown (the layout shows it from the event loop).
  QMetaObject::invokeMethod(
      this,
      [focusInPage] {
        if (focusInPage && focusInPage->isVisible()) focusInPage->setFocus(Qt::OtherFocusReason);
      },
      Qt::QueuedConnection);
}

void DeviceConfiguration::openDrawer() {
  if (drawer_ != nullptr) static_cast<MenuDrawer*>(drawer_)->open();
}

QWidget* DeviceConfiguration::buildBody(QWidget* parent, bool narrow) {
  const l10n::AppL10n texts = l10n::AppL10n::of(this);
  if (!deviceInfo_ || !apiList_ || !loaded_) {
    auto* loading = new QLabel(loadFailed_ ? texts.read_device_failed() : texts.loading(), parent);
    loading->setObjectName(loadFailed_ ? "bodyReadFailed" : "bodyLoading");
    loading->setAlignment(Qt::AlignCenter);
    return loading;
  }
  // A page the menu has no entry for is not shown: the menu's first entry is.
  selectedPage_ = offeredPage(sideMenuGroups(*apiList_, AppSettings::devMode, this), selectedPage_);
  auto* body = new QWidget(parent);
  body->setObjectName("body");
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  if (narrow) {
    auto* top = new QHBoxLayout;
    // The row keeps clear of the window's edges.
    top->setContentsMargins(16, 8, 16, 0);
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
    sideMenu_ = new SideMenu([this](ConfigPage page) { handlePageChange(page); }, *apiList_,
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
    keepFocusOff(old, this);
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
  auto* name = new ElidedName(*deviceName_, header);
  name->setObjectName("deviceName");
  QFont title = name->font();
  title.setPointSizeF(title.pointSizeF() * 1.25);
  name->setFont(title);
  row->addWidget(name, 1);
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
  // As wide as the whole name asks, and narrower (the name cut short) where the bar has less room.
  header->setMaximumWidth(headerWidth(narrow, showIds) + (deviceNameLength_.value_or(1) != 0 ? 8 : 0));
  header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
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
  DialogBase dialog(this);
  dialog.setObjectName("deviceEditDialog");
  dialog.setWindowTitle("Edit device name");
  auto* column = new QVBoxLayout(&dialog);
  column->addWidget(boldTitle("Edit device name", &dialog));
  auto* scroll = new QScrollArea(&dialog);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidgetResizable(true);
  auto* fields = new QWidget(scroll);
  auto* form = new QVBoxLayout(fields);
  form->setContentsMargins(0, 0, 0, 0);
  // Each field with its label above it and its error line below it (in the theme's error colour).
  auto addField = [&](const QString& label, const QString& text, const char* name) {
    form->addWidget(new QLabel(label, fields));
    auto* field = new QLineEdit(text, fields);
    field->setObjectName(name);
    form->addWidget(field);
    return field;
  };
  auto errorLine = [&](const char* name) {
    auto* line = new QLabel(fields);
    line->setObjectName(name);
    followErrorText(line);
    form->addWidget(line);
    return line;
  };
  QLineEdit* name = addField("Device name", *deviceName_, "nameField");
  QLabel* nameError = errorLine("nameError");
  QLineEdit* vid = nullptr;
  QLineEdit* pid = nullptr;
  QLabel* idError = nullptr;
  if (showIds) {
    form->addSpacing(16);
    vid = addField("VID (hex or dec)", hexId(device_.vid()), "vidField");
    form->addSpacing(12);
    pid = addField("PID (hex or dec)", hexId(device_.pid()), "pidField");
    for (QLineEdit* field : {vid, pid}) applyInputFilters(field, {idFilter});
    idError = errorLine("idError");
  }
  form->addStretch();
  scroll->setWidget(fields);
  column->addWidget(scroll, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = new QPushButton("Cancel", &dialog);
  cancel->setObjectName("cancel");
  auto* save = new QPushButton("Save", &dialog);
  save->setObjectName("save");
  // Enter belongs to the fields (it moves on): no button takes it of its own accord.
  for (QPushButton* b : {cancel, save}) {
    b->setAutoDefault(false);
    b->setDefault(false);
    buttons->addWidget(b);
  }
  column->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  connect(save, &QPushButton::clicked, &dialog, [&] {
    const QString nameText = name->text().trimmed().isEmpty() ? "Name can't be empty" : QString();
    QStringList errors;
    if (showIds && !tryParseDecOrHexU16(vid->text())) errors << "Invalid VID";
    if (showIds && !tryParseDecOrHexU16(pid->text())) errors << "Invalid PID";
    if (nameError->text() != nameText) nameError->setText(nameText);
    if (idError != nullptr && idError->text() != errors.join("\n")) idError->setText(errors.join("\n"));
    if (nameText.isEmpty() && errors.isEmpty()) dialog.accept();
  });
  // Enter moves to the next field; in the last id field it saves.
  connect(name, &QLineEdit::returnPressed, &dialog, [&] {
    (vid != nullptr ? static_cast<QWidget*>(vid) : cancel)->setFocus(Qt::TabFocusReason);
  });
  if (showIds) {
    connect(vid, &QLineEdit::returnPressed, pid, [pid] { pid->setFocus(Qt::TabFocusReason); });
    connect(pid, &QLineEdit::returnPressed, save, &QPushButton::click);
  }
  name->setFocus();
  if (dialog.exec() != QDialog::Accepted) return;
  // A name field the user left as it came writes no name (a name the device stores with blanks
  // around it would otherwise be written trimmed, by an edit of the ids alone).
  const bool nameTouched = name->text() != *deviceName_;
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
  if (nameTouched && !newName.isEmpty() && newName != *deviceName_) {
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
