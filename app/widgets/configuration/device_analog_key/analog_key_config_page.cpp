/*
 * Draws the analog trigger page from the state of AnalogKeyConfigModel and hands the user's edits
 * back to it. When the model reports a change, redraw() compares shape() with the shape last
 * built: an equal one is refreshed in place through the model's notifiers, a different one queues
 * a build from the event loop. build() deletes the page's content and makes it anew, but lifts out
 * the keyboard and the stroke field first and puts them into the new content. The controls edit
 * the selected key's record, and the model then copies the named fields to the other selected keys
 * and writes them to the device.
 */
#include "widgets/configuration/device_analog_key/analog_key_config_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "base/error_text.h"
#include "utilitys/state/state_builder.h"
#include "widgets/common/flow_layout.h"
#include "widgets/common/live_text_label.h"
#include "widgets/common/scroll_hold.h"
#include "widgets/configuration/trigger_options/draggable_levels.h"
#include "widgets/configuration/trigger_options/travel_displays.h"
#include "widgets/configuration/trigger_options/trigger_option_model.h"
#include "widgets/keyboard/keyboard_page_layout.h"
#include "widgets/keyboard/texts_of.h"
#include "widgets/common/palette_follow.h"

namespace quvo::app {

namespace {

constexpr int kColumn = 160, kGap = 16;

// Null children are skipped. The box is returned without a parent: the layout it is added to takes
// it over, and its children with it.
QWidget* column(std::initializer_list<QWidget*> children, int width = kColumn) {
  auto* box = new QWidget();
  box->setFixedWidth(width);
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  for (QWidget* child : children) {
    if (child) v->addWidget(child);
  }
  // Takes the spare height, so that the children stay together at the top when the column stands
  // beside something taller.
  v->addStretch(1);
  return box;
}

// Null children are skipped here too, which lets buildRTMatch() pass nullptr for the levels it
// shows in mode 1 alone.
QWidget* row(std::initializer_list<QWidget*> children, int spacing = kGap) {
  auto* box = new QWidget();
  auto* h = new QHBoxLayout(box);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(spacing);
  for (QWidget* child : children) {
    if (child) h->addWidget(child, 0, Qt::AlignTop);
  }
  return box;
}

QWidget* space(int height) {
  auto* s = new QWidget();
  s->setFixedHeight(height);
  return s;
}

// Writes the log line of a run that ended in a failure.
void logFailure(const Future<Unit>& run, const char* what) {
  // The log text is kept as a bare pointer until the run ends, so callers must pass a string that
  // lives that long, as the literals here do. A run that succeeds logs nothing.
  run.then([what](const Future<Unit>& done) {
    if (done.hasError()) qWarning().noquote() << what << errorText(done.error());
  });
}

}  // namespace

AnalogKeyConfig::AnalogKeyConfig(QuvoDevice device, StateData<int>& profile, KeyPageHost& host, QWidget* parent)
    : QWidget(parent), model_(new AnalogKeyConfigModel(device, host, this)), profile_(profile) {
  setObjectName(QStringLiteral("AnalogKeyConfig"));
  model_->setObjectName(QStringLiteral("AnalogKeyConfigModel"));
  // Comes before the first build, so that the keyboard is made with the selection that
  // workInProgress() handed out.
  if (const auto kept = takeWorkAside<KeptKeySelection>(this)) model_->selectFirst(kept->keys);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  // The warning state is static in TriggerOption and shared by its fields; without this, a warning
  // raised earlier could show in this page's warning line.
  TriggerOption::clearWarns();
  connect(model_, &AnalogKeyConfigModel::changed, this, &AnalogKeyConfig::redraw);
  // The keyboard's presses come with every second answer of the 17 ms poll (about as often as
  // its own timer would bring them), in the same paint as the travel.
  model_->onFastPollAnswered = [this] {
    if (keyboard_) keyboard_->feedbackWithPoll(25);
  };
  // Built directly, not through scheduleBuild(): no control of this page exists yet that could be
  // in the middle of a call.
  build();
  profileListener_ = profile_.listen([this](const std::optional<int>&) {
    logFailure(model_->initConfig(), "Analog key page load stopped:");
  });
}

// The order matters. The profile is only referenced and its listener captures this page, so it is
// cancelled first; then the model's loads, runs and poll are stopped, and only then do the widgets
// go. The model itself is a child of the page and is deleted after this body.
AnalogKeyConfig::~AnalogKeyConfig() {
  if (profileListener_) profileListener_->cancel();
  model_->dispose();
  delete content_;  // before the model whose values it shows
  // A build that finds no key cells lifts the keyboard out of the old content and returns with the
  // loading text, leaving it with no parent to delete it. Otherwise it went with the content
  // above. The same holds for the stroke field.
  if (keyboard_ && keyboard_->parent() == nullptr) delete keyboard_;
  if (strokeOption_ && strokeOption_->parent() == nullptr) delete strokeOption_;
}

// Names what needs other widgets when it changes. The RT mode is cut to 2 because 2 to 127 are
// match values drawn by the same controls: moving from 2 to 40 keeps the shape, and so the slider
// being dragged, while a step to 1 or 0 builds the page again. The record generation is part of it
// because the controls hold the record they were made with.
AnalogKeyConfig::Shape AnalogKeyConfig::shape() const {
  const auto record = model_->editedRecord();
  const int rt = record ? record->rtMode().value_or(0) : 0;
  // The stroke is not part of it: the fields, the levels and the travel displays follow it in
  // place, so the stroke field being typed in stays.
  return {model_->editedKey(), std::min(rt, 2), model_->calibratingAll(), model_->recordGeneration(),
          model_->keyCells().has_value()};
}

// Gives both travel displays the maximum travel of the edited record. This is needed because a
// changed stroke does not change shape() and so leaves the displays standing with their old scale.
void AnalogKeyConfig::showTravelScale() {
  const std::optional<AnalogKeyInfo2> record = model_->editedRecord();
  if (!record) return;
  if (indicator_) indicator_->setMaxTravel(maxTravelMm(*record));
  if (travelRecord_) travelRecord_->plot()->setMaxTravel(maxTravelMm(*record));
}

// The in-place path does by hand what a build would bring: the travel scale, a running poll, and
// fresh values in the fields and the level graphics. It notifies without naming a listener, unlike
// an edit, which names the field it came from.
void AnalogKeyConfig::redraw() {
  if (content_ && shown_ == shape()) {
    showTravelScale();
    model_->ensureStatusTimer();
    model_->fieldsChanged.notify();
    model_->graphicsChanged.notify();
    return;
  }
  scheduleBuild();
}

// Builds run from the event loop: the control that asked may still be running.
std::any AnalogKeyConfig::workInProgress() { return KeptKeySelection{model_->selectedIndices(), 0}; }

// Requests made before the timer fires are folded into one build. The flag is cleared before
// build() runs, so a change reported during the build queues another one instead of being lost.
// The timer is bound to the page and does not fire once the page is gone.
void AnalogKeyConfig::scheduleBuild() {
  if (buildPending_) return;
  buildPending_ = true;
  QTimer::singleShot(0, this, [this] {
    buildPending_ = false;
    build();
  });
}

// Needs the key cells, which are dereferenced unchecked; build() returns before this point while
// there are none. The USB marks and the upper selection limit are taken as they are now, so a
// turned layout needs a new keyboard.
void AnalogKeyConfig::makeKeyboard() {
  KeyboardOptions options;
  options.usbPortPositions = model_->usbMarks();
  options.enableDeviceKeyFeedback = true;
  options.needCtrlToMultiSelect = true;
  options.selectionLimit = {{0, {1, static_cast<int>(model_->keyInfos().size())}}};
  options.onKeySelected = [this](const std::vector<KeyLayoutPtr>& selection) { model_->onKeySelected(selection); };
  keyboard_ = new Keyboard(*model_->keyCells(), model_->selected(), std::move(options), &model_->host());
}

QWidget* AnalogKeyConfig::buildKeyboardArea() {
  auto* holder = new QWidget();
  auto* v = new QVBoxLayout(holder);
  v->setContentsMargins(8, 32, 8, 0);
  // Moves a kept keyboard into the new holder, or a new one for the first time. From here on it is
  // deleted with the content unless build() lifts it out.
  keyboard_->setParent(holder);
  keyboard_->setMinimumHeight(260);
  v->addWidget(keyboard_);
  overlay_ = keyboardDragbox(holder, keyboard_, [this] {
    // Deferred because the rebuild deletes the keyboard and the overlay around it, whose callback
    // is still running here.
    QTimer::singleShot(0, this, [this] {
      // The model turns the cells and marks first. With the old keyboard deleted, build() then
      // makes a new one from the turned cells instead of reusing it.
      model_->rotate();
      delete keyboard_;
      build();
    });
  });
  return overlay_;
}

std::function<void(bool)> AnalogKeyConfig::hintCallback(l10n::TextKey text) {
  // The text is looked up each time the focus arrives, not when the field is made. Losing the
  // focus sets an empty hint, which takes the overlay off the travel record.
  return [this, text](bool focused) { model_->hint.set(focused ? textsOf(this).text(text) : QString()); };
}

// The fields passed are those copied to the other selected keys after an edit, which may be more
// than the one this control shows: typing a trigger level also copies the release level, so the
// other keys get the pair as it stands on the edited key.
TriggerOption* AnalogKeyConfig::field(const AnalogKeyInfo2& record, TriggerOptionType type, AnalogKey2Fields fields,
                                      l10n::TextKey hint) {
  return new TriggerOption(
      record,
      [this, fields](const StateListenerPtr<int>& listener) {
        // The model copies from the edited key's record, so the new value has to be in that record
        // before this runs.
        model_->onValueChangedByNumberOption(fields);
        model_->fieldsChanged.notify({listener});
      },
      hintCallback(hint), model_->fieldsChanged, type);
}

// While dragging, the other selected keys follow without a write to the device; the second
// callback, with send true, writes the result.
QWidget* AnalogKeyConfig::levels(const AnalogKeyInfo2& record, DraggableLevelsType type, AnalogKey2Fields fields) {
  return new DraggableLevels(
      record, type, [this, fields] { model_->onValueChangedByDraggable(fields, false); },
      [this, fields] { model_->onValueChangedByDraggable(fields, true); }, &model_->graphicsChanged);
}

// Needs the stroke field to exist, which build() sees to for every record before it makes the
// panels. The field is placed in the new column here, which makes it part of the content again.
QWidget* AnalogKeyConfig::buildKeyPressIndicatorAndStroke(const AnalogKeyInfo2& record, int key) {
  const auto entry = AnalogKeyConfigModel::travelOf(key);
  const double maxTravel = maxTravelMm(record);
  auto* frame = new QFrame();
  frame->setObjectName(QStringLiteral("TravelBarFrame"));
  frame->setStyleSheet(QStringLiteral("#TravelBarFrame { border: 1px solid gray; border-radius: 8px; }"));
  auto* fl = new QVBoxLayout(frame);
  fl->setContentsMargins(4, kGap, 4, kGap);
  auto* bar = new AnalogKeyIndicator(entry, maxTravel, key, 10, 160, *model_->keyStatus());
  indicator_ = bar;
  bar->setFixedSize(10, 160);
  fl->addWidget(bar);
  // The depth follows the live travel in place: at 60 Hz a label made anew each time would cost
  // more than all the rest of the page. Only its digits change: a new travel repaints those.
  auto* depth = new LiveTextLabel();
  depth->setObjectName(QStringLiteral("PressDepth"));
  const QString prefix = textsOf(this).press_deepth() + ' ';
  // Three decimals, so a travel of 1.25 shows as "1.250mm"; an entry without a value shows as
  // "0.000mm".
  const auto showDepth = [depth, prefix](const std::optional<double>& v) {
    depth->setText(prefix + QString::number(v.value_or(0), 'f', 3) + QStringLiteral("mm"));
  };
  showDepth(entry->value());
  const auto depthListener = entry->listen(showDepth, false);
  // The travel entry is shared by the whole application and outlives this label, so the listener
  // must be cancelled with the label, or the next sample would call into a deleted one. The
  // captured entry keeps itself alive until then.
  connect(depth, &QObject::destroyed, [entry, depthListener] { entry->cancel(depthListener); });
  // A fixed size and its own background: a new text repaints the label alone, instead of laying
  // out the page again and painting the boxes beneath it.
  constexpr int kDepthColumn = 200;
  depth->setFixedSize(kDepthColumn, 60);
  depth->setWordWrap(true);  // two lines in the languages whose words are long
  depth->setAutoFillBackground(true);
  return row({frame, column({depth, strokeOption_.data()}, kDepthColumn)});
}

QWidget* AnalogKeyConfig::buildReleaseAndPress(const AnalogKeyInfo2& record) {
  const AnalogKey2Fields pair{AnalogKey2Field::triggerLevel, AnalogKey2Field::releaseLevel};
  return row({levels(record, DraggableLevelsType::pressRelease, pair),
              column({space(60), field(record, TriggerOptionType::releaseLevel, pair, l10n::TextKey::trigger_arg_desc),
                      field(record, TriggerOptionType::triggerLevel, pair, l10n::TextKey::trigger_arg_desc)},
                     200)});
}

QWidget* AnalogKeyConfig::rtSwitchRow(const AnalogKeyInfo2& record) {
  auto* toggle = new QCheckBox(textsOf(this).enable_rt());
  toggle->setObjectName(QStringLiteral("RtSwitch"));
  // Set before the signal is connected. The other way round, building the page for a key in mode 1
  // or with a match of 40 would emit toggled, and setRtEnabled(true) would put the key into mode
  // 2.
  toggle->setChecked(record.rtMode().value_or(0) != 0);
  connect(toggle, &QCheckBox::toggled, this, [this](bool on) { model_->setRtEnabled(on); });
  return toggle;
}

// The switch is placed in both branches, so it is owned by the result either way. In mode 0 it
// stands alone, since the rapid levels have no effect to set.
QWidget* AnalogKeyConfig::buildRT(const AnalogKeyInfo2& record, QWidget* switchRow) {
  if (record.rtMode().value_or(0) == 0) return column({switchRow, space(kGap)}, 200);
  const AnalogKey2Fields pair{AnalogKey2Field::rapidTriggerLevel, AnalogKey2Field::rapidReleaseLevel};
  return row({levels(record, DraggableLevelsType::rapidTriggerPressRelease, pair),
              column({switchRow, field(record, TriggerOptionType::rapidReleaseLevel, pair, l10n::TextKey::rt_arg_desc),
                      field(record, TriggerOptionType::rapidTriggerLevel, pair, l10n::TextKey::rt_arg_desc)},
                     200)});
}

// Called for a mode other than 0. Mode 1 shows the zone's levels with its two bounds; from 2 up
// the mode is itself the match value and gets the slider.
QWidget* AnalogKeyConfig::buildRTMatch(const AnalogKeyInfo2& record) {
  const int rt = record.rtMode().value_or(0);
  const AnalogKey2Fields zone{AnalogKey2Field::rapidTriggerTop, AnalogKey2Field::rapidTriggerArea};
  const auto t = textsOf(this);
  auto* fullStroke = new QCheckBox(t.full_stroke_rt());
  fullStroke->setObjectName(QStringLiteral("FullStrokeSwitch"));
  fullStroke->setToolTip(t.will_also_enable_rt_match());
  fullStroke->setChecked(rt != 1);
  connect(fullStroke, &QCheckBox::toggled, this, [this](bool on) { model_->setFullStroke(on); });
  QWidget* settings = nullptr;
  if (rt >= 2) {
    auto* swatch = new QLabel();
    swatch->setFixedSize(16, 16);
    swatch->setStyleSheet(QStringLiteral("background: rgba(128, 128, 128, 128);"));
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QStringLiteral("RtMatchSlider"));
    slider->setToolTip(t.rt_match_desc());
    // The range starts at 2 because 0 and 1 in the same field mean off and RT within a zone. Range
    // and value are set before the connections below: raising the slider's initial 0 to 2 emits
    // valueChanged, which would be written to the device as a match of 2.
    slider->setRange(2, 127);
    slider->setValue(rt);
    // In a drag from 2 to 40 the other selected keys follow each move without a write, and the
    // release writes 40 once. valueChanged fires during the drag as well, but is ignored while the
    // slider is held down.
    connect(slider, &QSlider::sliderMoved, this, [this](int v) { model_->setRtMatch(v, false); });
    connect(slider, &QSlider::sliderReleased, this, [this, slider] { model_->setRtMatch(slider->value(), true); });
    // A step by click or key is a whole change of its own.
    connect(slider, &QSlider::valueChanged, this, [this, slider](int v) {
      if (!slider->isSliderDown()) model_->setRtMatch(v, true);
    });
    // Made again with each graphicsChanged, so the number follows the slider during a drag, when
    // the shape stays the same and nothing else is rebuilt.
    auto* value = new StateBuilder<int>(model_->graphicsChanged, [record](QWidget* parent, const std::optional<int>&,
                                                                         StateListener<int>&) {
      auto* label = new QLabel(QString::number(record.rtMode().value_or(0)), parent);
      label->setObjectName(QStringLiteral("RtMatchValue"));
      label->setAlignment(Qt::AlignCenter);
      return label;
    });
    auto* scale = new QWidget();
    auto* sl = new QHBoxLayout(scale);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->addWidget(new QLabel(t.speed()));
    sl->addWidget(value, 1);
    sl->addWidget(new QLabel(t.stable()));
    // The swatch 8 after the caption, the rest of the row empty.
    QWidget* heading = row({new QLabel(t.rt_match()), swatch}, 8);
    // The cast relies on row() giving its box a QHBoxLayout.
    static_cast<QHBoxLayout*>(heading->layout())->addStretch(1);
    settings = column({heading, slider, scale}, 200);
  } else {
    settings = column({field(record, TriggerOptionType::rapidTriggerTop, zone, l10n::TextKey::rt_upperbouind),
                       field(record, TriggerOptionType::rapidTriggerArea, zone, l10n::TextKey::rt_lowerbound)},
                      200);
  }
  return row({rt == 1 ? levels(record, DraggableLevelsType::rapidTriggerBound, zone) : nullptr,
              column({fullStroke, settings}, 200)},
             8);
}

