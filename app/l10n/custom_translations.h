#pragma once

#include <functional>
#include <stdexcept>

#include <QByteArray>
#include <QString>

#include "bridge/future.h"

class QWidget;

namespace quvo::app::l10n {

// A translation file that is not UTF-8 text holding one JSON object.
class TranslationFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decodes a translation file's bytes; malformed UTF-8 raises TranslationFormatError.
QString decodeTranslationFile(const QByteArray& bytes);

// Clears AppL10n::customTranslations() and fills it from a translation
// file's text: every member except those whose name begins with "@@", in
// file order, a later member replacing an earlier one of the same name;
// non-text values as their JSON text; each backslash-n pair becomes a line
// break. Text that is not a JSON object raises TranslationFormatError after
// the map was cleared.
void fillMap(const QString& text);

// The watch of the loaded translation file, kept by the library's file watcher (subFileChange):
// one file at a time, a new watch ending the earlier one. After each change the library hands the
// file's whole content to the callback, whose flag goes back to the library; a read that fails or
// is not UTF-8 hands over nothing. Saves that replace the file (write and rename) are followed too.
class TranslationFileWatch {
 public:
  using Callback = std::function<bool(const QString& text)>;

  static TranslationFileWatch& instance();

  // Hands `path` and `callback` to the library's watcher. The call is not waited for, but it
  // goes out only after the library answered the previous one, so the last watch is the one the
  // library keeps.
  void watch(const QString& path, Callback callback);
  // Deliveries of the current watch reach no callback from now on (the library's watch itself
  // ends with the next watch()).
  void stop();
  // The file watched since the last watch(); empty before and after stop().
  QString path() const { return path_; }

 private:
  QString path_;
  int generation_ = 0;
  Future<Unit> previous_ = Future<Unit>::ready(Unit{});
};

// Loads the translation file at `path` into the map and watches it; after
// each change of the file the map is filled again and `rebuild` is called.
// The first load does not call `rebuild`. A file that cannot be read changes
// nothing and answers false; malformed content raises TranslationFormatError
// (after the map was cleared when the text is UTF-8 but not a JSON object).
// A failed load never moves the watch. A reload whose content is malformed
// shows its error, calls no rebuild and answers the library a failure that
// carries the error's text.
bool loadCustomTranslationsFrom(const QString& path, std::function<void()> rebuild);

// Asks the user for an .arb file and loads it as above; a cancelled dialog
// changes nothing. Malformed content raises TranslationFormatError.
void loadCustomTranslations(QWidget* parent, std::function<void()> rebuild);
// Whether `path` names a translation file: its extension is "arb" (the only kind the dialog takes).
bool isTranslationFileName(const QString& path);
// The open-file dialog of loadCustomTranslations: the chosen path, empty when cancelled (tests
// answer it themselves).
extern std::function<QString(QWidget* parent)> chooseTranslationFile;

}  // namespace quvo::app::l10n
