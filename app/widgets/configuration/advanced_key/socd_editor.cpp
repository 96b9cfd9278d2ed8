/*
 * Edits a SOCD record through five radio rows and a check box. A click writes to the record first
 * and then calls draw(), which sets every control back from the record, so the widgets hold no
 * state of their own. draw() also positions the blocks by hand from the present width, and runs
 * again at each resize. Done hands back the edited record and Delete hands back null.
 */
#include "widgets/configuration/advanced_key/socd_editor.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "assets/app_icons.h"
#include "themes_apply.h"
#include "widgets/common/controls.h"
#include "widgets/common/palette_follow.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

namespace {

// The options block is the caption's 20 plus five rows of 34, each with a gap of 14 above it: 20 +
// 5 * 48 = 260.
constexpr int kRowWidth = 430, kRowHeight = 34, kOptionsHeight = 20 + 5 * (kRowHeight + 14);

}  // namespace

AdvancedKeySOCD::AdvancedKeySOCD(std::shared_ptr<SOCD> socdInfo, std::function<void(const AdvancedKeyInfoPtr&)> onClose,
                                 QWidget* parent)
    : QWidget(parent), info_(std::move(socdInfo)) {
  setObjectName(QStringLiteral("AdvancedKeySOCD"));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::AlternateBase);
  const l10n::AppL10n t = textsOf(parent);
  header_ = WidgetContainer::buildHeader(this, QPoint(0, 25), "SOCD : " + t.socd(), t.socd_intro());
  options_ = new QWidget(this);
  auto* column = new QVBoxLayout(options_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  auto* caption = new QLabel(t.cleaning_behaviour(), options_);
  QFont bold = caption->font();
  bold.setBold(true);
  caption->setFont(bold);
  caption->setFixedWidth(317);
  column->addWidget(caption);
  group_ = new QButtonGroup(this);
  // In a group that is not exclusive, a click on the chosen radio would switch it off; the draw()
  // after each click checks it again and clears the others.
  group_->setExclusive(false);  // a stored rule above 4 shows no choice
  for (int mode = 0; mode < SocdTexts::kModes; ++mode) {
    auto* band = new QWidget(options_);
    band->setFixedSize(kRowWidth, kRowHeight);
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(5, 0, 0, 0);
    row->setSpacing(5);
    auto* radio = new QRadioButton(band);
    // The band in the primary container colour; its radio button outlined in a grey that shows on
    // it (a round outline is smoothed into the band and the button's inside: a wide margin).
    followPalette(band, [band, radio] {
      // Runs again when the palette changes. The radio's palette starts from the application's
      // each time, so adjustments do not pile up.
      const QColor fill = KeyboardTheme::current().primaryContainer;
      band->setStyleSheet(QStringLiteral("background: %1;").arg(fill.name()));
      QPalette outlined = QApplication::palette();
      outlined.setColor(QPalette::Mid, readableVariant(outlined.color(QPalette::Mid), {fill}));
      radio->setPalette(outlined);
    });
    // The button's id is the rule's number, so idClicked delivers the value to store.
    group_->addButton(radio, mode);
    row->addWidget(radio);
    // Two arrows pointing left and right, drawn in the text colour of the theme shown.
    auto* arrows = new QLabel(band);
    arrows->setObjectName(QStringLiteral("socdArrows"));
    const QIcon drawing = paintedIcon(QStringLiteral("swap-horizontal"));
    // The icon is kept by value and rendered anew on each call, since a finished pixmap would keep
    // the colours of the old theme.
    followPalette(arrows, [arrows, drawing] { arrows->setPixmap(drawing.pixmap(QSize(18, 18))); });
    row->addWidget(arrows);
    row->addSpacing(5);
    auto* text = new QLabel(SocdTexts::choice(t, mode), band);
    text->setFixedWidth(350);
    row->addWidget(text);
    row->addStretch();
    column->addWidget(band);
    radios_[std::size_t(mode)] = radio;
  }
  // idClicked comes from user clicks and not from setChecked(), so draw() can set the radios
  // without coming back here.
  connect(group_, &QButtonGroup::idClicked, this, [this](int mode) {
    info_->socdMode(mode);
    draw();
  });
  description_ = new QLabel(this);
  description_->setObjectName(QStringLiteral("socdDescription"));
  description_->setWordWrap(true);
  description_->setFixedWidth(240);
  description_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  bottomRow_ = new QWidget(this);
  auto* bottomLayout = new QHBoxLayout(bottomRow_);
  bottomLayout->setContentsMargins(0, 0, 0, 0);
  auto* texts = new QVBoxLayout;
  auto* title = new QLabel(t.both_full_press_active(), bottomRow_);
  title->setFont(bold);
  texts->addWidget(title);
  auto* intro = new QLabel(t.both_full_press_active_intro(), bottomRow_);
  intro->setWordWrap(true);
  intro->setFixedWidth(360);
  texts->addWidget(intro);
  bottomLayout->addLayout(texts);
  bottomLayout->addStretch();
  bottom_ = new QCheckBox(bottomRow_);
  bottom_->setObjectName(QStringLiteral("bottomSwitch"));
  bottom_->setToolTip(t.socd_both_bottom());
  bottomLayout->addWidget(bottom_);
  // clicked is used rather than toggled for the same reason: the setChecked() in draw() must not
  // write to the record.
  connect(bottom_, &QCheckBox::clicked, this, [this](bool on) {
    info_->bottomBehavior(on ? 1 : 0);
    draw();
  });
  done_ = new QPushButton(t.done(), this);
  done_->setFixedSize(90, 32);
  done_->setStyleSheet(filledButtonSheet(QColor(0x2e, 0x7d, 0x32), Qt::white));
  connect(done_, &QPushButton::clicked, this, [this, onClose] {
    if (onClose) onClose(info_);
  });
  delete_ = new QPushButton(t.delete_(), this);
  delete_->setFixedSize(90, 32);
  followErrorFill(delete_);
  connect(delete_, &QPushButton::clicked, this, [onClose] {
    if (onClose) onClose(nullptr);
  });
  layout_ = SocdTexts::layout(width());
  // Comes last because draw() uses every child made above.
  draw();
}

