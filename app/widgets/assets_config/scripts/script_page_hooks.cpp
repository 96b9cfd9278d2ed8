#include "widgets/assets_config/scripts/script_page_hooks.h"

#include <QFile>
#include <QFileDialog>
#include <QInputDialog>

namespace quvo::app::scripts {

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
  return hooks;
}

}  // namespace quvo::app::scripts
