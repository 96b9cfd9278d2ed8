/*
 * Builds the default callbacks of the script page. The dialogs take the widget they should appear
 * over as an argument, so the set itself holds no window and no state. showMessage is left unset,
 * and calling an empty std::function throws, so a caller has to test it first.
 */
#include "widgets/assets_config/scripts/script_page_hooks.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "widgets/common/popups.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app::scripts {

ScriptPageHooks defaultScriptPageHooks() {
  ScriptPageHooks hooks;
  // The application's text dialog, as every rename has it: titled once, framed, closed with nothing
  // by a click outside.
  hooks.textFieldDialog = [](QWidget* context, const QString& title, const QString& text) {
    return showTextFieldDialog(context, title, text);
  };
  hooks.configChanged = [] {};
  hooks.openJsonFile = [](QWidget* context) -> std::optional<ChosenFile> {
    const QString path = QFileDialog::getOpenFileName(context, QString(), QString(), QStringLiteral("JSON (*.json)"));
    // Cancel gives an empty path. It and a file that cannot be opened both come back as none, so
    // the caller cannot tell the two apart.
    if (path.isEmpty()) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return ChosenFile{QFileInfo(path).fileName(), file.readAll()};
  };
  hooks.askUnsavedEdit = [](QWidget* context) {
    const l10n::AppL10n texts = textsOf(context);
    QMessageBox box(context);
    box.setObjectName(QStringLiteral("unsavedScriptEdit"));
    box.setWindowTitle(texts.has_unsaved_changes());
    box.setText(texts.has_unsaved_changes());
    box.setInformativeText(texts.exit_app_tip());
    QPushButton* save = box.addButton(texts.save(), QMessageBox::AcceptRole);
    save->setObjectName(QStringLiteral("save"));
    QPushButton* discard = box.addButton(texts.discard(), QMessageBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("discard"));
    QPushButton* stay = box.addButton(texts.cancel(), QMessageBox::RejectRole);
    stay->setObjectName(QStringLiteral("stay"));
    // Escape and the window's close button count as a click on this button, so closing the box
    // without a choice neither saves nor drops the edit.
    box.setEscapeButton(stay);
    box.setDefaultButton(save);
    box.exec();
    if (box.clickedButton() == save) return UnsavedEditAnswer::save;
    if (box.clickedButton() == discard) return UnsavedEditAnswer::discard;
    return UnsavedEditAnswer::stay;
  };
  return hooks;
}

}  // namespace quvo::app::scripts
