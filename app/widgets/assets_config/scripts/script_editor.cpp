/*
 * Runs the editor panel of one slot: it reads the script image, shows its listing, and reassembles
 * the text after each edit. Changes of text, cursor and selection meet in onChanged, which an open
 * EditScope postpones so that one user action is assembled once. The model's result then drives
 * the error indicators, badges, jump arrows and gutter, and currentLine_ drives the instruction
 * panel. Reads from the device are serialised over all panels by one shared future. A panel begins
 * either with load or with the work handed over by the panel before it.
 */
#include "widgets/assets_config/scripts/script_editor.h"

#include <Qsci/qsciscintilla.h>
#include <Qsci/qscistyle.h>

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedLayout>
#include <QToolTip>

#include <algorithm>

#include "bridge/quvo_device.h"
#include "themes_apply.h"
#include "utilitys/scripts/save_action.h"
#include "utilitys/scripts/script_context.h"
#include "utilitys/scripts/script_log.h"
#include "widgets/assets_config/scripts/quvoasm_lexer.h"
#include "widgets/assets_config/scripts/script_recorder_widget.h"
#include "widgets/assets_config/scripts/script_views.h"
#include "widgets/common/palette_follow.h"

namespace quvo::app::scripts {

namespace {

// The panel made last. QPointer clears itself when that panel is destroyed, so current() gives
// null and not a dangling pointer. While a page is being replaced two panels can exist, and the
// new one counts.
QPointer<ScriptEditor>& newest() {
  static QPointer<ScriptEditor> editor;
  return editor;
}

// The badge of a data-block kind: its name on the theme's primary colour.
QImage badgeImage(AssemblyDefineBytesType type, const QPalette& palette, int width) {
  QFont font = QApplication::font();
  font.setPixelSize(12);
  const QFontMetrics fm(font);
  const QString text = badgeText(type);
  // At least one pixel wide, because a QImage of width 0 is null and can't be painted on.
  QImage image(std::max(1, width), fm.height() + 2, QImage::Format_ARGB32_Premultiplied);
  // The badge lies over the gutter: the address under it does not show beside it.
  image.fill(palette.color(QPalette::Window));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette.color(QPalette::Highlight));
  // Text 20 pixels wide gets a 26 pixel box in a gutter of 40, and the rest keeps the window
  // colour. In a gutter of 22 the box is cut to 22.
  const int w = std::min(image.width(), fm.horizontalAdvance(text) + 6);
  painter.drawRoundedRect(QRectF(0, 0, w, image.height()), 3, 3);
  painter.setFont(font);
  painter.setPen(palette.color(QPalette::HighlightedText));
  painter.drawText(QRect(0, 0, w, image.height()), Qt::AlignCenter, text);
  return image;
}

// The numbers of the margin's two text styles (plain and dimmed), taken once from the editor
// control's supply for the whole run: a style made without a number takes a new one from a small
// supply that every panel and theme switch would otherwise use up, after which no margin text is
// drawn.
int gutterStyleNumber(bool dimmed) {
  static const int plain = QsciStyle().style();
  static const int dim = QsciStyle().style();
  return dimmed ? dim : plain;
}

int lineLength(QsciScintilla* code, int line) {
  // QScintilla returns a line with its line ending. The ending is cut off so that selections and
  // indicators stop before it: "nop\n" gives 3.
  QString text = code->text(line);
  while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
  return static_cast<int>(text.size());
}

}  // namespace

// The code editor control, every event of which is one edit of the panel: a key typed over a
// selection, a paste, a drop or an undo changes the text in steps, and is reassembled once.
class ScriptCodeEdit final : public QsciScintilla {
 public:
  ScriptCodeEdit(ScriptEditor& panel, QWidget* parent) : QsciScintilla(parent), panel_(panel) {}

