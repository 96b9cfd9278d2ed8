#include "widgets/device/side_menu.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "assets/app_icons.h"
#include "app_settings.h"
#include "utilitys/state/app_state.h"
#include "widgets/common/scroll_hold.h"
#include "themes_apply.h"
#include "l10n/app_l10n.h"
#include "utilitys/devices/device_list.h"
#include "utilitys/devices/save_hooks.h"
#include "widgets/common/palette_follow.h"
#include "widgets/common/popups.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/device/side_menu_model.h"

namespace quvo::app {

namespace {

// A button's text as written: an "&" is no mnemonic mark.
QString asWritten(const QString& text) { return QString(text).replace('&', QStringLiteral("&&")); }

constexpr int kMenuWidth = 220;
// How far in from the left an entry's icon and title start: at the top level and inside a group.
constexpr int kTopLevelInset = 16;
constexpr int kGroupInset = 40;

// `text` broken at blanks into lines no wider than `width` (a word wider than that stays whole);
// line breaks the text has already are kept.
QString wrapped(const QString& text, const QFontMetrics& metrics, int width) {
  QStringList lines;
  for (const QString& paragraph : text.split('\n')) {
    QString line;
    for (const QString& word : paragraph.split(' ', Qt::SkipEmptyParts)) {
      const QString longer = line.isEmpty() ? word : line + ' ' + word;
      if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
        lines << line;
        line = word;
      } else {
        line = longer;
      }
    }
    lines << line;
  }
  return lines.join('\n');
}

// A dense list tile: its highlight spans the whole row, its icon and title start `inset` in from
// the left; a group's title ends in the arrow that tells whether the group is open.
class MenuTile : public QToolButton {
 public:
  MenuTile(int inset, bool foldMark, QWidget* parent) : QToolButton(parent), inset_(inset), foldMark_(foldMark) {}

  void setOpen(bool open) {
    open_ = open;
    update();
  }
  // Room for the inset and the arrow beside what the tile's icon and title need, and a little
  // above and below them.
  QSize sizeHint() const override {
    return QToolButton::sizeHint() + QSize(inset_ + (foldMark_ ? kMark : 0), 2 * kPadding);
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The panel (hover, highlight) over the whole tile, without its label.
    QStyleOptionToolButton panel = option;
    panel.text.clear();
    panel.icon = QIcon();
    painter.drawComplexControl(QStyle::CC_ToolButton, panel);
    QStyleOptionToolButton label = option;
    label.rect = rect().adjusted(inset_, 0, foldMark_ ? -kMark : 0, 0);
    painter.drawControl(QStyle::CE_ToolButtonLabel, label);
    if (foldMark_) {
      QStyleOption arrow = option;
      arrow.rect = QRect(width() - kMark, (height() - 12) / 2, 12, 12);
      painter.drawPrimitive(open_ ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight, arrow);
    }
  }

 private:
  static constexpr int kMark = 20;
  static constexpr int kPadding = 4;
  int inset_;
  bool foldMark_;
  bool open_ = true;
};

MenuTile* menuButton(const QString& icon, const QString& title, int inset, QWidget* parent, bool group = false) {
  auto* button = new MenuTile(inset, group, parent);
  button->setIcon(appIcon(icon));
  if (group) {
    QFont font = button->font();
    font.setBold(true);
    button->setFont(font);
  }
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setAutoRaise(true);
  button->setCheckable(!group);
  button->setFocusPolicy(Qt::NoFocus);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The menu is narrow: a long title of another language takes a second line rather than
  // making the list scroll sideways. The room is what the tile leaves its text in the list.
  const QString probe = QStringLiteral("M");
  button->setText(probe);
  button->ensurePolished();
  const int around = button->sizeHint().width() - button->fontMetrics().horizontalAdvance(probe);
  const int room = kMenuWidth - button->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - around;
  button->setText(asWritten(wrapped(title, button->fontMetrics(), room)));
  return button;
}

// The save icon: the application's drawing, whose strokes keep the symbol when it is tinted.
QIcon saveIcon() { return paintedIcon(QStringLiteral("document-save")); }

}  // namespace