// Calibrate is disabled while all keys are being calibrated. That state is part of shape(), so its
// start and end rebuild the page and the button is made with the right state.
QWidget* AnalogKeyConfig::buildCalibrationButtons() {
  const auto t = textsOf(this);
  auto* box = new QWidget();
  // Each button keeps 8 on its left and right: 8 from the row's edges, 16 between two.
  auto* flow = new FlowLayout(box, 16, 8);
  flow->setContentsMargins(8, 0, 8, 0);
  const struct {
    QString text, name;
    std::function<void()> action;
    bool enabled;
  } buttons[] = {
      {t.calibrate(), QStringLiteral("CalibrateButton"),
       [this] { logFailure(model_->calibrate(), "Calibration stopped:"); }, !model_->calibratingAll()},
      {t.calibrate_all(), QStringLiteral("CalibrateAllButton"),
       [this] { logFailure(model_->calibrateAll(), "Calibrate All stopped:"); }, true},
      {t.reset_zero_pos(), QStringLiteral("ResetZeroButton"),
       [this] { logFailure(model_->resetZeroPosition(), "Zero position stopped:"); }, true},
      {t.apply_settings_to_all_keys(), QStringLiteral("ApplyToAllButton"), [this] { model_->applySettingsToOtherKeys(); },
       true},
  };
  for (const auto& b : buttons) {
    auto* button = new QPushButton(b.text, box);
    button->setObjectName(b.name);
    button->setEnabled(b.enabled);
    connect(button, &QPushButton::clicked, this, b.action);
    flow->addWidget(button);
  }
  return box;
}