 protected:
  bool event(QEvent* e) override {
    // Signals sent while the base class handles the event find the scope open and only mark an
    // edit as pending. The scope closes after the base class is done, when the text is in its
    // final state. viewportEvent does the same for events of the scrolled area.
    ScriptEditor::EditScope edit(panel_);
    return QsciScintilla::event(e);
  }
  bool viewportEvent(QEvent* e) override {
    ScriptEditor::EditScope edit(panel_);
    return QsciScintilla::viewportEvent(e);
  }

 private:
  ScriptEditor& panel_;
};

ScriptEditor::EditScope::EditScope(ScriptEditor& editor) : editor_(editor) { ++editor_.editDepth_; }

ScriptEditor::EditScope::~EditScope() {
  // Only the outermost scope assembles, and only if something changed. When replaceLine runs
  // inside a key event the depth goes 1, 2, 1, 0, and onChanged does its work once, at 0.
  if (--editor_.editDepth_ != 0 || !editor_.editPending_) return;
  editor_.editPending_ = false;
  // An exception leaving a destructor would end the program, so it is logged here.
  try {
    editor_.onChanged();
  } catch (const std::exception& e) {
    qCDebug(lcScripts) << "reassembly error:" << e.what();
  }
}

// The read in flight, shared by all panels. It outlives the panel that started it, so a new panel
// can wait for the old one's read to end.
std::optional<Future<Unit>>& ScriptEditor::reading() {
  static std::optional<Future<Unit>> signal;
  return signal;
}

ScriptEditor* ScriptEditor::current() { return newest().data(); }

