/*
 * Puts the scripts page together and steers it: a progress view stands until the slot names
 * arrive, then the chooser, the toolbar and one editor panel take its place. The selected slot,
 * the open side panel and the two check box settings live in ScriptContext, shared with the editor
 * panel. A change of slot goes through mayLeave first and then replaces the whole panel. A page
 * that is being replaced packs names, editor work and the running message in workInProgress, and
 * the new page's constructor takes them instead of asking the device.
 */
#include "widgets/assets_config/scripts/script_assets_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStackedLayout>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include "app_settings.h"
#include "assets/app_icons.h"
#include "utilitys/scripts/save_action.h"
#include "utilitys/scripts/script_context.h"
#include "utilitys/scripts/script_log.h"
#include "widgets/assets_config/scripts/script_editor.h"
#include "widgets/assets_config/scripts/script_views.h"
#include "widgets/common/controls.h"
#include "widgets/common/flow_layout.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app::scripts {

namespace {

// What workInProgress hands to the next page. The names travel along so that it needs no second
// read; an empty editor entry makes its panel read the slot itself.
struct ScriptPageWork {
  std::vector<StringContent> names;
  std::optional<ScriptEditorWork> editor;
  // The message shown, and for how many milliseconds more.
  std::function<QString(const l10n::AppL10n&)> message;
  int messageMs = 0;
};

QString scriptHasErrors(const l10n::AppL10n& texts) { return texts.script_has_errors(); }

// A text that is the same in every language.
std::function<QString(const l10n::AppL10n&)> fixedText(const QString& text) {
  // Wrapped as a function so that texts known only at run time, such as an import failure, take
  // the same path through showMessage as translated ones.
  return [text](const l10n::AppL10n&) { return text; };
}

QToolButton* toolButton(QWidget* parent, const char* name, const QIcon& icon, const QString& tip) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setIcon(icon);
  button->setToolTip(tip);
  return button;
}

QToolButton* toolButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon, const QString& tip) {
  return toolButton(parent, name, parent->style()->standardIcon(icon), tip);
}

}  // namespace

