// The editor panel of one script slot: reads the slot's image, shows its listing in a
// QScintilla editor with the "quvoasm" highlighting, reassembles every change, and shows around
// the code the jump arrows, a gutter of line addresses with the data-block badges over it, red
// underlines with the assembler's messages, completion, the side panel chosen by
// ScriptContext::tools and the instruction panel of the cursor line.
//
// At most one slot read is in flight: a new panel waits until the read of the panel before it
// has returned (ScriptEditor::reading).
//
// One user action is one edit: whatever the editor control passes through while it handles one
// event (a replaced selection is a deletion, then an insertion), and every replacement the panel
// makes itself (a line, a badge's block, the whole text), is reassembled once, when it is done.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

#include "bridge/future.h"
#include "utilitys/state/state_builder.h"
#include "widgets/assets_config/scripts/instr_panel.h"
#include "widgets/assets_config/scripts/script_editor_model.h"
#include "widgets/assets_config/scripts/script_page_hooks.h"

class QBoxLayout;
class QFrame;
class QLabel;
class QResizeEvent;
class QsciScintilla;
class QsciStyle;
class QStackedLayout;
class QVBoxLayout;

namespace quvo::app::scripts {

class JmpArrowsView;
class QuvoasmLexer;
class QuvoAsmCodeAutocompleteListView;
struct RecorderWork;

// What a panel hands to the one made in its place for new texts: the slot's image as read, the
// text as it stands (or why the image is no script), the caret and the scroll position, and the
// recorder panel's work.
struct ScriptEditorWork {
  int slot = 0;
  Bytes image;
  QString text;
  std::optional<QString> error;
  int line = 0;
  int index = 0;
  int firstVisibleLine = 0;
  std::shared_ptr<RecorderWork> recorder;
  // The text the slot holds as far as the panel knew (the listing loaded, or the text last saved).
  QStringList written;
};

class ScriptEditor : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMessageIndicator = 8;
  // The columns of code the editor keeps beside its gutter before it stacks its side panels.
  static constexpr int kMinCodeColumns = 32;

  // With the work of a panel of the same slot, the panel goes on from there without reading
  // the slot again.
  ScriptEditor(int index, ScriptPageHooks hooks, QWidget* parent = nullptr, std::optional<ScriptEditorWork> work = {});
  ~ScriptEditor() override;

  // The work to hand over, once the slot's image has arrived.
  std::optional<ScriptEditorWork> handOver();

  // The read in progress, completed as soon as it returns or fails.
  static std::optional<Future<Unit>>& reading();
  // The code editor of the newest panel (what the import and the recorder write into).
  static ScriptEditor* current();

  int index() const { return index_; }
  bool loaded() const { return image_.has_value(); }
  QsciScintilla* code() const { return code_; }
  const ScriptEditorModel& model() const { return model_; }
  const std::optional<CodeLine>& currentLine() const { return currentLine_.value(); }
  JmpArrowsView* arrows() const { return arrows_; }
  QuvoAsmCodeAutocompleteListView* completion() const { return popup_; }
  // The failure text of an image that could not be read as a script; empty otherwise.
  QString errorText() const;
  // The gutter's text of a line, and whether it is dimmed (the cursor line).
  QString gutterText(int line) const;
  bool gutterDimmed(int line) const;
  // The text was edited and does not assemble: leaving would lose an edit no save can write.
  bool hasUnwrittenText() const { return model_.unwrittenText(); }
  // The message of a line, shown as a tooltip when the pointer rests on it.
  std::optional<QString> messageAt(int line) const;

  // Replaces the whole text as an edit of the user (reassembled, auto-saved). A slot whose image
  // could not be read as a script takes the new text too (its error goes): that is how it is
  // repaired. False while the slot's image has not arrived.
  bool setCodeText(const QString& text);
  // Replaces the cursor line's text (the instruction panel's edits).
  void replaceLine(const QString& text, bool updateCurrentLine);
  // A press on the gutter selects the line; on a data-block line, where the badge lies over the
  // gutter, it is a tap of the badge, which rewrites the block's line in the next kind.
  void marginPressed(int margin, int line);

 private:
  // Changes made while one lives are reassembled once, when the outermost ends.
  class EditScope {
   public:
    explicit EditScope(ScriptEditor& editor);
    ~EditScope();
    EditScope(const EditScope&) = delete;
    EditScope& operator=(const EditScope&) = delete;

   private:
    ScriptEditor& editor_;
  };
  friend class ScriptCodeEdit;

  void load();
  void readWhenFree();
  void display(const Bytes& image);
  // Shows the slot's image with its text (or the reason it has none) as no edit of the user.
  void showScript(const Bytes& image, const QString& text, const std::optional<QString>& error, int line, int index);
  void onChanged();
  void applyAssembly();
  void updateGutter();
  // The address margin as wide as the longest address.
  void sizeGutter();
  // The editor's colours, its badges and its margin texts in the theme in force.
  void paintInTheme();
  // The badge markers, in the theme in force, as wide as the gutter.
  void defineBadges();
  void updateCurrentLine();
  void updateCompletion();
  bool completionKey(int key);
  void applyCompletion();
  void showSidePanel(int tools);
  // The side panel and the instruction panel side by side, or, where that leaves the code fewer
  // than kMinCodeColumns columns, the instruction panel below the side panel.
  void arrangePanels();
  void resizeEvent(QResizeEvent* event) override;
  void selectLine(int line);
  int cursorLine() const;
  bool eventFilter(QObject* watched, QEvent* event) override;

  int index_;
  ScriptPageHooks hooks_;
  std::optional<Bytes> image_;
  bool firstDisplay_ = true;
  bool programmatic_ = false;
  long completionPos_ = -1;
  int dimmedLine_ = -1;
  int badgeWidth_ = -1;
  ScriptEditorModel model_;
  StateData<CodeLine> currentLine_;
  int editDepth_ = 0;
  bool editPending_ = false;           // a change waits for the end of the edit
  std::optional<CodeLine> panelLine_;  // the line as the instruction panel's operand editor wrote it
  StateListenerPtr<int> toolsListener_;

  QStackedLayout* stack_;
  QLabel* error_;
  QsciScintilla* code_;
  QuvoasmLexer* lexer_;
  std::unique_ptr<QsciStyle> gutterStyle_;
  std::unique_ptr<QsciStyle> gutterDimStyle_;
  JmpArrowsView* arrows_;
  QFrame* codeFrame_;
  QBoxLayout* panels_;
  QVBoxLayout* side_;
  QWidget* sideChild_ = nullptr;
  std::shared_ptr<RecorderWork> recorderWork_;  // for the recorder panel made next
  QuvoAsmCodeAutocompleteListView* popup_;
};

}  // namespace quvo::app::scripts
