// What the editors with action slots share: the drop targets of the record's actions (a dropped
// palette tile goes into its action, a tap empties it) and the key palette beside the panel with
// Done and Delete.
#pragma once

#include <QBoxLayout>
#include <QObject>
#include <QRect>

#include <functional>
#include <optional>
#include <vector>

#include "bridge/core_lib.h"
#include "bridge/records.h"
#include "base/state_data.h"
#include "widgets/common/key_options.h"

namespace quvo::app {

class ActionTargets : public QObject {
  Q_OBJECT

 public:
  // Target i of the first `count` actions sits at `place(i)` in `parent`; `changed` runs after each
  // drop or tap.
  ActionTargets(QWidget* parent, StateData<bool>& dragging, AdvancedKeyBinding binding, std::size_t count,
                std::function<QRect(std::size_t)> place, std::function<void()> changed);
  // Rebuilds the targets from the record.
  void draw();
  void drop(std::size_t action, const KeyLayout& tile);
  void tap(std::size_t action);
  const std::vector<KeyDragTarget*>& targets() const { return targets_; }
  std::vector<KeyData> actions() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* parent_;
  StateData<bool>& dragging_;
  AdvancedKeyBinding binding_;
  std::size_t count_;
  std::function<QRect(std::size_t)> place_;
  std::function<void()> changed_;
  std::vector<KeyDragTarget*> targets_;
};

// An editor's row: its panel and the palette side by side where the width holds both, else the
// palette under the panel. As narrow as the widest of them (an editor beside a keyboard turned
// upright), and as high as the width makes it.
class EditorRow : public QBoxLayout {
 public:
  explicit EditorRow(QWidget* parent);
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;

 private:
  // The least width of the items side by side.
  int besideWidth() const;
};

// The palette taking the rest of `row` in `editor`.
KeyOptionsWithButton* addEditorPalette(QWidget* editor, QBoxLayout* row, StateData<bool>& dragging,
                                       std::function<void()> onDone, std::function<void()> onDelete,
                                       std::function<void(const KeyLayout&)> onTap, std::optional<QuvoDevice> device);

}  // namespace quvo::app
