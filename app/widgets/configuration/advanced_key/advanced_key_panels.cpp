/*
 * Makes the three panels shown with the keyboard: a menu of binding kinds, a list of existing
 * bindings as tiles, and the boxes that show the keys picked for a new one. A kind travels as an
 * index from 0 to 3, which selects its texts and icon and is what the menu reports. The menu and
 * the list take their contents at construction and are not updated afterwards. The entry panel
 * alone listens to shared state, redrawing its boxes as the selection changes. The panels change
 * no binding themselves; clicks go out through the callbacks given to them.
 */
#include "widgets/configuration/advanced_key/advanced_key_panels.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "assets/app_icons.h"
#include "utilitys/keys/key_layout.h"
#include "widgets/common/controls.h"
#include "widgets/common/flow_layout.h"
#include "widgets/common/palette_follow.h"
#include "widgets/configuration/advanced_key/advanced_key_editors_model.h"
#include "widgets/configuration/advanced_key/fitted_key_name.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

namespace {

// Shared by the three panels so that they line up side by side. The menu's positions are fixed and
// depend on it: its last button ends at 374.
constexpr int kPanelHeight = 460;

struct KindTexts {
  QString shortName, title, intro;
  const char* icon;  // the name of the kind's drawing, in the text colour of the theme in force
};

// Any index other than 0, 1 or 2 gives the toggle key's texts, -1 included, so a caller that must
// tell an unknown kind apart tests the index first.
KindTexts kindTexts(int index, const l10n::AppL10n& t) {
  switch (index) {
    case 0: return {"DKS", t.dks(), t.dks_intro(), "flash-auto"};
    case 1: return {"MT", t.mod_tap(), t.mod_tap_intro(), "gesture-touch"};
    case 2: return {"SOCD", t.socd(), t.socd_intro(), "swap-horizontal"};
    default: return {"TK", t.toggle_key(), t.toggle_key_intro(), "toggle-on"};
  }
}

// The kind's icon and short name side by side; `boxed` frames them in a small box. On a chosen
// menu button they take the colour of text on the primary colour.
QWidget* kindBadge(const KindTexts& k, bool boxed, QWidget* parent, bool chosen = false) {
  // Without the box the margins are 0, so the badge lines up with the labels beside it in a tile's
  // head.
  auto* badge = new QFrame(parent);
  badge->setObjectName(QStringLiteral("kindBadge"));
  auto* row = new QHBoxLayout(badge);
  row->setContentsMargins(boxed ? 6 : 0, boxed ? 3 : 0, boxed ? 6 : 0, boxed ? 3 : 0);
  row->setSpacing(4);
  auto* icon = new QLabel(badge);
  icon->setObjectName(QStringLiteral("kindIcon"));
  const QIcon drawing = paintedIcon(QString::fromLatin1(k.icon));
  // Drawn again after a theme switch, in the new text colour.
  followPalette(icon, [icon, drawing, chosen] {
    icon->setPixmap(drawing.pixmap(QSize(18, 18), chosen ? QIcon::Selected : QIcon::Normal));
  });
  row->addWidget(icon);
  row->addWidget(new QLabel(k.shortName, badge));
  if (boxed) {
    // The rule names the badge itself, so the border is not drawn around the icon and the text
    // inside it as well.
    followStyleSheet(badge, [chosen] {
      const KeyboardTheme theme = KeyboardTheme::current();
      return QStringLiteral("#kindBadge { border: 1px solid %1; border-radius: 4px; }")
          .arg((chosen ? theme.onPrimary : theme.onSurface).name());
    });
  }
  // The badge lies on a button, which must get the clicks made on it. This runs after the labels
  // are added, because it reaches only the children that exist by then.
  for (QWidget* w : badge->findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
  badge->setAttribute(Qt::WA_TransparentForMouseEvents);
  return badge;
}

// Turns a binding's kind into the index that kindTexts and the menu use; a value that matches no
// case gives -1.
int menuIndexOf(AdvancedKeyKind kind) {
  switch (kind) {
    case AdvancedKeyKind::dynamicKeystroke: return 0;
    case AdvancedKeyKind::modTap: return 1;
    case AdvancedKeyKind::socd: return 2;
    case AdvancedKeyKind::toggleKey: return 3;
  }
  return -1;
}

// The size is in pixels, as the boxes and panels it is used in are.
QLabel* bold(const QString& text, int size, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont f = label->font();
  f.setBold(true);
  f.setPixelSize(size);
  label->setFont(f);
  return label;
}

}  // namespace

// ---- Menu ---------------------------------------------------------------------------------------

QString AdvancedKeyMenu::shortName(int index) { return kindTexts(index, textsOf(nullptr)).shortName; }

AdvancedKeyMenu::AdvancedKeyMenu(int selected, std::function<void(int)> onSelected, QWidget* parent)
    : QWidget(parent) {
  // The buttons are placed by hand in a container of fixed size, so a fifth kind would need room
  // here as well as texts in kindTexts.
  setObjectName(QStringLiteral("AdvancedKeyMenu"));
  setFixedSize(300, kPanelHeight);
  const l10n::AppL10n t = textsOf(parent);
  auto* container = new WidgetContainer({}, 300, kPanelHeight, this);
  WidgetContainer::buildHeader(container, QPoint(25, 17), t.create_new());
  // The loop's index is the kind: it picks the texts, marks the chosen button and is the value
  // handed to onSelected.
  for (int i = 0; i < 4; ++i) {
    const KindTexts k = kindTexts(i, t);
    // The icon and short name in their box, the kind's name beside it.
    auto* button = new QPushButton(container);
    button->setObjectName("kind" + k.shortName);
    button->setAccessibleName(k.shortName + ' ' + k.title);
    auto* face = new QHBoxLayout(button);
    face->setContentsMargins(12, 0, 12, 0);
    face->setSpacing(12);
    face->addWidget(kindBadge(k, true, button, i == selected), 0, Qt::AlignVCenter);
    auto* title = new QLabel(k.title, button);
    title->setObjectName(QStringLiteral("kindTitle"));
    title->setWordWrap(true);
    // A label that took the mouse would leave a dead area in the middle of the button.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    face->addWidget(title, 1);
    button->setToolTip(k.intro);
    // The tops are 70, 150, 230 and 310; at a height of 64 this leaves 16 between two buttons.
    button->setGeometry(25, 70 + 80 * i, 250, 64);
    // The chosen kind's button is filled and gets no click connection, so pressing it again does
    // not start the same assignment anew.
    if (i == selected) {
      // Given as a function so that the sheet is built again from the theme in force; the QLabel
      // rule is needed because the texts are child labels, not the button's own text.
      followStyleSheet(button, [] {
        const KeyboardTheme theme = KeyboardTheme::current();
        return filledButtonSheet(theme.primary, theme.onPrimary, QStringLiteral("text-align: left;")) +
               QStringLiteral(" QLabel { color: %1; background: transparent; }").arg(theme.onPrimary.name());
      });
    } else {
      button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; }"));
      connect(button, &QPushButton::clicked, this, [onSelected, i] {
        if (onSelected) onSelected(i);
      });
    }
    buttons_.push_back(button);
  }
}