ScriptEditor::ScriptEditor(int index, ScriptPageHooks hooks, QWidget* parent, std::optional<ScriptEditorWork> work)
    : QWidget(parent), index_(index), hooks_(std::move(hooks)) {
  // Work of another slot is dropped, and this slot is then read from the device.
  if (work && work->slot != index_) work.reset();
  if (work) recorderWork_ = work->recorder;
  setObjectName(QStringLiteral("ScriptEditor"));
  newest() = this;
  stack_ = new QStackedLayout(this);

  stack_->addWidget(centredProgress(this));

  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  error_ = new QLabel(content);
  error_->setObjectName(QStringLiteral("scriptError"));
  followErrorText(error_);
  error_->hide();
  column->addWidget(error_);
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  column->addLayout(row, 1);

  code_ = new ScriptCodeEdit(*this, content);
  code_->setObjectName(QStringLiteral("scriptCode"));
  code_->setUtf8(true);
  code_->setEolMode(QsciScintilla::EolUnix);
  lexer_ = new QuvoasmLexer(code_);
  code_->setLexer(lexer_);
  code_->setAutoCompletionSource(QsciScintilla::AcsNone);
  // One gutter: the line addresses, with the data-block badges lying over them.
  code_->setMarginType(0, QsciScintilla::TextMarginRightJustified);
  // Mask 0xF lets markers 0 to 3 appear in this margin. The marker number is the badge type's enum
  // value, so types outside that range would not show here.
  code_->setMarginMarkerMask(0, 0xF);
  code_->setMarginSensitivity(0, true);
  // Margin 1 is QScintilla's default symbol margin; it gets no width, as the badges share margin
  // 0.
  code_->setMarginWidth(1, 0);
  code_->indicatorDefine(QsciScintilla::PlainIndicator, kMessageIndicator);
  code_->setIndicatorForegroundColor(QColor(Qt::red), kMessageIndicator);
  code_->SendScintilla(QsciScintilla::SCI_SETMOUSEDWELLTIME, 500);
  // The horizontal scroll bar shows only while a line is wider than the code area.
  code_->SendScintilla(QsciScintilla::SCI_SETSCROLLWIDTH, 1UL);
  code_->SendScintilla(QsciScintilla::SCI_SETSCROLLWIDTHTRACKING, 1UL);
  sizeGutter();
  code_->installEventFilter(this);
  followPalette(code_, [this] { paintInTheme(); });

  // The jump arrows stand inside the editor's frame, left of its gutter, their heads at the code.
  codeFrame_ = new QFrame(content);
  codeFrame_->setObjectName(QStringLiteral("codeFrame"));
  codeFrame_->setFrameShape(code_->frameShape());
  codeFrame_->setFrameShadow(code_->frameShadow());
  codeFrame_->setLineWidth(code_->lineWidth());
  // Taken off only after codeFrame_ has copied shape, shadow and line width from it above.
  code_->setFrameShape(QFrame::NoFrame);
  auto* framed = new QHBoxLayout(codeFrame_);
  framed->setContentsMargins(0, 0, 0, 0);
  framed->setSpacing(0);
  arrows_ = new JmpArrowsView(code_, codeFrame_);
  code_->setParent(codeFrame_);
  framed->addWidget(arrows_);
  framed->addWidget(code_, 1);
  row->addWidget(codeFrame_, 1);
  panels_ = new QBoxLayout(QBoxLayout::LeftToRight);
  panels_->setContentsMargins(0, 0, 0, 0);
  panels_->setSpacing(0);
  row->addLayout(panels_);
  auto* sideBox = new QWidget(content);
  side_ = new QVBoxLayout(sideBox);
  side_->setContentsMargins(0, 0, 0, 0);
  panels_->addWidget(sideBox, 1);
  auto* instrPanel = new StateBuilder<CodeLine>(
      currentLine_, [this](QWidget* parent, const std::optional<CodeLine>& line, StateListener<CodeLine>&) {
        const auto& addresses = ScriptContext::get().lineIndex2AsmAddr;
        // The address is looked up by line number; a line with no address yet counts as address 0.
        const std::int64_t pc = line && line->index >= 0 && std::size_t(line->index) < addresses.size()
                                    ? addresses[std::size_t(line->index)]
                                    : 0;
        return buildInstrInfoWidget(
            parent, line, [this](const QString& text, bool update) { replaceLine(text, update); },
            LineLabels{&model_.labels(), pc});
      },
      [this](const std::optional<CodeLine>& line) {
        // The panel already shows a line its own operand editor wrote: rebuilding would take
        // the field being typed in away.
        if (panelLine_ && line == panelLine_) return false;
        panelLine_.reset();
        return true;
      });
  instrPanel->setParent(content);
  panels_->addWidget(instrPanel, 0, Qt::AlignLeft);
  stack_->addWidget(content);

  popup_ = new QuvoAsmCodeAutocompleteListView(code_);
  popup_->hide();
  connect(popup_, &QuvoAsmCodeAutocompleteListView::chosen, this, [this](const CodeAsmPrompt&) { applyCompletion(); });

  connect(code_, &QsciScintilla::textChanged, this, [this] { onChanged(); });
  // Typed characters open the completion once the caret stands after them; moving the caret
  // elsewhere closes it.
  connect(code_, &QsciScintilla::SCN_CHARADDED, this, [this](int) { updateCompletion(); });
  // The signal also follows a typed character. The caret is then at the position updateCompletion
  // stored, and the popup stays; any other position closes it.
  connect(code_, &QsciScintilla::cursorPositionChanged, this, [this](int, int) {
    onChanged();
    if (code_->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS) != completionPos_) popup_->hide();
  });
  connect(code_, &QsciScintilla::selectionChanged, this, [this] { onChanged(); });
  connect(code_, &QsciScintilla::marginClicked, this,
          [this](int margin, int line, Qt::KeyboardModifiers) { marginPressed(margin, line); });
  connect(code_, &QsciScintilla::SCN_DWELLSTART, this, [this](int position, int x, int y) {
    // The dwell position is negative when the mouse is not over text, and the line is then found
    // from the point. lineAt may give -1, for which messageAt has no message.
    const int line = position >= 0 ? static_cast<int>(code_->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, position))
                                   : code_->lineAt(QPoint(x, y));
    if (const std::optional<QString> message = messageAt(line))
      QToolTip::showText(code_->viewport()->mapToGlobal(QPoint(x, y)), *message, code_);
  });
  connect(code_, &QsciScintilla::SCN_DWELLEND, this, [](int, int, int) { QToolTip::hideText(); });
  connect(&SaveAction::instance(), &SaveAction::configChanged, this, [this] {
    // Only the newest panel takes its text as saved; an older one still alive must not.
    if (current() == this) model_.saved();
  });
  auto* save = new QShortcut(QKeySequence::Save, code_);
  save->setContext(Qt::WidgetWithChildrenShortcut);
  connect(save, &QShortcut::activated, this, [] { SaveAction::instance().invoke(); });

  // recorderWork_ was filled before this registration, so a recorder opened during it continues
  // the old recording. What is left afterwards is dropped, and a recorder opened later starts
  // empty.
  toolsListener_ = ScriptContext::get().tools.listen([this](const std::optional<int>& tools) { showSidePanel(tools.value_or(-1)); });
  recorderWork_.reset();
  if (!work) {
    load();
    return;
  }
  // The text comes from the work, so no listing is made from the image. The lines last written are
  // restored after showScript, which keeps edits that were unsaved before the handover unsaved.
  // The scroll position comes last, as it needs the text in place.
  firstDisplay_ = false;
  showScript(work->image, work->text, work->error, work->line, work->index);
  model_.markWritten(work->written);
  code_->setFirstVisibleLine(work->firstVisibleLine);
}

