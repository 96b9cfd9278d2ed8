/*
 * Builds the upgrade page's widgets once and refills them from the model when the run's state
 * reports a change. Such changes pass through scheduleRefresh, which folds a burst of them into
 * one refresh; the progress bar and the log lines are built by StateBuilders bound to their own
 * values. Clicks travel the other way, from the buttons to the state or the model. The run can
 * outlast the page, so the constructor hooks the page in through the closePage callback and the
 * destructor takes it out again.
 */
#include "widgets/firmware_upgrade/firmware_upgrade_page.h"

#include "utilitys/devices/device_list.h"
#include "widgets/common/navigator.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "l10n/l10n_scope.h"
#include "themes_apply.h"
#include "utilitys/firmware/firmware_upgrade_service.h"
#include "utilitys/state/state_builder.h"
#include "widgets/common/palette_follow.h"

namespace quvo::app {

using firmware::UpgradeStepState;

namespace {

// The firmware list with its hint. As every drop-down of the application, it takes the wheel only
// once the user went to it: elsewhere the wheel scrolls the page and chooses nothing.
class FirmwareChoiceBox final : public QComboBox {
 public:
  // StrongFocus accepts focus by click and Tab but not by wheel. With WheelFocus, turning the
  // wheel would itself give the box the focus that wheelEvent tests for.
  explicit FirmwareChoiceBox(QWidget* parent) : QComboBox(parent) { setFocusPolicy(Qt::StrongFocus); }