ScriptAssets::ScriptAssets(QuvoDevice device, QWidget* parent, ScriptPageHooks hooks)
    : QWidget(parent), model_(device), hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("ScriptAssets"));
  // Each missing hook is filled on its own, so a caller may replace just one. showMessage is not
  // filled in: where it stays empty, the page uses its own message bar.
  const ScriptPageHooks defaults = defaultScriptPageHooks();
  if (!hooks_.textFieldDialog) hooks_.textFieldDialog = defaults.textFieldDialog;
  if (!hooks_.configChanged) hooks_.configChanged = defaults.configChanged;
  if (!hooks_.openJsonFile) hooks_.openJsonFile = defaults.openJsonFile;
  if (!hooks_.askUnsavedEdit) hooks_.askUnsavedEdit = defaults.askUnsavedEdit;
  const l10n::AppL10n texts = textsOf(this);
  ScriptContext& context = ScriptContext::get();
  // Set before an editor exists, since the panel reads its slot through this device.
  context.device = device;

  auto* outer = new QVBoxLayout(this);
  stack_ = new QStackedLayout();
  outer->addLayout(stack_, 1);
  messageBar_ = new QLabel(this);
  messageBar_->setObjectName(QStringLiteral("messageBar"));
  messageBar_->setStyleSheet(QStringLiteral("background: #323232; color: white; padding: 8px;"));
  messageBar_->hide();
  outer->addWidget(messageBar_);
  messageTimer_ = new QTimer(this);
  messageTimer_->setSingleShot(true);
  connect(messageTimer_, &QTimer::timeout, this, [this] {
    messageBar_->hide();
    // An empty message_ tells workInProgress that no message is running.
    message_ = nullptr;
  });

  // Must stay the first entry of the stack: index 0 is the progress view shown at the start, index
  // 1 the content that namesArrived switches to.
  stack_->addWidget(centredProgress(this));

  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  // The chooser and the toolbar, pushed apart; the toolbar goes under the chooser where the
  // page is too narrow for both.
  auto* bandBox = new QWidget(content);
  bandBox->setObjectName(QStringLiteral("scriptBand"));
  auto* bandLayout = new ApartRowLayout(bandBox);
  auto* chooser = new QWidget(bandBox);
  auto* left = new QHBoxLayout(chooser);
  left->setContentsMargins(0, 0, 0, 0);
  slots_ = new CaptionedComboBox(texts.scripts(), chooser);
  slots_->setObjectName(QStringLiteral("scriptChooser"));
  slots_->setFixedWidth(320);
  left->addWidget(slots_);
  // The pencil of the device page's own rename.
  rename_ = new QToolButton(chooser);
  rename_->setObjectName(QStringLiteral("renameButton"));
  rename_->setText(QString::fromUtf8("\u270E"));
  left->addWidget(rename_);
  bandLayout->addWidget(chooser);
  auto* toolbar = new QWidget(bandBox);
  auto* band = new QHBoxLayout(toolbar);
  band->setContentsMargins(0, 0, 0, 0);
  bandLayout->addWidget(toolbar);
  // Both side panels open from the code mark, drawn in the palette's text colour (a desktop theme's
  // icon of that name is a script file, and the style's own icons stay black in the dark theme).
  const QIcon code = paintedIcon(QStringLiteral("text-x-script"));
  hex_ = toolButton(toolbar, "hexButton", code, QString());
  recorder_ = toolButton(toolbar, "recorderButton", code, texts.script_recorder());
  import_ = toolButton(toolbar, "importButton", QStyle::SP_DialogOpenButton, texts.import_v3_script());
  save_ = toolButton(toolbar, "saveButton", QStyle::SP_DialogSaveButton, texts.save_to_device());
  autoSave_ = new QCheckBox(texts.auto_save() + QStringLiteral("  "), toolbar);
  autoSave_->setObjectName(QStringLiteral("autoSaveBox"));
  genJmpLabel_ = new QCheckBox(texts.gen_jmp_label() + QStringLiteral("    "), toolbar);
  genJmpLabel_->setObjectName(QStringLiteral("genJmpLabelBox"));
  genJmpLabel_->setToolTip(texts.need_to_reload());
  for (QWidget* w : std::initializer_list<QWidget*>{hex_, recorder_, import_, save_, autoSave_, genJmpLabel_})
    band->addWidget(w);
  column->addWidget(bandBox);
  editorArea_ = new QVBoxLayout();
  column->addLayout(editorArea_, 1);
  stack_->addWidget(content);

  // The boxes take their stored values before their signals are connected, so building the page
  // doesn't run the handlers.
  autoSave_->setChecked(context.autoSave);
  genJmpLabel_->setChecked(context.genJmpLabel);
  save_->setEnabled(!context.autoSave);
  // activated comes only from a choice by the user. The setCurrentIndex calls in fillSlots and
  // chooseSlot therefore don't lead back into chooseSlot.
  connect(slots_, QOverload<int>::of(&QComboBox::activated), this,
          [this](int i) { chooseSlot(slots_->itemData(i).toInt()); });
  connect(rename_, &QToolButton::clicked, this, &ScriptAssets::renameSelected);
  // The panel number is 0 for the hex view, 1 for the recorder and -1 for none. With 0 open, the
  // hex button finds 0 == 0 and sets -1, while the recorder button sets 1, so at most one panel is
  // open.
  auto toggleTools = [](int panel) {
    StateData<int>& tools = ScriptContext::get().tools;
    tools.set(tools.value().value_or(-1) == panel ? -1 : panel);
  };
  connect(hex_, &QToolButton::clicked, this, [toggleTools] { toggleTools(0); });
  connect(recorder_, &QToolButton::clicked, this, [toggleTools] { toggleTools(1); });
  connect(import_, &QToolButton::clicked, this, &ScriptAssets::importJsonScript);
  connect(save_, &QToolButton::clicked, this, [] { SaveAction::instance().invoke(); });
  connect(autoSave_, &QCheckBox::stateChanged, this, [this](int state) {
    ScriptContext::get().autoSave = state == Qt::Checked;
    save_->setEnabled(!ScriptContext::get().autoSave);
  });
  connect(genJmpLabel_, &QCheckBox::stateChanged, this,
          [](int state) { ScriptContext::get().genJmpLabel = state == Qt::Checked; });
  connect(&SaveAction::instance(), &SaveAction::saveFailed, this,
          [this](int) { showMessage([](const l10n::AppL10n& texts) { return texts.save_failed(); }, 5000); });
  connect(&SaveAction::instance(), &SaveAction::refused, this, [this](const SaveRefusal& refusal) {
    // An empty text means the page already shows the reason, and no message appears.
    if (PageText text = refusalText(refusal)) showMessage(std::move(text), 8000);
  });
  // The switch of the settings page, made while this page is open underneath.
  devModeListener_ = AppSettings::devModeSwitched().listen([this](const std::optional<bool>&) { followDevMode(); }, false);
  followDevMode();
  connect(&SaveAction::instance(), &SaveAction::configChanged, this, [this] { hooks_.configChanged(); });

  // Work set aside by the page before replaces the device read, hence the early return. Its
  // message is shown again in this page's language for the time that was left.
  if (std::optional<ScriptPageWork> work = takeWorkAside<ScriptPageWork>(this)) {
    namesArrived(std::move(work->names), std::move(work->editor));
    if (work->message) showMessage(std::move(work->message), work->messageMs);
    return;
  }
  try {
    // The answer may come after the page is gone, so the callback holds a guarded pointer. The
    // inner catch takes a failed result, the outer one a call that throws at once; in both cases
    // the progress view stays.
    QPointer<ScriptAssets> self(this);
    device.getScriptNames().then([self](const auto& done) {
      if (!self) return;
      try {
        self->namesArrived(done.result());
      } catch (const std::exception& e) {
        qCDebug(lcScripts) << "getScriptNames error:" << e.what();
      }
    });
  } catch (const std::exception& e) {
    qCDebug(lcScripts) << "getScriptNames error:" << e.what();
  }
}

