#pragma once

#include <QWidget>

class QMenu;
class QPushButton;

namespace quvo::app::l10n {

class L10nScope;

// The translation tools: a right-aligned row 180 wide with the text-mode
// button ("Original", "Key", "Custom") and the "Load" button that loads a
// translation file. Shown by the pages while translation mode is enabled.
class L10nTools : public QWidget {
  Q_OBJECT

 public:
  L10nTools(L10nScope* scope, QWidget* parent = nullptr);

  QPushButton* modeButton() const { return modeButton_; }
  QPushButton* loadButton() const { return loadButton_; }

 private:
  void cycleMode();
  void load();

  L10nScope* scope_;
  QPushButton* modeButton_;
  QPushButton* loadButton_;
};

// The language menu: the five languages under their own names, in the
// offered order. Choosing one sets the scope's language.
QMenu* makeLanguageMenu(L10nScope* scope, QWidget* parent);
// Opens the language menu 100 from the left and 40 from the top of `window`.
void showLanguageMenu(L10nScope* scope, QWidget* window);

}  // namespace quvo::app::l10n