SideMenu::SideMenu(std::function<void(ConfigPage)> onPageChanged, std::vector<int> apiList,
                   StateData<DeviceConnectionInfo>& connectionInfo, ConfigPage initialPage, bool isDrawer,
                   QWidget* parent)
    : QWidget(parent), onPageChanged_(std::move(onPageChanged)), selectedPage_(initialPage), isDrawer_(isDrawer),
      connectionInfo_(connectionInfo) {
  setObjectName("SideMenu");
  setFocusPolicy(Qt::NoFocus);
  if (!isDrawer_) setFixedWidth(kMenuWidth);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll_ = scroll;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* list = new QWidget(scroll);
  list_ = list;
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (const SideMenuGroup& group : sideMenuGroups(apiList, AppSettings::devMode, this)) {
    int inset = kTopLevelInset;
    MenuTile* heading = nullptr;
    if (group.title) {
      heading = menuButton(group.icon, *group.title, kTopLevelInset, list, true);
      heading->setObjectName("group");
      column->addWidget(heading);
      inset = kGroupInset;
    }
    std::vector<QToolButton*> members;
    for (const SideMenuEntry& e : group.entries) {
      QToolButton* button = menuButton(e.icon, e.title, inset, list);
      button->setObjectName("entry");
      const ConfigPage page = e.page;
      connect(button, &QToolButton::clicked, this, [this, page] { selectPage(page); });
      entries_[page] = button;
      members.push_back(button);
      column->addWidget(button);
    }
    if (heading == nullptr) continue;
    // A click on a group's title folds its entries away or opens them again.
    const int id = int(groups_.size());
    groups_.push_back({heading, members, id});
    connect(heading, &QToolButton::clicked, this, [this, id] { setGroupOpen(id, !isGroupOpen(id)); });
  }
  column->addSpacing(64);
  column->addStretch();
  scroll->setWidget(list);
  outer->addWidget(scroll, 1);

  const l10n::AppL10n texts = l10n::AppL10n::of(this);
  save_ = new QPushButton(saveIcon(), "  " + asWritten(texts.save()), this);
  save_->setObjectName("save");
  save_->setFocusPolicy(Qt::NoFocus);
  connect(save_, &QPushButton::clicked, this, &SideMenu::save);
  auto* saveBox = new QVBoxLayout;
  saveBox->setContentsMargins(16, 16, 16, 16);
  saveBox->addWidget(save_);
  outer->addLayout(saveBox);

  unsavedListener_ = DeviceList::hasUnsavedChanges().listen([this](const auto&) { paintSaveButton(); });
  infoListener_ = connectionInfo_.listen([this](const auto&) { showFirmwareMark(); });
  // The mark of unsaved changes follows the theme.
  followPalette(save_, [this] { paintSaveButton(); });
  highlight();
}

SideMenu::~SideMenu() {
  unsavedListener_->cancel();
  infoListener_->cancel();
}

QToolButton* SideMenu::entry(ConfigPage page) const {
  auto found = entries_.find(page);
  return found == entries_.end() ? nullptr : found->second;
}

int SideMenu::scrollOffset() const { return scroll_->verticalScrollBar()->value(); }

void SideMenu::keepScrollOffset(int offset) {
  holdScroll(scroll_->verticalScrollBar(), [this, offset] {
    // The entries placed for the list's present size.
    list_->layout()->activate();
    int value = offset;
    if (QToolButton* chosen = entry(selectedPage_)) {
      const QRect place = chosen->geometry();
      const int visible = scroll_->viewport()->height();
      if (place.bottom() + 1 > value + visible) value = place.bottom() + 1 - visible;
      if (place.top() < value) value = place.top();
    }
    return value;
  });
}

bool SideMenu::isGroupOpen(int group) const { return !folded_.contains(group); }

void SideMenu::setGroupOpen(int group, bool open) {
  if (open) {
    folded_.erase(group);
  } else {
    folded_.insert(group);
  }
  for (const Group& g : groups_) {
    if (g.id != group) continue;
    static_cast<MenuTile*>(g.heading)->setOpen(open);
    for (QToolButton* entry : g.entries) entry->setVisible(open);
  }
}

void SideMenu::keepFoldedGroups(const std::set<int>& folded) {
  for (const Group& g : groups_) setGroupOpen(g.id, !folded.contains(g.id));
}

void SideMenu::setInitialPage(ConfigPage page) {
  if (page == selectedPage_) return;
  selectedPage_ = page;
  highlight();
}

void SideMenu::selectPage(ConfigPage page) {
  selectedPage_ = page;
  if (onPageChanged_) onPageChanged_(page);
  highlight();
  if (isDrawer_) emit closeDrawer();
}