// ---- List ---------------------------------------------------------------------------------------

QStringList AdvancedKeyList::tileTexts(const AdvancedKeyInfo& info, const l10n::AppL10n& t) {
  // The order is a contract with the list's constructor: the layer is at 0, the short name at 1,
  // and what goes into the squares starts at 2.
  const int kind = menuIndexOf(info.kind());
  QStringList out{"Fn " + QString::number(info.fnLayer), kindTexts(kind, t).shortName};
  // A SOCD binding shows the name of its rule in place of actions, so its tile has a single
  // square.
  if (info.kind() == AdvancedKeyKind::socd) {
    out << SocdTexts::choice(t, static_cast<const SOCD&>(info).socdMode());
    return out;
  }
  // How many actions a kind shows at most: four for a dynamic keystroke, two for a mod-tap, one
  // for the rest.
  const std::size_t shown = info.kind() == AdvancedKeyKind::dynamicKeystroke ? 4
                            : info.kind() == AdvancedKeyKind::modTap         ? 2
                                                                             : 1;
  // A binding without key data gives an empty list, and its tile then has a head but no squares.
  const std::vector<KeyData> actions = info.binding.keyDatas().value_or(std::vector<KeyData>{});
  // Both limits count: a mod-tap with four stored actions shows the first two, and a dynamic
  // keystroke with three shows three.
  for (std::size_t i = 0; i < shown && i < actions.size(); ++i) {
    const KeyLayoutPtr tile = ActionSlots::tileOf(actions[i]);
    // An action without a tile still adds an empty text, so the later actions keep their
    // positions.
    out << (tile ? tile->label : QString());
  }
  return out;
}

