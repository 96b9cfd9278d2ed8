/*
 * Shows recorded instructions in a read-only code view and controls the recorder that delivers
 * them. The recorder is made asynchronously when the panel is first shown, or taken over from an
 * earlier panel, and calls back with instructions and with start/stop requests. The recording
 * flag, the mouse mode, the start/stop key and the current recorder are static in ScriptRecorder
 * and so outlive a panel. For a recording to go on in a successor, handOver has to be called
 * before this panel is destroyed.
 */
#include "widgets/assets_config/scripts/script_recorder_widget.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "assets/app_icons.h"
#include "widgets/assets_config/scripts/quvoasm_lexer.h"
#include "widgets/common/controls.h"
#include "widgets/common/palette_follow.h"
#include "widgets/common/single_key_capture.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app::scripts {

namespace {

QIcon recordIcon(bool recording) {
  // The stop square in the palette's text colour: the style's own is black in the dark theme too.
  if (recording) return paintedIcon(QStringLiteral("media-playback-stop"));
  QPixmap pixmap(16, 16);
  // A new QPixmap holds undefined pixels, so it is cleared before the disc is drawn.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0xE5, 0x39, 0x35));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QRectF(2, 2, 12, 12));
  return QIcon(pixmap);
}

}  // namespace

ScriptRecorderWidget::ScriptRecorderWidget(Transfer transfer, QWidget* parent, std::optional<RecorderWork> work)
    : QWidget(parent), transferText_(std::move(transfer)) {
  setObjectName(QStringLiteral("ScriptRecorderWidget"));
  setFixedWidth(320);
  const l10n::AppL10n texts = textsOf(this);

  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto line = [this] {
    auto* l = new QFrame(this);
    l->setFrameShape(QFrame::VLine);
    return l;
  };
  outer->addWidget(line());
  auto* body = new QWidget(this);
  outer->addWidget(body, 1);
  outer->addWidget(line());

  auto* column = new QVBoxLayout(body);
  auto* first = new QHBoxLayout();
  record_ = new QToolButton(body);
  record_->setObjectName(QStringLiteral("recordButton"));
  copy_ = new QToolButton(body);
  copy_->setObjectName(QStringLiteral("copyButton"));
  copy_->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  copy_->setToolTip(texts.copy_to_clipboard());
  transfer_ = new QToolButton(body);
  transfer_->setObjectName(QStringLiteral("transferButton"));
  transfer_->setIcon(appIcon(QStringLiteral("go-previous")));
  transfer_->setToolTip(texts.save_to_code());
  // The drop-down carries its caption in its outline, as every drop-down of the application.
  auto* mouseBox = new CaptionedComboBox(texts.mouse_recording_mode(), body);
  mouseMode_ = mouseBox;
  mouseMode_->setObjectName(QStringLiteral("mouseModeChooser"));
  for (const QString& entry : {texts.none(), texts.button_only(), texts.position_only(),
                               texts.position_and_button(), texts.position_when_button()})
    mouseMode_->addItem(entry);
  // 160 wide, or as wide as a longer caption needs ("modo de grabación del ratón").
  mouseMode_->setFixedWidth(std::max(160, 8 + mouseBox->captionLabel()->sizeHint().width() + 8));
  // The index is the enum's number, here and in the handler below, so the entries must stay in the
  // order of ScriptRecorderMouseMode.
  mouseMode_->setCurrentIndex(static_cast<int>(ScriptRecorder::mouseMode));
  for (QWidget* w : std::initializer_list<QWidget*>{record_, copy_, transfer_, mouseBox}) {
    first->addStretch(1);
    first->addWidget(w, 0, Qt::AlignBottom);
  }
  first->addStretch(1);
  column->addLayout(first);
  column->addSpacing(10);

  auto* second = new QHBoxLayout();
  // Up to 151 px of room before the key field; less where the field would not fit whole.
  second->addSpacerItem(new QSpacerItem(151, 0, QSizePolicy::Preferred, QSizePolicy::Minimum));
  // The key is stored in ScriptRecorder rather than in the panel, so the next panel starts with
  // it.
  keyField_ = new SingleKeyCapture(ScriptRecorder::startStopKey, texts.start_stop_key(), [this](int key) {
    ScriptRecorder::startStopKey = key;
    refresh();
  }, body);
  second->addWidget(keyField_, 0, Qt::AlignRight);
  column->addLayout(second);

  view_ = new QsciScintilla(body);
  view_->setObjectName(QStringLiteral("recorderCode"));
  auto* lexer = new QuvoasmLexer(view_);
  view_->setLexer(lexer);
  followPalette(view_, [view = view_, lexer] { lexer->showInTheme(view, QApplication::palette()); });
  view_->setReadOnly(true);
  view_->setUtf8(true);
  // Matches the single line feed that onInstr appends to each instruction.
  view_->setEolMode(QsciScintilla::EolUnix);
  view_->setMarginWidth(1, 0);
  column->addWidget(view_, 1);

  connect(record_, &QToolButton::clicked, this, &ScriptRecorderWidget::toggle);
  connect(copy_, &QToolButton::clicked, this, [this] { QApplication::clipboard()->setText(text()); });
  connect(transfer_, &QToolButton::clicked, this, [this] {
    if (transferText_) transferText_(text());
  });
  // activated reports a choice made by the user, not an index set from code.
  connect(mouseMode_, QOverload<int>::of(&QComboBox::activated), this,
          [](int i) { ScriptRecorder::mouseMode = static_cast<ScriptRecorderMouseMode>(i); });
  if (work) {
    // The earlier text goes in before the recorder is rebound, so instructions that arrive from
    // then on are appended after it.
    view_->setText(work->text);
    if (work->recorder) takeRecorder(work->recorder);
  } else {
    // A new panel starts without a recording, also after a panel that handed its work to nobody.
    ScriptRecorder::recording().set(false);
  }
  refresh();
}