void AdvancedKeySOCD::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The height set in draw() may cause another resize; with the same width it gives the same
  // height, so this settles.
  draw();
}

// Every drawing reads the rule and the switch from the record.
void AdvancedKeySOCD::draw() {
  const l10n::AppL10n t = textsOf(this);
  const int mode = info_->socdMode();
  // Every radio is set, not just the chosen one, because the group does not clear the others.
  for (int m = 0; m < SocdTexts::kModes; ++m) radios_[std::size_t(m)]->setChecked(m == mode);
  description_->setText(SocdTexts::description(t, mode));
  bottom_->setChecked(info_->bottomBehavior() != 0);
  layout_ = SocdTexts::layout(width());
  // Equal minimum and maximum fix the height, so a parent layout can change only the width, on
  // which the arrangement depends.
  setMinimumHeight(layout_.height);
  setMaximumHeight(layout_.height);
  const int a = std::max(0, layout_.left);
  header_->move(a, 25);
  options_->setGeometry(a, 100, kRowWidth, kOptionsHeight);
  // The narrow form puts the description at y 100 + 260 + 20 = 380, under the rules. The wide form
  // puts it 450 to the right of the left edge, as tall as the rules.
  if (layout_.narrow) {
    description_->setGeometry(a, 100 + kOptionsHeight + 20, 240, 80);
  } else {
    description_->setGeometry(a + kRowWidth + 20, 100, 240, kOptionsHeight);
  }
  bottomRow_->setGeometry(a, layout_.bottomY, layout_.bottomWidth, 60);
  // Both buttons are placed from the right edge: Done ends 23 before it and starts at 113, Delete
  // ends at 125, which leaves 12 between them.
  done_->move(width() - 23 - done_->width(), 10);
  delete_->move(width() - 125 - delete_->width(), 10);
}

}  // namespace quvo::app