AdvancedKeyList::AdvancedKeyList(std::vector<AdvancedKeyInfoPtr> infos, InfoCallback onSelected,
                                 InfoCallback onDelete, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("AdvancedKeyList"));
  setFixedHeight(kPanelHeight);
  const l10n::AppL10n t = textsOf(parent);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 17, 16, 8);
  column->addWidget(bold(t.active_advanced_keys(), 16, this));
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  // Made without a parent; the scroll area takes ownership when it is set as its widget below.
  auto* inner = new QWidget;
  auto* flow = new FlowLayout(inner, 8, 8);
  // The connections of a tile hold the shared pointer, so the binding they report stays alive as
  // long as the tile does, even if the model has dropped it from its list.
  for (const AdvancedKeyInfoPtr& info : infos) {
    auto* tile = new QPushButton(inner);
    tile->setObjectName(QStringLiteral("AdvancedKeyTile"));
    tile->setFixedSize(170, 96);
    const QStringList texts = tileTexts(*info, t);
    auto* row = new QVBoxLayout(tile);
    row->setContentsMargins(8, 6, 8, 6);
    auto* head = new QHBoxLayout;
    auto* layer = new QLabel(texts.value(0), tile);
    // The labels and the divider let the mouse through, so a click on them counts as a click on
    // the tile.
    layer->setAttribute(Qt::WA_TransparentForMouseEvents);
    head->addWidget(layer);
    auto* divider = new QFrame(tile);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(14);
    divider->setAttribute(Qt::WA_TransparentForMouseEvents);
    head->addWidget(divider);
    // An unknown kind gets no badge, since kindTexts would otherwise label it as a toggle key.
    if (const int kind = menuIndexOf(info->kind()); kind >= 0) head->addWidget(kindBadge(kindTexts(kind, t), false, tile));
    head->addStretch(1);
    auto* remove = new QPushButton(style()->standardIcon(QStyle::SP_TrashIcon), QString(), tile);
    remove->setObjectName(QStringLiteral("delete"));
    remove->setFixedSize(24, 24);
    // The delete button lies inside the tile, which is a button too, but takes its own mouse
    // presses; deleting therefore does not also select the binding.
    connect(remove, &QPushButton::clicked, this, [onDelete, info] {
      if (onDelete) onDelete(info);
    });
    head->addWidget(remove);
    row->addLayout(head);
    auto* actions = new QHBoxLayout;
    // Starts behind the layer and the short name, which the head already shows.
    for (int i = 2; i < texts.size(); ++i) {
      // A key's name or a rule's (which takes two lines in some languages), fitted to the square.
      auto* square = new FittedKeyName(texts[i], tile);
      square->setMinimumSize(30, 30);
      square->setStyleSheet(QStringLiteral("QLabel { border: 1px solid palette(mid); border-radius: 4px; }"));
      actions->addWidget(square);
    }
    row->addLayout(actions);
    connect(tile, &QPushButton::clicked, this, [onSelected, info] {
      if (onSelected) onSelected(info);
    });
    flow->addWidget(tile);
    tiles_.push_back(tile);
  }
  scroll->setWidget(inner);
  column->addWidget(scroll, 1);
}

// ---- Entry --------------------------------------------------------------------------------------