// The listener's callback captures this page, so it must not outlive it.
ScriptAssets::~ScriptAssets() { devModeListener_->cancel(); }

void ScriptAssets::followDevMode() {
  hex_->setVisible(AppSettings::devMode);
  StateData<int>& tools = ScriptContext::get().tools;
  // Leaving developer mode closes the hex view, whose button has just been hidden. An open
  // recorder (1) stays.
  if (!AppSettings::devMode && tools.value().value_or(-1) == 0) tools.set(-1);
}

ScriptAssets::PageText ScriptAssets::refusalText(const SaveRefusal& refusal) const {
  switch (refusal.reason) {
    case SaveRefusal::Reason::tooLong:
      // The two numbers are copied into the function, because the text may be built again in
      // another language after the refusal itself is gone.
      return [needed = refusal.needed, slotSize = refusal.slotSize](const l10n::AppL10n& texts) {
        return texts.script_too_long(QString::number(needed), QString::number(slotSize));
      };
    case SaveRefusal::Reason::noEncoding:
      return scriptHasErrors;
    case SaveRefusal::Reason::nothingAccepted:
      // A slot still loading shows its progress, one that is no script its error.
      if (editor_ && !editor_->model().messages().empty()) return scriptHasErrors;
      return nullptr;
  }
  return nullptr;
}

// The model gets the names before fillSlots reads them for the labels. Without `work` the new
// panel loads the slot from the device; with it, the panel continues where the old one stopped.
void ScriptAssets::namesArrived(std::vector<StringContent> names, std::optional<ScriptEditorWork> work) {
  model_.names() = std::move(names);
  namesRead_ = true;
  fillSlots();
  stack_->setCurrentIndex(1);
  newEditor(std::move(work));
}

std::any ScriptAssets::workInProgress() {
  // Before the names are there nothing is worth keeping, and the new page reads them itself.
  if (!namesRead_) return {};
  handingOver_ = true;
  // Until the page made in this one's place has taken over (the same call that set the work aside).
  QTimer::singleShot(0, this, [this] { handingOver_ = false; });
  // An 8000 ms message shown for three seconds is passed on with about 5000 ms. One that has run
  // out, or none at all, goes over empty.
  const int messageMs = message_ ? messageTimer_->remainingTime() : 0;
  return ScriptPageWork{model_.names(), editor_ ? editor_->handOver() : std::nullopt,
                        messageMs > 0 ? message_ : nullptr, messageMs};
}

void ScriptAssets::fillSlots() {
  slots_->clear();
  // Slots 0 to 254 at most are listed. Each entry carries its slot number as data, which
  // chooseSlot and the lookups by findData rely on.
  for (std::size_t i = 0; i < model_.names().size() && i < 255; ++i)
    slots_->addItem(model_.label(static_cast<int>(i)), static_cast<int>(i));
  slots_->setCurrentIndex(slots_->findData(ScriptContext::get().scriptIndex));
}