std::optional<ScriptEditorWork> ScriptEditor::handOver() {
  // Without an image the slot was still loading, and the next panel has to read it itself.
  if (!image_) return std::nullopt;
  ScriptEditorWork work;
  work.slot = index_;
  work.image = *image_;
  work.text = code_->text();
  if (!errorText().isEmpty()) work.error = errorText();
  code_->getCursorPosition(&work.line, &work.index);
  work.firstVisibleLine = code_->firstVisibleLine();
  work.written = model_.writtenLines();
  // The cast gives null for a hex view or no side panel, so recorder work is added only while a
  // recorder is open.
  if (auto* recorder = qobject_cast<ScriptRecorderWidget*>(sideChild_))
    work.recorder = std::make_shared<RecorderWork>(recorder->handOver());
  return work;
}

// The listener's callback captures this panel and is registered with the shared ScriptContext, so
// it is cancelled here.
ScriptEditor::~ScriptEditor() { toolsListener_->cancel(); }

void ScriptEditor::paintInTheme() {
  const QPalette theme = QApplication::palette();
  lexer_->showInTheme(code_, theme);
  // The width may be unchanged while the colours are not; -1 makes defineBadges draw the images
  // again.
  badgeWidth_ = -1;
  defineBadges();
  // The addresses in the margin: the theme's text, the cursor line's dimmed toward the margin as far
  // as it still reads. Margin texts have no transparency: the dimmed colour is blended onto the margin.
  const QColor margin = theme.color(QPalette::Window);
  const QColor ink = theme.color(QPalette::WindowText);
  const QColor blended((ink.red() + margin.red()) / 2, (ink.green() + margin.green()) / 2,
                       (ink.blue() + margin.blue()) / 2);
  gutterStyle_ = std::make_unique<QsciStyle>(gutterStyleNumber(false), QStringLiteral("gutter"), ink, margin,
                                             QApplication::font());
  gutterDimStyle_ = std::make_unique<QsciStyle>(gutterStyleNumber(true), QStringLiteral("gutter dimmed"),
                                                readableVariant(blended, {margin}), margin, QApplication::font());
  // Every margin text shown is written again in the new styles, the margin measured in them.
  if (dimmedLine_ == -1) return;
  // A negative value makes updateGutter write every line and not just two. The styles above must
  // exist by then, since it dereferences them.
  dimmedLine_ = -2;
  sizeGutter();
  updateGutter();
}