AdvancedKeyEntry::AdvancedKeyEntry(int kind, StateData<SelectedPlaces>& selectedKeys, std::function<void()> onCancel,
                                   QWidget* parent)
    : QWidget(parent), selectedKeys_(selectedKeys) {
  static const char* const names[] = {"AdvancedKeyDKSEntry", "AdvancedKeyMTEntry", "AdvancedKeySOCDEntry",
                                      "AdvancedKeyTKEntry"};
  // The clamp keeps the lookup inside the four names: -1 becomes 0 and 7 becomes 3.
  setObjectName(QString::fromLatin1(names[std::clamp(kind, 0, 3)]));
  setFixedHeight(kPanelHeight);
  const l10n::AppL10n t = textsOf(parent);
  const KindTexts k = kindTexts(kind, t);
  const QString prefix = kind == 0 ? "DKS: " : kind == 1 ? "Mod Tap: " : kind == 2 ? "SOCD: " : "Toggle Key: ";
  auto* container = new WidgetContainer({}, std::nullopt, kPanelHeight, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(container);
  header_ = WidgetContainer::buildHeader(container, QPoint(25, 17), prefix + k.title);
  auto* boxes = new QWidget(container);
  auto* row = new QHBoxLayout(boxes);
  row->setSpacing(20);
  // SOCD binds a pair of keys and so needs two boxes; the other kinds sit on one key. The number
  // of boxes also decides how many of the selected places are drawn.
  const std::size_t places = kind == 2 ? 2 : 1;
  for (std::size_t i = 0; i < places; ++i) {
    QLabel* box = bold(QString(), 24, boxes);
    box->setObjectName(QStringLiteral("assignBox"));
    box->setFixedSize(100, 100);
    box->setAlignment(Qt::AlignCenter);
    box->setWordWrap(true);
    // The border's colour is written into the sheet as a value, so the sheet has to be made again
    // when the palette changes.
    followPalette(box, [box] {
      box->setStyleSheet(QStringLiteral("QLabel { border: 2px solid %1; border-radius: 10px; }")
                             .arg(KeyboardTheme::current().primary.name()));
    });
    row->addWidget(box);
    boxes_.push_back(box);
  }
  // This widget stands in no layout of its parent, so it must be given its size here; place()
  // centres it by that width. The position set next holds only until then.
  boxes->adjustSize();
  boxes->move(40, 180);
  cancel_ = new QPushButton(t.cancel(), container);
  cancel_->setFixedSize(90, 32);
  cancel_->move(0, 10);
  connect(cancel_, &QPushButton::clicked, this, [onCancel] {
    if (onCancel) onCancel();
  });
  // Subscribed last, because draw works on the boxes and then on the header and Cancel through
  // place(), all of which must exist at the first call.
  listener_ = selectedKeys_.listen([this](const std::optional<SelectedPlaces>& v) { draw(v.value_or(SelectedPlaces{})); });
}

// The selection belongs to the page's model, which is gone before the page's child widgets are
// deleted: the subscription is cancelled through itself, which does nothing once the state is gone.
AdvancedKeyEntry::~AdvancedKeyEntry() {
  if (listener_) listener_->cancel();
}

void AdvancedKeyEntry::draw(const SelectedPlaces& places) {
  const QString empty = textsOf(this).assign_key();
  // Runs over the boxes, not the places, so surplus places are ignored and missing or null ones
  // show the prompt. With one of two SOCD keys picked, the first box has its label and the second
  // still asks for a key.
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    const KeyLayoutPtr cell = i < places.size() ? places[i] : nullptr;
    boxes_[i]->setText(cell ? cell->label : empty);
    shrinkToFit(boxes_[i], 24, 10);  // a long word of another language still fits its box
  }
  place();
}

// The boxes and Cancel are positioned by hand inside the container, so no layout moves them when
// the panel's width changes.
void AdvancedKeyEntry::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void AdvancedKeyEntry::place() {
  // A panel 600 wide with boxes 240 wide puts them at 180; one narrower than the boxes puts them
  // at 0, so that the first box stays visible.
  if (QWidget* box = boxes_.empty() ? nullptr : boxes_.front()->parentWidget())
    box->move(std::max(0, (width() - box->width()) / 2), 180);
  // Cancel stands at the top right; where the panel is too narrow for it beside the title, it
  // goes under the title.
  const QRect title = header_->geometry();
  // In a panel 600 wide, the button of 90 starts at 487. A title that ends at 460 leaves the gap
  // of 16 and Cancel stays; one that ends at 480 would need 496, so Cancel goes 8 below the title,
  // at its left edge.
  QRect cancel(QPoint(width() - cancel_->width() - 23, 10), cancel_->size());
  if (cancel.left() < title.right() + 16) cancel.moveTopLeft(QPoint(title.left(), title.bottom() + 8));
  cancel_->move(cancel.topLeft());
}

QString AdvancedKeyEntry::boxText(std::size_t place) const {
  // A place without a box gives an empty text, while a box still waiting for its key gives the
  // prompt.
  return place < boxes_.size() ? boxes_[place]->text() : QString();
}

}  // namespace quvo::app