QWidget* AnalogKeyConfig::buildPanels(const AnalogKeyInfo2& record, int key) {
  auto* box = new QWidget();
  auto* flow = new FlowLayout(box, kGap, kGap);
  flow->addWidget(buildKeyPressIndicatorAndStroke(record, key));
  flow->addWidget(buildReleaseAndPress(record));
  flow->addWidget(buildRT(record, rtSwitchRow(record)));
  if (record.rtMode().value_or(0) != 0) flow->addWidget(buildRTMatch(record));
  return box;
}

void AnalogKeyConfig::build() {
  ++builds_;
  // Noted before anything is moved: taking a widget out of its parent hides it and costs it the
  // focus, and the end of the build gives it back.
  const bool strokeFocused = strokeOption_ && strokeOption_->input()->lineEdit()->hasFocus();
  // A new build shows the page where the user had scrolled it (a calibration or a new selection
  // rebuilds it under the button or key just pressed).
  const auto* before = qobject_cast<QScrollArea*>(content_.data());
  const int scrolled = before ? before->verticalScrollBar()->value() : 0;
  // The focus leaves what is rebuilt now, while its fields still hear it go (their hint goes with
  // it): else it would pass on to the next field as the old ones are taken away, and bring up that
  // field's hint with no field focused.
  QWidget* focused = QApplication::focusWidget();
  const bool keyboardFocused = keyboard_ && focused && (focused == keyboard_ || keyboard_->isAncestorOf(focused));
  if (focused && content_ && content_->isAncestorOf(focused) && !strokeFocused) focused->clearFocus();
  if (content_) {
    // Without a parent, the keyboard and the stroke field survive the deletion of the content
    // below, which takes its remaining children with it.
    if (keyboard_) keyboard_->setParent(nullptr);  // kept across rebuilds
    if (strokeOption_) strokeOption_->setParent(nullptr);
    delete content_;  // builds run from the event loop, never inside one of its controls
  }
  overlay_ = nullptr;
  // Recorded before the early return as well. The loading page thus has a shape without key cells,
  // and the first redraw after the cells arrive differs from it and builds the real page.
  shown_ = shape();
  if (!model_->keyCells()) {
    content_ = loadingText(this);
    layout()->addWidget(content_);
    return;
  }
  if (!keyboard_) makeKeyboard();
  model_->ensureStatusTimer();
  model_->readKeyStatus();
  const int key = model_->editedKey();
  const std::optional<AnalogKeyInfo2> record = model_->editedRecord();
  // The stroke field is bound to the record it was made with, so it is kept only for the same key
  // and the same record generation. Switching RT on for key 5 rebuilds the page around the field
  // and its half-typed text; selecting key 6 or loading new records replaces it.
  if (!record || key != strokeKey_ || model_->recordGeneration() != strokeGeneration_) {
    delete strokeOption_;
    strokeOption_ = nullptr;
  }
  if (record && !strokeOption_) {
    strokeKey_ = key;
    strokeGeneration_ = model_->recordGeneration();
    strokeOption_ = new TriggerOption(
        *record,
        [this](const StateListenerPtr<int>& listener) {
          // A stroke lowers the levels past it: the other fields show theirs again, in place.
          model_->onValueChangedByNumberOption(settingsFields());
          model_->fieldsChanged.notify({listener});
          showTravelScale();
        },
        hintCallback(l10n::TextKey::stroke_arg_desc), model_->fieldsChanged, TriggerOptionType::stroke);
  }

  auto* scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* inner = new QWidget();
  auto* v = new QVBoxLayout(inner);
  // The keyboard area keeps its own 32 above the keyboard; nothing more above it.
  const QMargins margins = v->contentsMargins();
  v->setContentsMargins(margins.left(), 0, margins.right(), margins.bottom());
  v->addWidget(buildKeyboardArea());
  v->addWidget(new StateBuilder<bool>(TriggerOption::onWarn(), [this](QWidget* parent, const std::optional<bool>& on,
                                                                      StateListener<bool>&) {
    auto* label = new QLabel(on.value_or(false) ? textsOf(this).value_too_low() : QString(), parent);
    label->setObjectName(QStringLiteral("WarningLine"));
    followErrorText(label);
    label->setWordWrap(true);
    return label;
  }));
  // An edited key past the end of the records has none; the page then shows just the keyboard, the
  // warning line and the buttons.
  if (record) {
    v->addWidget(buildPanels(*record, key));
    auto* travelRecord = new AnalogKeyRecord(maxTravelMm(*record), model_->levels, model_->levelsIndex);
    travelRecord_ = travelRecord;
    travelRecord->setOverlay(new StateBuilder<QString>(model_->hint, [](QWidget* parent, const std::optional<QString>& text,
                                                                        StateListener<QString>&) -> QWidget* {
      // Without a hint nothing lies over the record, which is redrawn with every sample.
      if (text.value_or(QString()).isEmpty()) return nullptr;
      auto* label = new QLabel(text.value_or(QString()), parent);
      label->setObjectName(QStringLiteral("HintLine"));
      label->setAlignment(Qt::AlignCenter);
      label->setWordWrap(true);
      followErrorText(label);
      return label;
    }));
    v->addWidget(travelRecord);
  }
  v->addWidget(buildCalibrationButtons());
  v->addSpacing(kGap);
  v->addStretch(1);
  scroll->setWidget(inner);
  // The new scroll bar gets its range only when the content is laid out, and a value set now would
  // be cut to the range it has. So the old position is held instead of set once.
  if (scrolled > 0) holdScroll(scroll->verticalScrollBar(), [scrolled] { return scrolled; });
  content_ = scroll;
  layout()->addWidget(content_);
  if (keyboard_) keyboard_->viewport()->update();
  // Done last, when the widgets are back in the page. At most one of the two had the focus. If the
  // stroke field was replaced meanwhile, the new one receives it.
  if (strokeFocused && strokeOption_) strokeOption_->input()->lineEdit()->setFocus();
  else if (keyboardFocused) keyboard_->setFocus(Qt::OtherFocusReason);
}

}  // namespace quvo::app