void ScriptEditor::defineBadges() {
  // As wide as the gutter, so that a badge starts at its left edge.
  const int width = code_->marginWidth(0);
  // Called with each gutter sizing, so the four images are drawn only when the width differs.
  if (width == badgeWidth_) return;
  badgeWidth_ = width;
  const QPalette theme = QApplication::palette();
  for (auto type : {AssemblyDefineBytesType::hex, AssemblyDefineBytesType::gbk, AssemblyDefineBytesType::utf16,
                    AssemblyDefineBytesType::hidStr})
    code_->markerDefine(badgeImage(type, theme, width), static_cast<int>(type));
}

void ScriptEditor::load() {
  qCDebug(lcScripts) << "_ScriptEditorState initState" << index_;
  // Nothing accepted belongs to this slot until its text assembles.
  ScriptContext::get().slotLoaded();
  readWhenFree();
}

void ScriptEditor::readWhenFree() {
  // Starts the read, or waits for the one in flight and tries again. The check is repeated after
  // waiting because another waiting panel may have started its own read first.
  std::optional<Future<Unit>>& inFlight = reading();
  if (inFlight && !inFlight->isFinished()) {
    qCDebug(lcScripts) << "ScriptEditor.reading != null";
    QPointer<ScriptEditor> self(this);
    inFlight->then([self](const Future<Unit>&) {
      if (self) self->readWhenFree();
    });
    return;
  }
  Future<Unit> signal;
  inFlight = signal;
  const std::optional<QuvoDevice> device = ScriptContext::get().device;
  QPointer<ScriptEditor> self(this);
  auto arrived = [self, signal](std::optional<Bytes> bytes) {
    // Completed first and on failure too, otherwise panels waiting for their turn would never
    // read. The future is held by the callback, so this also works when the panel is gone.
    signal.complete(Unit{});
    if (!bytes) {
      qCDebug(lcScripts) << "Fail to get script";
      return;
    }
    ScriptContext::get().hexes.set(*bytes);
    if (self) self->display(*bytes);
  };
  if (!device) {
    arrived(std::nullopt);
    return;
  }
  try {
    device->getScript(static_cast<std::uint8_t>(index_)).then([arrived](const auto& done) {
      // Stays empty when the answer is empty or result() throws. arrived is called in either case,
      // which ends the shared read.
      std::optional<Bytes> bytes;
      try {
        if (const auto& answer = done.result()) {
          const QByteArray data = std::get<1>(*answer).intoVec();
          bytes = Bytes(data.begin(), data.end());
        }
      } catch (const std::exception& e) {
        qCDebug(lcScripts) << "getScript error:" << e.what();
      }
      arrived(std::move(bytes));
    });
  } catch (const std::exception& e) {
    qCDebug(lcScripts) << "getScript error:" << e.what();
    arrived(std::nullopt);
  }
}

void ScriptEditor::display(const Bytes& image) {
  ScriptListing listing;
  if (firstDisplay_) {
    firstDisplay_ = false;
    listing = listingOfImage(image, ScriptContext::get().genJmpLabel);
  }
  showScript(image, listing.text, listing.error, 0, 0);
  // The device's own text is the starting point: what was just assembled counts as written.
  model_.markWritten();
}

void ScriptEditor::showScript(const Bytes& image, const QString& text, const std::optional<QString>& error, int line,
                              int index) {
  // Set before the text, because onChanged ignores changes while there is no image. Its size
  // becomes the slot size.
  image_ = image;
  ScriptContext::get().slotSize = static_cast<std::int64_t>(image.size());
  stack_->setCurrentIndex(1);
  if (error) {
    // The panel shows why, with an empty editor that takes no input; the page stays usable.
    error_->setText(*error);
    error_->show();
    code_->setReadOnly(true);
    return;
  }
  // The slot's text is one change, and no edit of the user: assembled once, never saved.
  programmatic_ = true;
  {
    // This scope must close before programmatic_ goes back to false. The assembly runs in its
    // destructor and would otherwise be taken for an edit of the user.
    EditScope edit(*this);
    code_->setText(text);
    code_->setCursorPosition(line, index);
    editPending_ = true;  // assembled even when the text is that of the panel before
  }
  programmatic_ = false;
}

