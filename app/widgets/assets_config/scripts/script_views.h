// The views around the script code: the jump-arrow column (painted at the editor's line height
// and scroll position), the hex view of the slot image and the completion pop-up.
#pragma once

#include <QAbstractTableModel>
#include <QListWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

#include "utilitys/scripts/code_asm_prompt.h"
#include "utilitys/scripts/instr.h"
#include "base/state_data.h"
#include "widgets/assets_config/scripts/script_editor_model.h"

class QsciScintilla;

namespace quvo::app::scripts {

// A busy indicator in the middle of an otherwise empty area.
QWidget* centredProgress(QWidget* parent);

class JmpArrowsView : public QWidget {
  Q_OBJECT

 public:
  JmpArrowsView(QsciScintilla* editor, QWidget* parent = nullptr);
  void setLayout(const JmpArrowLayout& layout);
  const JmpArrowLayout& arrowLayout() const { return layout_; }
  // The y of the middle of a line in this view's coordinates, at the editor's scroll position.
  double lineY(int line) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QsciScintilla* editor_;
  JmpArrowLayout layout_;
};

// Rows of 16 bytes: "Addr" (lower-case hexadecimal, 4 digits), then "00" to "0F".
class HexTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit HexTableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
  void setBytes(Bytes bytes);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  Bytes bytes_;
};

// Follows an observable byte list (ScriptContext::hexes).
class HexView : public QTableView {
  Q_OBJECT

 public:
  HexView(StateData<Bytes>& data, QWidget* parent = nullptr);
  ~HexView() override;
  HexTableModel* hexModel() const { return model_; }

 private:
  StateData<Bytes>& data_;
  StateListenerPtr<Bytes> listener_;
  HexTableModel* model_;
};

// The completion list: word with the fragment in bold blue, kind in cyan, selection dark orange.
class QuvoAsmCodeAutocompleteListView : public QListWidget {
  Q_OBJECT

 public:
  explicit QuvoAsmCodeAutocompleteListView(QWidget* parent = nullptr);
  void setPrompts(const QString& fragment, std::vector<CodeAsmPrompt> prompts);
  const std::vector<CodeAsmPrompt>& prompts() const { return prompts_; }
  const QString& fragment() const { return fragment_; }
  // Moves the selection by `delta` and scrolls it into view.
  void moveSelection(int delta);
  void autoScroll();

 signals:
  void chosen(const CodeAsmPrompt& prompt);

 private:
  QString fragment_;
  std::vector<CodeAsmPrompt> prompts_;
};

class PromptDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit PromptDelegate(QuvoAsmCodeAutocompleteListView* list) : QStyledItemDelegate(list), list_(list) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  QuvoAsmCodeAutocompleteListView* list_;
};

}  // namespace quvo::app::scripts