void ScriptAssets::newEditor(std::optional<ScriptEditorWork> work) {
  // The old panel goes at once, so its read can never land in the new slot.
  if (editor_) {
    editorArea_->removeWidget(editor_);
    delete editor_;
  }
  editor_ = new ScriptEditor(ScriptContext::get().scriptIndex, hooks_, this, std::move(work));
  editorArea_->addWidget(editor_);
}

bool ScriptAssets::mayLeave() {
  // While the work is being handed over nothing is lost, so there is no question to ask.
  if (handingOver_ || editor_ == nullptr) return true;
  // An edit that does not assemble is lost as surely as an accepted one that is not saved.
  const bool unassembled = editor_->hasUnwrittenText();
  if (!unassembled && !ScriptContext::get().hasUnsavedEdit()) return true;
  switch (hooks_.askUnsavedEdit(this)) {
    case UnsavedEditAnswer::save:
      // A program that cannot be written stays on screen with the reason (shown on refused).
      if (unassembled) {
        showMessage(scriptHasErrors, 8000);
        return false;
      }
      // A result of invoke that tests true keeps the page open; the connected refused handler
      // shows the reason.
      return !SaveAction::instance().invoke();
    case UnsavedEditAnswer::discard:
      return true;
    case UnsavedEditAnswer::stay:
      break;
  }
  return false;
}

// Selects a slot in three steps: put the chooser back, ask about the edit, then switch. Picking
// the slot already shown takes the same way and reads it from the device again, which is also how
// a changed jump label setting reaches the listing.
void ScriptAssets::chooseSlot(int slot) {
  // While the page asks about the edit, the chooser shows the slot the edit belongs to.
  slots_->setCurrentIndex(slots_->findData(ScriptContext::get().scriptIndex));
  if (!mayLeave()) return;
  ScriptContext::get().scriptIndex = slot;
  slots_->setCurrentIndex(slots_->findData(slot));
  newEditor();
}

// A cancelled dialog changes nothing. Otherwise the chooser is refilled from the model, so it
// shows the name the record really holds, even when the new text was refused.
void ScriptAssets::renameSelected() {
  const int slot = ScriptContext::get().scriptIndex;
  if (!model_.hasName(slot)) return;
  const std::optional<QString> text = hooks_.textFieldDialog(this, textsOf(this).scripts(), model_.label(slot));
  if (!text) return;
  model_.rename(slot, *text);
  hooks_.configChanged();
  fillSlots();
}

void ScriptAssets::importJsonScript() {
  const std::optional<ChosenFile> file = hooks_.openJsonFile(this);
  if (!file) {
    qCDebug(lcScripts) << "Can't read file or canceled";
    return;
  }
  qCDebug(lcScripts).noquote() << "File selected count: 1";
  qCDebug(lcScripts).noquote() << "File name: " + file->name;
  qCDebug(lcScripts).noquote() << QStringLiteral("File size: %1 bytes").arg(file->bytes.size());
  qCDebug(lcScripts).noquote() << "File bytes: " + QString::fromLatin1(file->bytes.toHex(' '));
  bool renamed = false;
  // setCodeText returns false until the slot's image has arrived; the import then fails as a whole
  // and the slot keeps its name.
  const ScriptJsonImport result = model_.importJson(
      file->bytes, ScriptContext::get().scriptIndex,
      [this](const QString& listing) { return editor_ && editor_->setCodeText(listing); }, &renamed);
  if (!result.listing) {
    showMessage(fixedText(result.failure), 5000);
    return;
  }
  if (renamed) {
    hooks_.configChanged();
    fillSlots();
  }
}

// isVisibleTo asks whether the bar is hidden within this page, so the message is also found while
// the page itself is not on screen.
QString ScriptAssets::message() const { return messageBar_->isVisibleTo(this) ? messageBar_->text() : QString(); }

void ScriptAssets::showMessage(PageText text, int ms) {
  // Built before `text` is moved into message_. The function is kept even when a hook displays the
  // message, so that a page made anew can repeat it; starting the timer again replaces the time of
  // an earlier message.
  const QString shown = text(textsOf(this));
  message_ = std::move(text);
  messageTimer_->start(ms);
  if (hooks_.showMessage) {
    hooks_.showMessage(shown, ms);
    return;
  }
  messageBar_->setText(shown);
  messageBar_->show();
}

}  // namespace quvo::app::scripts