// The label's text counts as well as its visibility, so the error is also found while the panel is
// not on screen.
QString ScriptEditor::errorText() const { return error_->isVisible() || !error_->text().isEmpty() ? error_->text() : QString(); }

// Replaces the whole text for the JSON import and the recorder. Unlike a loaded script it counts
// as an edit of the user. It returns false while the slot has not arrived. A slot that showed an
// error becomes editable again, which has to happen before the scope closes, as onChanged ignores
// a read-only editor.
bool ScriptEditor::setCodeText(const QString& text) {
  if (!image_) return false;
  if (code_->isReadOnly()) {
    error_->clear();
    error_->hide();
    code_->setReadOnly(false);
  }
  EditScope edit(*this);
  code_->setText(text);
  editPending_ = true;  // assembled even when the text is the one shown
  return true;
}

int ScriptEditor::cursorLine() const {
  int line = 0, index = 0;
  if (code_->hasSelectedText()) {
    int lineTo = 0, indexTo = 0;
    code_->getSelection(&line, &index, &lineTo, &indexTo);
  } else {
    code_->getCursorPosition(&line, &index);
  }
  return line;
}

// The one place where changes are handled. Inside a scope it only notes the change; the scope's
// destructor calls it again at depth 0. Cursor moves arrive here too, so a skipped outcome leaves
// indicators, badges and arrows alone while the current line and the gutter still follow.
void ScriptEditor::onChanged() {
  if (!image_ || code_->isReadOnly()) return;
  if (editDepth_ > 0) {
    editPending_ = true;
    return;
  }
  const ScriptEditorModel::Outcome outcome = model_.buildAssemble(code_->text().split(QLatin1Char('\n')), !programmatic_);
  if (!outcome.skipped) applyAssembly();
  updateCurrentLine();
  updateGutter();
}

void ScriptEditor::updateCurrentLine() {
  const int line = cursorLine();
  QString text = code_->text(line);
  while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  const CodeLine next{line, text};
  // Set only on a real difference, so that the listeners don't run for each signal.
  if (currentLine_.value() != next) currentLine_.set(next);
}

void ScriptEditor::applyAssembly() {
  const int last = std::max(0, code_->lines() - 1);
  // Old indicators are cleared over the whole text first, since a message may have moved or gone.
  code_->clearIndicatorRange(0, 0, last, lineLength(code_, last), kMessageIndicator);
  for (const EditorOverlayMessage& m : model_.messages()) {
    if (m.lineIndex < code_->lines())
      code_->fillIndicatorRange(m.lineIndex, 0, m.lineIndex, lineLength(code_, m.lineIndex), kMessageIndicator);
  }
  code_->markerDeleteAll();
  for (const DataBlockBadge& b : model_.badges()) code_->markerAdd(b.lineIndex, static_cast<int>(b.type));
  arrows_->setLayout(model_.arrows());
  dimmedLine_ = -2;  // every gutter text is written again
  sizeGutter();
}

void ScriptEditor::sizeGutter() {
  // As wide as the widest text it draws (at least the zeros of the line count), in the font the
  // margin texts are drawn in, with a small space on both sides.
  const QFontMetrics metrics(gutterStyle_ ? gutterStyle_->font() : QApplication::font());
  // Takes the larger of two widths: the zeros for the line count and the text of the highest
  // address. With 30 and 42 pixels and an average character of 7, the margin becomes 49.
  int widest = metrics.horizontalAdvance(QString(gutterDigits(code_->lines()), QLatin1Char('0')));
  const auto& addresses = ScriptContext::get().lineIndex2AsmAddr;
  const std::int64_t highest = addresses.empty() ? 0 : *std::max_element(addresses.begin(), addresses.end());
  widest = std::max(widest, metrics.horizontalAdvance(asmAddrText(highest)));
  code_->setMarginWidth(0, widest + metrics.averageCharWidth());
  defineBadges();
}