 protected:
  void wheelEvent(QWheelEvent* event) override {
    if (hasFocus()) QComboBox::wheelEvent(event);
    else event->ignore();
  }
};


constexpr int kLabelColumnWidth = 90;
constexpr int kStateIconSize = 18;
constexpr int kProgressSteps = 1000;

// The texts of the localization scope the page lies in; English outside every scope.
l10n::AppL10n pageTexts(const QObject* page) {
  if (l10n::L10nScope::find(page) != nullptr) return l10n::AppL10n::of(page);
  return l10n::AppL10n(std::make_shared<l10n::AppLocalizationsEn>());
}

// The text of `widget` in a colour made from the theme's palette, made again after a theme switch.
void setTextColour(QWidget* widget, std::function<QColor(const QPalette&)> colour) {
  followPalette(widget, [widget, colour = std::move(colour)] {
    QPalette palette = widget->palette();
    // The colour is made from the application's palette, not the widget's. The widget's own
    // WindowText is what gets written here, so reading it back would fade an already faded colour
    // again at each theme switch.
    palette.setColor(QPalette::WindowText, colour(QApplication::palette()));
    widget->setPalette(palette);
  });
}

// The theme's text faded toward the window by `opacity`, as far as it still reads.
void setOpacity(QLabel* label, double opacity) {
  setTextColour(label, [opacity](const QPalette& theme) {
    const QColor text = theme.color(QPalette::WindowText), window = theme.color(QPalette::Window);
    // Mixes each channel linearly into an opaque colour: at opacity 0.6, black text on a white
    // window gives 0 * 0.6 + 1 * 0.4 = 0.4, a dark grey.
    const QColor faded = QColor::fromRgbF(text.redF() * opacity + window.redF() * (1 - opacity),
                                          text.greenF() * opacity + window.greenF() * (1 - opacity),
                                          text.blueF() * opacity + window.blueF() * (1 - opacity));
    return readableVariant(faded, {window});
  });
}

void setErrorColour(QWidget* widget) { setTextColour(widget, [](const QPalette& theme) { return errorColor(theme); }); }

QLabel* heading(QWidget* parent) {
  auto* label = new QLabel(parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

// A section of the page, outlined in the theme's Mid colour, which every theme keeps readable
// against its window (the style's own panel frame all but vanishes on a dark window).
class Section final : public QFrame {
 public:
  // The style never paints this frame shape, since paintEvent does not call the base class. It
  // still gives the frame a width, which keeps the contents off the outline.
  explicit Section(QWidget* parent) : QFrame(parent) { setFrameShape(QFrame::StyledPanel); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(Qt::NoBrush);
    // The inset of half a pixel centres the 1-pixel pen on the outermost pixels, so the straight
    // edges stay sharp and no part of the line is cut off at the widget's border.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  }
};

QFrame* card(QWidget* parent) { return new Section(parent); }

// A succeeded step's mark: a check mark in a circle, the circle in the theme's primary colour and
// the mark in the colour drawn on it.
QPixmap checkInCircle(const QPalette& theme, qreal scale) {
  // The size is in physical pixels, while the drawing below uses logical ones: at scale 2 the
  // pixmap is 36 pixels wide, and the device pixel ratio lets the same 18-unit coordinates fill
  // it.
  QPixmap pixmap(QSize(kStateIconSize, kStateIconSize) * scale);
  pixmap.setDevicePixelRatio(scale);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(theme.color(QPalette::Highlight));
  painter.drawEllipse(QRectF(0.5, 0.5, kStateIconSize - 1, kStateIconSize - 1));
  QPen pen(theme.color(QPalette::HighlightedText), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  const qreal unit = kStateIconSize / 18.0;  // the mark is drawn on an 18-px grid
  QPainterPath mark;
  mark.moveTo(4.8 * unit, 9.4 * unit);
  mark.lineTo(7.8 * unit, 12.4 * unit);
  mark.lineTo(13.4 * unit, 6.2 * unit);
  painter.drawPath(mark);
  return pixmap;
}

// An empty icon means the style has nothing to show. refreshSteps deals with success before asking
// here, and a pending step leaves its icon space blank.
QIcon stateIcon(const QStyle* style, UpgradeStepState state) {
  switch (state) {
    case UpgradeStepState::success: break;  // drawn by the page (checkInCircle)
    case UpgradeStepState::running: return style->standardIcon(QStyle::SP_BrowserReload);
    case UpgradeStepState::failure: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case UpgradeStepState::pending: break;
  }
  return {};
}

// Empties a layout so that it can be filled again. takeAt hands over the item but does not delete
// its widget, which still belongs to its parent widget; removing only the items would leave the
// old rows on screen.
void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    if (QLayout* inner = item->layout()) clearLayout(inner);
    // For a nested layout the item is the layout object itself, so it goes last, after its own
    // contents have been cleared.
    delete item;
  }
}

}  // namespace

FirmwareUpgrade::FirmwareUpgrade(bool nightly, firmware::FirmwareDeviceSource devices, QWidget* parent)
    : FirmwareUpgrade(nightly, std::move(devices), firmware::UpgradeTiming{}, parent) {}

FirmwareUpgrade::FirmwareUpgrade(bool nightly, firmware::FirmwareDeviceSource devices, firmware::UpgradeTiming timing,
                                 QWidget* parent)
    : QWidget(parent), nightly_(nightly), model_(nightly, std::move(devices), timing) {
  setObjectName("FirmwareUpgrade");
  // The page's texts are one point larger than the application's (a font without a point size
  // counts as 14).
  QFont larger = font();
  // pointSizeF is -1 for a font sized in pixels, which therefore ends up at 15 points; a 10-point
  // font becomes 11.
  larger.setPointSizeF((larger.pointSizeF() > 0 ? larger.pointSizeF() : 14.0) + 1.0);
  setFont(larger);

  // The widgets have to exist before the first refresh, which writes to them without checking for
  // null.
  buildLayout();
  connect(&model_.state(), &firmware::FirmwareUpgradeState::changed, this, &FirmwareUpgrade::scheduleRefresh);
  // The callback is stored in the state, which can live longer than the page. The guarded pointer
  // turns null when the page is destroyed, so a late call does nothing.
  QPointer<FirmwareUpgrade> self(this);
  model_.state().closePage = [self] {
    if (self) self->closePage();
  };
  refresh();
}

FirmwareUpgrade::~FirmwareUpgrade() {
  // A run still under way goes on without the page.
  model_.state().closePage = nullptr;
  // The callback is already cleared, so nothing done here can reach back into a page being
  // destroyed. closeEvent may have made this call before; a page deleted without being closed
  // makes it only here.
  model_.state().pageClosed();
}

QString FirmwareUpgrade::toStrVersion(int version) { return firmware::toStrVersion(version); }

Future<std::optional<firmware::FirmwareConfig>> FirmwareUpgrade::getFirmwareConfig(int pid, QString base) {
  return FirmwareUpgradeService::getFirmwareConfig(pid, std::move(base));
}

void FirmwareUpgrade::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The scope is looked up when the page is shown, as its place in the widget tree can change
  // after construction. Remembering the scope keeps a second show from connecting to the same
  // signal twice.
  if (auto* scope = l10n::L10nScope::find(this); scope != nullptr && scope != languageScope_) {
    languageScope_ = scope;
    connect(scope, &l10n::L10nScope::localeChanged, this, [this] {
      model_.setTexts(pageTexts(this));
      refresh();
    });
  }
  // The texts go in before firstBuild, so that whatever it logs is in the page's language. Both
  // calls run at every show, not just the first.
  model_.setTexts(pageTexts(this));
  model_.state().firstBuild();
  refresh();
}

void FirmwareUpgrade::closeEvent(QCloseEvent* event) {
  model_.state().pageClosed();
  QWidget::closeEvent(event);
}

void FirmwareUpgrade::closePage() {
  // The signal goes out before close(), so whoever holds the page can take it off its stack. The
  // page is still used afterwards, so a directly connected slot must not delete it on the spot.
  emit closeRequested();
  close();
}

// ---- layout ----

void FirmwareUpgrade::buildLayout() {
  auto* outer = new QVBoxLayout(this);

  auto* appBar = new QHBoxLayout;
  back_ = new QToolButton(this);
  back_->setObjectName("back");
  back_->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
  back_->setAutoRaise(true);
  connect(back_, &QToolButton::clicked, this, &FirmwareUpgrade::closePage);
  title_ = heading(this);
  appBar->addWidget(back_);
  appBar->addWidget(title_, 1);
  outer->addLayout(appBar);

  auto* scroll = new QScrollArea(this);
  // Lets the content follow the width of the view, so that word-wrapped labels break their lines
  // instead of running out sideways.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll);
  auto* column = new QVBoxLayout(content);
  column->addWidget(buildStrandedSection());
  column->addWidget(buildDeviceInfoSection());
  column->addWidget(buildStepsSection());
  column->addWidget(buildDevControls());
  column->addWidget(buildLogSection());
  retry_ = new QPushButton(content);
  retry_->setObjectName("retry");
  // Retry and the developer's upgrade button start a run through the same call; they differ only
  // in when refresh shows and enables them.
  connect(retry_, &QPushButton::clicked, this, [this] { model_.state()._triggerUpgrade(); });
  column->addWidget(retry_);
  column->addStretch(1);
  scroll->setWidget(content);
  outer->addWidget(scroll, 1);
}

QWidget* FirmwareUpgrade::buildStrandedSection() {
  // The section is created under the page and moves to the scrolled content when buildLayout adds
  // it to that column. The other build methods rely on the same reparenting.
  stranded_ = card(this);
  stranded_->setObjectName("stranded");
  auto* column = new QVBoxLayout(stranded_);
  strandedMessage_ = new QLabel(stranded_);
  auto* message = strandedMessage_;
  message->setObjectName("strandedMessage");
  message->setWordWrap(true);
  setErrorColour(message);
  column->addWidget(message);
  restartDevice_ = new QPushButton(stranded_);
  restartDevice_->setObjectName("restartDevice");
  connect(restartDevice_, &QPushButton::clicked, this, [this] { model_.state().restartIntoFirmware(); });
  column->addWidget(restartDevice_, 0, Qt::AlignLeft);
  return stranded_;
}

QWidget* FirmwareUpgrade::buildDeviceInfoSection() {
  QFrame* section = card(this);
  auto* column = new QVBoxLayout(section);
  deviceTitle_ = heading(section);
  column->addWidget(deviceTitle_);
  deviceRows_ = new QGridLayout;
  deviceRows_->setColumnMinimumWidth(0, kLabelColumnWidth);
  deviceRows_->setColumnStretch(1, 1);
  // Makes the label pairs that refresh fills from deviceInfoRows. refresh finds them by grid
  // position and casts without a check, so column 0 and column 1 must both hold a QLabel in each
  // row.
  for (int row = 0; row < 5; ++row) {
    auto* label = new QLabel(section);
    label->setFixedWidth(kLabelColumnWidth);
    setOpacity(label, 0.6);
    auto* value = new QLabel(section);
    value->setObjectName(QString("deviceInfoValue%1").arg(row));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    deviceRows_->addWidget(label, row, 0);
    deviceRows_->addWidget(value, row, 1);
  }
  column->addLayout(deviceRows_);
  return section;
}

QWidget* FirmwareUpgrade::buildStepsSection() {
  QFrame* section = card(this);
  auto* column = new QVBoxLayout(section);
  stepsTitle_ = heading(section);
  column->addWidget(stepsTitle_);
  stepsPlaceholder_ = new QLabel(section);
  column->addWidget(stepsPlaceholder_);
  stepRows_ = new QVBoxLayout;
  column->addLayout(stepRows_);
  // The value handed to the builder is ignored in favour of progressBar, which clamps it and also
  // requires a step that owns it. Without both, an empty widget takes the place of the bar.
  column->addWidget(new StateBuilder<double>(
      model_.state().progressValue(),
      [this](QWidget* parent, const std::optional<double>&, StateListener<double>&) -> QWidget* {
        const std::optional<double> value = model_.progressBar();
        if (!value) return new QWidget(parent);
        auto* bar = new QProgressBar(parent);
        bar->setObjectName("progress");
        bar->setRange(0, kProgressSteps);
        bar->setTextVisible(false);
        bar->setValue(static_cast<int>(*value * kProgressSteps));
        return bar;
      },
      {}, section));
  return section;
}

QWidget* FirmwareUpgrade::buildDevControls() {
  devControls_ = new QWidget(this);
  auto* column = new QVBoxLayout(devControls_);
  column->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout;
  upgrade_ = new QPushButton(devControls_);
  upgrade_->setObjectName("upgrade");
  connect(upgrade_, &QPushButton::clicked, this, [this] { model_.state()._triggerUpgrade(); });
  options_ = new FirmwareChoiceBox(devControls_);
  options_->setObjectName("firmwareOptions");
  // Keeps a long firmware name from widening the whole row: the box asks for room for ten
  // characters, takes more only through its stretch, and the opened list cuts long names at the
  // right.
  options_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  options_->setMinimumContentsLength(10);
  options_->view()->setTextElideMode(Qt::ElideRight);
  // activated is sent only for a choice made by the user. With currentIndexChanged, the
  // setCurrentIndex call in refreshDevControls would come back as a new selection.
  connect(options_, &QComboBox::activated, this, [this](int index) { model_.state().select(index); });
  upload_ = new QPushButton(devControls_);
  upload_->setObjectName("uploadFirmware");
  upload_->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  connect(upload_, &QPushButton::clicked, this, &FirmwareUpgrade::pickAndAddFirmware);
  row->addWidget(upgrade_);
  row->addWidget(options_, 1);
  row->addWidget(upload_);
  column->addLayout(row);
  auto* errorRow = new QHBoxLayout;
  manualError_ = new QLabel(devControls_);
  manualError_->setObjectName("manualError");
  setErrorColour(manualError_);
  manualError_->setWordWrap(true);
  errorRow->addWidget(manualError_, 1);
  reloadList_ = new QPushButton(devControls_);
  reloadList_->setObjectName("reloadList");
  reloadList_->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  connect(reloadList_, &QPushButton::clicked, this, [this] { model_.state().reloadManualOptions(); });
  errorRow->addWidget(reloadList_, 0, Qt::AlignTop);
  column->addLayout(errorRow);
  return devControls_;
}

QWidget* FirmwareUpgrade::buildLogSection() {
  QFrame* section = card(this);
  auto* column = new QVBoxLayout(section);
  logToggle_ = new QToolButton(section);
  logToggle_->setObjectName("logToggle");
  logToggle_->setCheckable(true);
  logToggle_->setChecked(false);
  logToggle_->setArrowType(Qt::RightArrow);
  logToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  logToggle_->setAutoRaise(true);
  column->addWidget(logToggle_);
  // Builds one selectable label per log line from the whole list, or a single line saying that the
  // log is empty.
  logLines_ = new StateBuilder<QStringList>(
      model_.state().logLines(),
      [this](QWidget* parent, const std::optional<QStringList>& lines, StateListener<QStringList>&) -> QWidget* {
        auto* box = new QWidget(parent);
        auto* list = new QVBoxLayout(box);
        list->setContentsMargins(0, 0, 0, 0);
        if (!lines || lines->isEmpty()) {
          list->addWidget(new QLabel(model_.texts().fw_log_empty(), box));
          return box;
        }
        for (const QString& line : *lines) {
          auto* label = new QLabel(line, box);
          label->setWordWrap(true);
          label->setTextInteractionFlags(Qt::TextSelectableByMouse);
          list->addWidget(label);
        }
        return box;
      },
      {}, section);
  logLines_->setObjectName("logLines");
  // Has to match the unchecked toggle by hand, because toggled is sent only when the checked state
  // changes.
  logLines_->setVisible(false);
  column->addWidget(logLines_);
  connect(logToggle_, &QToolButton::toggled, this, [this](bool open) {
    logToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    logLines_->setVisible(open);
  });
  return section;
}

// ---- rebuilding from the state ----

void FirmwareUpgrade::scheduleRefresh() {
  // While a refresh is waiting, further changes add nothing, as that refresh will read the latest
  // state anyway.
  if (refreshPending_) return;
  refreshPending_ = true;
  // Runs once control returns to the event loop. With the page as context, the call is dropped if
  // the page is destroyed first.
  QTimer::singleShot(0, this, [this] {
    // Cleared before the refresh, so that a change reported while it runs schedules another one
    // instead of being lost.
    refreshPending_ = false;
    refresh();
  });
}

// Sets the fixed texts as well as the values, because a language switch comes through here too;
// the build methods leave most texts empty for that reason.
void FirmwareUpgrade::refresh() {
  const l10n::AppL10n& t = model_.texts();
  title_->setText(t.upgrade_firmware());
  back_->setEnabled(model_.backEnabled());

  deviceTitle_->setText(t.fw_device_info_title());
  const auto rows = model_.deviceInfoRows();
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    static_cast<QLabel*>(deviceRows_->itemAtPosition(row, 0)->widget())->setText(rows[row].label);
    static_cast<QLabel*>(deviceRows_->itemAtPosition(row, 1)->widget())->setText(rows[row].value);
  }