// Ends the recording with the panel unless it was handed over. The static current is cleared only
// while it still points at this panel's recorder, so one that another panel has set stays in
// place.
ScriptRecorderWidget::~ScriptRecorderWidget() {
  *alive_ = false;
  if (handedOver_) return;
  ScriptRecorder::recording().set(false);
  if (recorder_ && ScriptRecorder::current == recorder_) ScriptRecorder::current = nullptr;
}

// recorder_ is copied, not moved: both panels share the recorder for a while, and its callbacks
// lead here until the new panel rebinds them.
RecorderWork ScriptRecorderWidget::handOver() {
  handedOver_ = true;
  return RecorderWork{text(), recorder_};
}

// The lambda holds a bare this, so it looks at alive_ before touching it. The weak reference
// expires once the panel is gone; the flag covers the time in which the destructor is still
// running and the shared bool still exists.
ScriptRecorder::OnInstr ScriptRecorderWidget::instrCallback() {
  std::weak_ptr<bool> alive = alive_;
  return [this, alive](const Instr& instr) {
    if (!alive.expired() && *alive.lock()) onInstr(instr);
  };
}

// Guarded like instrCallback. The start/stop key ends in the same toggle as the button, so both
// leave the same state.
ScriptRecorder::OnToggle ScriptRecorderWidget::toggleCallback() {
  std::weak_ptr<bool> alive = alive_;
  return [this, alive] {
    if (!alive.expired() && *alive.lock()) toggle();
  };
}

// Rebinding comes first: until then the recorder still calls the panel that handed it over.
void ScriptRecorderWidget::takeRecorder(std::shared_ptr<ScriptRecorder> recorder) {
  recorder->rebind(instrCallback(), toggleCallback());
  recorder_ = std::move(recorder);
  ScriptRecorder::current = recorder_;
}

QString ScriptRecorderWidget::text() const { return view_->text(); }

// creating_ is never reset, so a later show neither starts a second creation nor repeats a failed
// one. A panel that took over a recorder makes none.
void ScriptRecorderWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (recorder_ || creating_) return;
  creating_ = true;
  std::weak_ptr<bool> alive = alive_;
  ScriptRecorder::create(instrCallback(), toggleCallback())
      .then([this, alive](const Future<std::shared_ptr<ScriptRecorder>>& made) {
        // The panel went before its recorder was ready. The recorder is withdrawn if it has become
        // the current one; a failed creation leaves nothing to withdraw.
        if (alive.expired() || !*alive.lock()) {
          try {
            if (ScriptRecorder::current == made.result()) ScriptRecorder::current = nullptr;
          } catch (...) {
          }
          return;
        }
        // After a failed creation recorder_ stays null, which is why toggle tests it before each
        // use.
        try {
          recorder_ = made.result();
        } catch (...) {
        }
      });
}

// Starting empties the view and the recorder before the flag is set, so no old instruction gets
// into the new recording. Stopping lowers the flag first, so onInstr ignores whatever still
// arrives, and keeps the text for copying or transfer. A flag without a value counts as stopped.
void ScriptRecorderWidget::toggle() {
  StateData<bool>& recording = ScriptRecorder::recording();
  const bool on = recording.value().value_or(false);
  if (on) {
    recording.set(false);
    if (recorder_) recorder_->clear();
  } else {
    view_->setText(QString());
    if (recorder_) recorder_->clear();
    recording.set(true);
  }
  refresh();
}

void ScriptRecorderWidget::onInstr(const Instr& instr) {
  if (!ScriptRecorder::recording().value().value_or(false)) return;
  view_->append(instr.toString() + QLatin1Char('\n'));
  // Scrolls to the end on a later turn of the event loop. view_ is the timer's context, so the
  // call is dropped if the view is destroyed before then.
  QTimer::singleShot(0, view_, [view = view_] {
    view->SendScintilla(QsciScintilla::SCI_DOCUMENTEND);
  });
}

// Nothing in the panel listens to the static state, so code that changes the flag or the key has
// to call this afterwards.
void ScriptRecorderWidget::refresh() {
  record_->setIcon(recordIcon(ScriptRecorder::recording().value().value_or(false)));
  keyField_->setValue(ScriptRecorder::startStopKey);
}

}  // namespace quvo::app::scripts
