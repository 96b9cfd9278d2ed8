#include "widgets/assets_config/scripts/script_page_hooks.h"

#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "utilitys/scripts/hid_keys.h"

namespace quvo::app::scripts {

namespace {

// The keyboard-page usage of a key event: printable keys through the US layout, F1 to F24,
// and the usual editing keys.
std::optional<int> usageOf(const QKeyEvent& event) {
  const int key = event.key();
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return 0x3A + (key - Qt::Key_F1);
  if (key >= Qt::Key_F13 && key <= Qt::Key_F24) return 0x68 + (key - Qt::Key_F13);
  switch (key) {
    case Qt::Key_Return: case Qt::Key_Enter: return 0x28;
    case Qt::Key_Escape: return 0x29;
    case Qt::Key_Backspace: return 0x2A;
    case Qt::Key_Tab: return 0x2B;
    case Qt::Key_Space: return 0x2C;
    case Qt::Key_Insert: return 0x49;
    case Qt::Key_Home: return 0x4A;
    case Qt::Key_PageUp: return 0x4B;
    case Qt::Key_Delete: return 0x4C;
    case Qt::Key_End: return 0x4D;
    case Qt::Key_PageDown: return 0x4E;
    case Qt::Key_Right: return 0x4F;
    case Qt::Key_Left: return 0x50;
    case Qt::Key_Down: return 0x51;
    case Qt::Key_Up: return 0x52;
    case Qt::Key_Pause: return 0x48;
    case Qt::Key_ScrollLock: return 0x47;
    case Qt::Key_Print: return 0x46;
    default: break;
  }
  const QString text = event.text();
  if (text.size() == 1) return KeyCodes::ascii2HidKey(text.at(0).toLower());
  return std::nullopt;
}

class KeyCaptureDialog : public QDialog {
 public:
  explicit KeyCaptureDialog(QWidget* parent) : QDialog(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Press a key"), this));
  }
  std::optional<int> code;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (const std::optional<int> usage = usageOf(*event)) {
      code = 0x70000 | *usage;
      accept();
    }
  }
};

}  // namespace

ScriptPageHooks defaultScriptPageHooks() {
  ScriptPageHooks hooks;
  hooks.textFieldDialog = [](QWidget* context, const QString& title, const QString& text) -> std::optional<QString> {
    bool ok = false;
    const QString entered = QInputDialog::getText(context, title, title, QLineEdit::Normal, text, &ok);
    if (!ok) return std::nullopt;
    return entered;
  };
  hooks.configChanged = [] {};
  hooks.openJsonFile = [](QWidget* context) -> std::optional<ChosenFile> {
    const QString path = QFileDialog::getOpenFileName(context, QString(), QString(), QStringLiteral("JSON (*.json)"));
    if (path.isEmpty()) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return ChosenFile{QFileInfo(path).fileName(), file.readAll()};
  };
  hooks.captureKey = [](QWidget* context) -> std::optional<int> {
    KeyCaptureDialog dialog(context);
    dialog.exec();
    return dialog.code;
  };
  return hooks;
}

}  // namespace quvo::app::scripts
