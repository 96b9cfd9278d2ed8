// KeyboardKey: one key cell on its own, as the key palettes show it (not placed on a plan).
#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "utilitys/keys/key_layout.h"

namespace quvo::app {

class KeyboardKey : public QWidget {
  Q_OBJECT

 public:
  // The cell holder must not be null, since the constructor listens on it at once; either callback
  // may be empty.
  KeyboardKey(KeyCellPtr cell, std::function<void(const KeyLayoutPtr&)> onTap,
              std::function<void(const KeyLayoutPtr&)> onDoubleTap = {},
              std::optional<KeyboardKeyStyle> keyStyle = std::nullopt, QWidget* parent = nullptr);
  ~KeyboardKey() override;

  QSize sizeHint() const override;
  const KeyCellPtr& cell() const { return cell_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  // Null both for a holder without a value and for one holding a null pointer, so callers need a
  // single check.
  KeyLayoutPtr layout() const { return cell_->value() ? *cell_->value() : nullptr; }

  KeyCellPtr cell_;
  std::function<void(const KeyLayoutPtr&)> onTap_, onDoubleTap_;
  // Used only for a cell without a style of its own; when this is empty too, the theme's style
  // applies.
  std::optional<KeyboardKeyStyle> keyStyle_;
  StateListenerPtr<KeyLayoutPtr> listener_;
};

}  // namespace quvo::app