QString ScriptEditor::gutterText(int line) const {
  const auto& addresses = ScriptContext::get().lineIndex2AsmAddr;
  if (line < 0 || addresses.empty()) return asmAddrText(0);
  const std::size_t i = std::min(static_cast<std::size_t>(line), addresses.size() - 1);
  return asmAddrText(addresses[i]);
}

bool ScriptEditor::gutterDimmed(int line) const { return line == dimmedLine_; }

void ScriptEditor::updateGutter() {
  const int cursor = cursorLine();
  if (cursor == dimmedLine_) return;
  const int previous = dimmedLine_;
  dimmedLine_ = cursor;
  if (previous >= 0) {
    if (previous < code_->lines()) code_->setMarginText(previous, gutterText(previous), *gutterStyle_);
    code_->setMarginText(cursor, gutterText(cursor), *gutterDimStyle_);
    return;
  }
  for (int i = 0; i < code_->lines(); ++i)
    code_->setMarginText(i, gutterText(i), i == cursor ? *gutterDimStyle_ : *gutterStyle_);
}

std::optional<QString> ScriptEditor::messageAt(int line) const {
  for (const EditorOverlayMessage& m : model_.messages())
    if (m.lineIndex == line) return m.message;
  return std::nullopt;
}

void ScriptEditor::selectLine(int line) { code_->setSelection(line, 0, line, lineLength(code_, line)); }

// Writes a line from the instruction panel. With `update` false the panel is being typed in:
// panelLine_ remembers the line and text, the rebuild check finds them equal to the new current
// line, and the field stays. With `update` true the memory is cleared and the panel is built anew.
void ScriptEditor::replaceLine(const QString& text, bool update) {
  if (code_->isReadOnly()) return;
  EditScope edit(*this);
  const int line = cursorLine();
  selectLine(line);
  panelLine_.reset();
  if (!update) panelLine_ = CodeLine{line, text};
  code_->replaceSelectedText(text);
}

// A click in a margin selects its line. In the gutter, a line with a badge is also replaced by the
// text badgeTapLine gives. The scope joins both steps into one assembly.
void ScriptEditor::marginPressed(int margin, int line) {
  if (code_->isReadOnly() || line < 0 || line >= code_->lines()) return;
  EditScope edit(*this);
  selectLine(line);
  if (margin != 0) return;
  for (const DataBlockBadge& b : model_.badges()) {
    if (b.lineIndex != line) continue;
    code_->replaceSelectedText(badgeTapLine(b));
    return;
  }
}

// Offers completions for the fragment before the caret, and hides the list when there is no
// fragment or no match.
void ScriptEditor::updateCompletion() {
  int line = 0, index = 0;
  code_->getCursorPosition(&line, &index);
  QString text = code_->text(line);
  while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  const std::optional<QString> fragment = completionFragment(text, index);
  std::vector<CodeAsmPrompt> prompts = fragment ? completeQuvoasm(*fragment) : std::vector<CodeAsmPrompt>{};
  if (prompts.empty()) {
    popup_->hide();
    return;
  }
  popup_->setPrompts(*fragment, std::move(prompts));
  const long pos = code_->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS);
  // Stored for the cursor handler, which hides the popup as soon as the caret is elsewhere.
  completionPos_ = pos;
  const int x = static_cast<int>(code_->SendScintilla(QsciScintilla::SCI_POINTXFROMPOSITION, 0UL, pos));
  const int y = static_cast<int>(code_->SendScintilla(QsciScintilla::SCI_POINTYFROMPOSITION, 0UL, pos));
  // Placed one text height below the caret's line. The point is in viewport coordinates and the
  // popup is a child of the editor, hence the mapping.
  popup_->move(code_->viewport()->mapTo(code_, QPoint(x, y + code_->textHeight(line))));
  popup_->show();
  popup_->raise();
  popup_->autoScroll();
}