  refreshSteps();
  refreshDevControls();

  logToggle_->setText(t.fw_log_title());
  retry_->setText(t.retry());
  retry_->setVisible(model_.showRetry());
  // Visibility and enabling are separate: after a failure the button stays in view but is locked
  // while a restart is under way.
  retry_->setEnabled(!model_.state().restarting());
  stranded_->setVisible(model_.state().strandedInBootloader());
  strandedMessage_->setText(t.fw_stranded_message());
  // The message has a narrower condition than the section around it, so the restart button can be
  // shown without it.
  strandedMessage_->setVisible(model_.state().nothingToWrite());
  restartDevice_->setText(t.fw_restart_device());
  restartDevice_->setEnabled(!model_.state().restarting());
}

void FirmwareUpgrade::refreshSteps() {
  stepsTitle_->setText(model_.texts().fw_upgrade_steps_title());
  const auto rows = model_.visibleSteps();
  stepsPlaceholder_->setText(model_.texts().fw_upgrade_steps_placeholder());
  stepsPlaceholder_->setVisible(rows.empty());
  // The rows are built anew each time, since their count, numbers, colours and icons can all
  // differ from the last refresh.
  clearLayout(stepRows_);
  for (const auto& step : rows) {
    // The title's parent is the section that also holds the rows' layout, so the line has its
    // proper parent from the start.
    auto* line = new QWidget(stepsTitle_->parentWidget());
    line->setObjectName("stepRow");
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(step.text, line);
    label->setObjectName("stepLabel");
    if (step.state == UpgradeStepState::success) setOpacity(label, 0.6);
    if (step.state == UpgradeStepState::failure) setErrorColour(label);
    layout->addWidget(label, 1);
    if (step.percent) {
      auto* percent = new QLabel(*step.percent, line);
      percent->setObjectName("stepPercent");
      layout->addWidget(percent);
    }
    auto* icon = new QLabel(line);
    icon->setObjectName("stepIcon");
    // The size is fixed even when no picture follows, which keeps the percentages of all rows in
    // line.
    icon->setFixedSize(kStateIconSize, kStateIconSize);
    if (step.state == UpgradeStepState::success) {
      // The pixmap has the theme's colours painted into it, so it must be drawn again after a
      // theme switch.
      followPalette(icon, [icon] { icon->setPixmap(checkInCircle(icon->palette(), icon->devicePixelRatioF())); });
    } else if (const QIcon image = stateIcon(style(), step.state); !image.isNull()) {
      icon->setPixmap(image.pixmap(kStateIconSize, kStateIconSize));
    }
    layout->addWidget(icon);
    stepRows_->addWidget(line);
  }
}

void FirmwareUpgrade::refreshDevControls() {
  devControls_->setVisible(model_.devControlsShown());
  // Hidden controls keep their old contents; the refresh that shows them fills them first-hand.
  if (!model_.devControlsShown()) return;
  const l10n::AppL10n& t = model_.texts();
  upgrade_->setText(t.upgrade_firmware());
  upgrade_->setEnabled(model_.upgradeEnabled());
  upload_->setText(t.fw_upload_firmware());
  upload_->setEnabled(model_.choosingEnabled());

  const QStringList texts = model_.optionTexts();
  // The entries are compared before they are replaced, so a refresh with the same texts does not
  // clear a list the user may have open.
  QStringList shown;
  for (int i = 0; i < options_->count(); ++i) shown << options_->itemText(i);
  if (shown != texts) {
    // clear and addItems can move the current index on their own; the blocker keeps those moves
    // from going out as signals.
    const QSignalBlocker block(options_);
    options_->clear();
    options_->addItems(texts);
  }
  options_->setPlaceholderText(model_.optionHint());
  // Comes after the refill, which may have lost the index. Without a selection it is -1, and the
  // box then shows the placeholder text set just above.
  options_->setCurrentIndex(model_.state().selection().value_or(-1));
  options_->setEnabled(model_.choosingEnabled());

  const auto& error = model_.state().manualError();
  manualError_->setText(error.value_or(QString()));
  manualError_->setVisible(error.has_value());
  reloadList_->setText(t.reload());
  reloadList_->setVisible(model_.reloadShown());
  reloadList_->setEnabled(model_.reloadEnabled());
}

void FirmwareUpgrade::pickAndAddFirmware() {
  if (!model_.choosingEnabled()) return;
  auto* dialog = new QFileDialog(this, model_.texts().fw_upload_firmware());
  dialog->setObjectName("firmwareFileDialog");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilter("Firmware (*.bin)");
  dialog->setDefaultSuffix("bin");
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { model_.addLocalFile(path); });
  // open() returns at once, and a chosen path arrives later through fileSelected, which is why
  // addLocalFile tests the conditions again. Cancelling sends no path, and the dialog deletes
  // itself when closed.
  dialog->open();
}

// Returns one shared object by reference: a change made through it applies to pages made
// afterwards, while an existing page keeps the values it was constructed with.
firmware::UpgradeTiming& screenUpgradeTiming() {
  static firmware::UpgradeTiming timing;
  return timing;
}

FirmwareUpgrade* makeFirmwareUpgradePage(bool nightly, Navigator* navigator) {
  auto* page = new FirmwareUpgrade(nightly, DeviceList::firmwareDeviceSource(), screenUpgradeTiming(), navigator);
  QObject::connect(page, &FirmwareUpgrade::closeRequested, navigator, [navigator, page] {
    // pop acts on the top of the stack, so with another page above this one it would remove the
    // wrong page.
    if (navigator->top() == page) navigator->pop();
  });
  return page;
}

}  // namespace quvo::app