void SideMenu::highlight() {
  for (auto& [page, button] : entries_) button->setChecked(page == selectedPage_);
}

void SideMenu::paintSaveButton() {
  const auto& device = DeviceConfiguration::currentDevice;
  const bool unsaved = device && DeviceList::isUnsaved(*device);
  save_->setProperty("unsaved", unsaved);
  const QColor warning = warningColor(QApplication::palette());
  save_->setStyleSheet(unsaved ? QString("QPushButton { color: %1; }").arg(warning.name()) : QString());
  // The icon in the text's colour while a change is unsaved: its strokes tinted, its shape kept.
  const QIcon icon = saveIcon();
  if (!unsaved) {
    save_->setIcon(icon);
    return;
  }
  QPixmap ink = icon.pixmap(save_->iconSize(), devicePixelRatioF());
  QPainter painter(&ink);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(ink.rect(), warning);
  painter.end();
  save_->setIcon(QIcon(ink));
}

void SideMenu::showFirmwareMark() {
  QToolButton* options = entry(ConfigPage::deviceOption);
  if (options == nullptr) return;
  const auto& info = connectionInfo_.value();
  const bool newer = info && info->newerVer.has_value();
  options->setProperty("newFirmware", newer);
  // The mark is the entry's trailing element: a red new-item icon of 24 at its right end.
  auto* mark = options->findChild<QLabel*>("newFirmware", Qt::FindDirectChildrenOnly);
  if (mark == nullptr) {
    mark = new QLabel(options);
    mark->setObjectName("newFirmware");
    mark->setFixedSize(24, 24);
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    mark->setPixmap(paintedIcon("new-releases").pixmap(mark->size(), mark->devicePixelRatioF()));
    auto* row = new QHBoxLayout(options);
    row->setContentsMargins(0, 0, 8, 0);
    row->addStretch();
    row->addWidget(mark);
  }
  mark->setVisible(newer);
}

void SideMenu::save() {
  const auto device = DeviceConfiguration::currentDevice;
  if (!device) return;
  QPointer<SideMenu> self(this);
  const QString success = l10n::AppL10n::of(this).save_success();
  const QString failure = l10n::AppL10n::of(this).save_failed();
  // A save that cannot even be started is a failed save, shown as one.
  try {
    SaveHooks::around([device] { return device->saveAll(); }, [self, device, success, failure](const Future<bool>& done) {
      const bool saved = !done.hasError() && done.result();
      if (saved) {
        auto& unsaved = DeviceList::hasUnsavedChanges();
        if (auto& set = unsaved.value()) set->erase(device->uuid());
        unsaved.notify();
      }
      if (self) SnackBar::show(saved ? success : failure, 2000);
    });
  } catch (const std::exception& e) {
    SnackBar::show(failure + ": " + QString::fromUtf8(e.what()), 4000);
  }
}

// ---- ProfileButton -------------------------------------------------------------------------------

ProfileButton::ProfileButton(QString label, bool selected, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), selected_(selected), onTap_(std::move(onTap)) {
  setObjectName("ProfileButton");
  setFixedSize(120, 55);
  setAttribute(Qt::WA_Hover);
  setCursor(selected_ ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

void ProfileButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor primary = palette().color(QPalette::Highlight);
  const QColor window = palette().color(QPalette::Window);
  QColor background = Qt::transparent;
  if (selected_) {
    background = primary;
    background.setAlpha(64);
  } else if (hovered_) {
    background = QColor(255, 255, 255, 64);
  }
  painter.fillRect(rect(), background);
  // The label in the primary colour, as light or dark as it takes to read on the tile's background
  // (the tint over the window).
  const double a = background.alphaF();
  const QColor under = QColor::fromRgbF(background.redF() * a + window.redF() * (1 - a),
                                        background.greenF() * a + window.greenF() * (1 - a),
                                        background.blueF() * a + window.blueF() * (1 - a));
  QFont font = painter.font();
  font.setPixelSize(14);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(readableVariant(primary, {under}));
  painter.drawText(rect(), Qt::AlignCenter, label_);
}

void ProfileButton::mouseReleaseEvent(QMouseEvent* event) {
  // A click: the main button, let go over the tile.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onTap_();
}

void ProfileButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QWidget::enterEvent(event);
}

void ProfileButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QWidget::leaveEvent(event);
}

}  // namespace quvo::app