void ScriptEditor::applyCompletion() {
  const int row = popup_->currentRow();
  if (row < 0 || row >= static_cast<int>(popup_->prompts().size())) return;
  const QString word = popup_->prompts()[static_cast<std::size_t>(row)].word;
  const int length = static_cast<int>(popup_->fragment().size());
  popup_->hide();
  EditScope edit(*this);
  int line = 0, index = 0;
  code_->getCursorPosition(&line, &index);
  // The typed fragment is selected and replaced by the word: with a fragment of 2 characters and
  // the caret at column 5, columns 3 to 5 go.
  code_->setSelection(line, std::max(0, index - length), line, index);
  code_->replaceSelectedText(word);
  popup_->hide();
}

// Returns true for keys the open popup uses up. While it is hidden each key belongs to the editor,
// so Tab, Enter and the arrows work there as usual.
bool ScriptEditor::completionKey(int key) {
  if (!popup_->isVisible()) return false;
  switch (key) {
    case Qt::Key_Up: popup_->moveSelection(-1); return true;
    case Qt::Key_Down: popup_->moveSelection(1); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab: applyCompletion(); return true;
    case Qt::Key_Escape: popup_->hide(); return true;
    default: return false;
  }
}

bool ScriptEditor::eventFilter(QObject* watched, QEvent* event) {
  if (watched == code_ && event->type() == QEvent::KeyPress) {
    // Filtered before the editor sees the key; otherwise Down would move the caret and Enter would
    // break the line.
    if (completionKey(static_cast<QKeyEvent*>(event)->key())) return true;
  }
  if (watched == code_ && event->type() == QEvent::FocusOut) popup_->hide();
  return QWidget::eventFilter(watched, event);
}

// Shows the side panel for the number in ScriptContext::tools: 0 the hex view, 1 the recorder, any
// other value none. The old panel is deleted first, and the layout is worked out again even when
// nothing is opened.
void ScriptEditor::showSidePanel(int tools) {
  if (sideChild_) {
    side_->removeWidget(sideChild_);
    delete sideChild_;  // a recorder ends its recording at once
    sideChild_ = nullptr;
  }
  if (tools == 0) {
    auto* hex = new HexView(ScriptContext::get().hexes);
    hex->setFixedWidth(400);
    sideChild_ = hex;
  } else if (tools == 1) {
    std::optional<RecorderWork> work;
    // Used up by the first recorder, so a later one doesn't repeat old work.
    if (recorderWork_) work = *recorderWork_;
    recorderWork_.reset();
    sideChild_ = new ScriptRecorderWidget([this](const QString& text) { setCodeText(text); }, nullptr, std::move(work));
  }
  if (sideChild_) {
    side_->parentWidget()->show();
    side_->addWidget(sideChild_);
  }
  arrangePanels();
}

// Decides whether the panels stand beside each other or stacked. The code area needs its arrows,
// frame, margins, scroll bar and kMinCodeColumns characters. If that comes to 500 and the side
// panel needs 400, a window narrower than 900 plus kInstrPanelWidth stacks them. Without a side
// panel they stay in a row.
void ScriptEditor::arrangePanels() {
  int gutter = 0;
  for (int m = 0; m < code_->margins(); ++m) gutter += code_->marginWidth(m);
  // Measured over ten zeros and divided by ten, which loses less to rounding than measuring a
  // single one.
  const int column = static_cast<int>(code_->SendScintilla(QsciScintilla::SCI_TEXTWIDTH, 0UL, "0000000000")) / 10;
  const int codeRoom = arrows_->minimumWidth() + 2 * codeFrame_->frameWidth() + gutter +
                       code_->verticalScrollBar()->sizeHint().width() + kMinCodeColumns * column;
  const int side = sideChild_ ? sideChild_->minimumWidth() : 0;
  const bool below = sideChild_ && width() < codeRoom + side + kInstrPanelWidth;
  const auto direction = below ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
  // Changed only when it differs, as this also runs on each resize.
  if (panels_->direction() != direction) panels_->setDirection(direction);
}

void ScriptEditor::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrangePanels();
}

}  // namespace quvo::app::scripts
