// The toolkit's own texts where the system has no catalogue of them: Vietnamese for the standard
// controls the pages show (the menus of text fields, number boxes and scroll bars, the file
// dialogs, standard buttons); and the script editor's menu, which says what a text field's menu
// says in the language in force.
#pragma once

#include <QTranslator>

#include <memory>

namespace quvo::app::l10n {

std::unique_ptr<QTranslator> makeVietnameseToolkitTexts();
std::unique_ptr<QTranslator> makeEditorMenuTexts();

}  // namespace quvo::app::l10n
