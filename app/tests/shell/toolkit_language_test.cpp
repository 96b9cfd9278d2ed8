// The toolkit's own texts speak the language chosen in the app bar's language menu: a text field's
// context menu, also after a switch at run time, and the application's locale follows the choice.
#include <QContextMenuEvent>
#include <QFileDialog>

#include "shell/app_window_fixture.h"
#include "utilitys/state/app_state.h"

namespace quvo::app::test {

namespace {

class ToolkitLanguage : public ShellPages {};

// The texts of the context menu of the rename dialog's field, opened with the right mouse button.
QStringList contextMenuOfTheRenameField(DeviceConfiguration* host) {
  QStringList texts;
  const Answering reading = answerNext([&texts](QWidget* shown) {
    if (shown->objectName() != "TextFieldDialog") return false;
    auto* field = shown->findChild<QLineEdit*>("field");
    QContextMenuEvent click(QContextMenuEvent::Mouse, field->rect().center(), field->mapToGlobal(field->rect().center()));
    QCoreApplication::sendEvent(field, &click);
    // The field's menu pops up over the dialog.
    QMenu* menu = nullptr;
    process_events_until([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, 5s);
    if (menu != nullptr) {
      for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) texts << action->text().section(QLatin1Char('\t'), 0, 0);  // without its shortcut
      }
      menu->close();
    }
    static_cast<QDialog*>(shown)->reject();
    return true;
  });
  click(shownSoon<QToolButton>(host, "editName"));
  return texts;
}

TEST_F(ToolkitLanguage, AFieldsContextMenuFollowsTheChosenLanguage) {
  ASSERT_NE(openKeyboard(), nullptr);
  const QStringList english = contextMenuOfTheRenameField(host());
  ASSERT_FALSE(english.isEmpty());
  EXPECT_TRUE(english.contains("&Undo")) << english.join(", ").toStdString();
  EXPECT_EQ(QLocale().language(), QLocale::English);

  const struct {
    const char* label;
    QLocale::Language language;
    const char* undo;
    const char* copy;
  } languages[] = {
      {"Русский", QLocale::Russian, "&Отменить действие", "&Копировать"},
      {"Español", QLocale::Spanish, "&Deshacer", "&Copiar"},
      {"中文", QLocale::Chinese, "撤消(&U)", "复制(&C)"},
      // The system has no catalogue of it: the application brings its own.
      {"Tiếng Việt", QLocale::Vietnamese, "&Hoàn tác", "&Sao chép"},
  };
  for (const auto& l : languages) {
    ASSERT_NO_FATAL_FAILURE(chooseLanguage(QString::fromUtf8(l.label)));
    ASSERT_TRUE(process_events_until([&] { return QLocale().language() == l.language; }, 10s)) << l.label;
    EXPECT_EQ(window_->QWidget::locale().language(), l.language) << "the shown window takes it too";
    const QStringList shown = contextMenuOfTheRenameField(host());
    EXPECT_TRUE(shown.contains(QString::fromUtf8(l.undo))) << l.label << ": " << shown.join(", ").toStdString();
    EXPECT_TRUE(shown.contains(QString::fromUtf8(l.copy))) << l.label << ": " << shown.join(", ").toStdString();
  }
  ASSERT_NO_FATAL_FAILURE(chooseLanguage("English"));
  ASSERT_TRUE(process_events_until([&] { return QLocale().language() == QLocale::English; }, 10s));
  EXPECT_TRUE(contextMenuOfTheRenameField(host()).contains("&Undo"));
}

// The translation tools' Load opens a file dialog that takes only an .arb file: a name of another
// kind typed into it leaves it open and loads nothing.
TEST_F(ToolkitLanguage, TheTranslationFileDialogTakesOnlyAnArbFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char* name : {"texts.json", "texts.arb"}) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"cancel": "Abbrechen"})");
  }
  AppSettings::enableL10nDev = true;
  AppState::locale().notify();
  QPushButton* load = shownSoon<QPushButton>(window_.get(), "l10nLoad");
  ASSERT_NE(load, nullptr);
  l10n::AppL10n::customTranslations().clear();
  bool openAfterJson = false;
  QStringList listed;
  const Answering typing = answerNext([&](QWidget* shown) {
    auto* dialog = qobject_cast<QFileDialog*>(shown);
    if (dialog == nullptr) return false;
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (name == nullptr) return false;
    dialog->setDirectory(dir.path());
    // The name put in whole (typing it would open the name completer's list over the field).
    name->setText(dir.filePath("texts.json"));
    QTest::keyClick(name, Qt::Key_Return);
    openAfterJson = dialog->isVisible();
    name->setText(dir.filePath("texts.arb"));
    QTest::keyClick(name, Qt::Key_Return);
    if (dialog->isVisible()) dialog->reject();  // never left waiting
    return true;
  });
  click(load);
  EXPECT_TRUE(openAfterJson) << "a .json file is not taken";
  ASSERT_TRUE(process_events_until([] { return !l10n::AppL10n::customTranslations().isEmpty(); }, 5s));
  EXPECT_EQ(l10n::AppL10n::customTranslations().value("cancel"), "Abbrechen");
  l10n::AppL10n::customTranslations().clear();
  AppSettings::enableL10nDev = false;
}

// With Vietnamese chosen, the translation file dialog's own labels and buttons, and its name
// field's menu, are Vietnamese too (the system has no catalogue of them).
TEST_F(ToolkitLanguage, TheFileDialogSpeaksVietnamese) {
  AppSettings::enableL10nDev = true;
  ASSERT_NO_FATAL_FAILURE(chooseLanguage(QString::fromUtf8("Tiếng Việt")));
  ASSERT_TRUE(process_events_until([&] { return QLocale().language() == QLocale::Vietnamese; }, 10s));
  QPushButton* load = shownSoon<QPushButton>(window_.get(), "l10nLoad");
  ASSERT_NE(load, nullptr);
  QStringList labels, buttons, menu;
  const Answering reading = answerNext([&](QWidget* shown) {
    auto* dialog = qobject_cast<QFileDialog*>(shown);
    if (dialog == nullptr) return false;
    for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
      if (auto* label = dialog->findChild<QLabel*>(name)) labels << label->text();
    }
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) buttons << b->text();
    auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
    QMenu* edit = field ? field->createStandardContextMenu() : nullptr;
    if (edit != nullptr) {
      for (QAction* action : edit->actions()) {
        if (!action->isSeparator()) menu << action->text().section(QLatin1Char('\t'), 0, 0);
      }
      delete edit;
    }
    dialog->reject();
    return true;
  });
  click(load);
  EXPECT_EQ(labels, (QStringList{QString::fromUtf8("Tìm trong:"), QString::fromUtf8("&Tên tệp:"),
                                 QString::fromUtf8("Loại tệp:")}));
  EXPECT_TRUE(buttons.contains(QString::fromUtf8("&Mở"))) << buttons.join(", ").toStdString();
  EXPECT_TRUE(buttons.contains(QString::fromUtf8("Hủy"))) << buttons.join(", ").toStdString();
  EXPECT_TRUE(menu.contains(QString::fromUtf8("&Dán"))) << menu.join(", ").toStdString();
  AppSettings::enableL10nDev = false;
}

}  // namespace

}  // namespace quvo::app::test
