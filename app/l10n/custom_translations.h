#pragma once

#include <functional>
#include <stdexcept>

#include <QByteArray>
#include <QObject>
#include <QString>

class QFileSystemWatcher;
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

// Watches one file at a time and hands the file's whole content to its
// callback after each change; a read that fails or is not UTF-8 hands over
// nothing. Saves that replace the file (write and rename) are followed too.
class TranslationFileWatch : public QObject {
  Q_OBJECT

 public:
  using Callback = std::function<bool(const QString& text)>;

  static TranslationFileWatch& instance();

  explicit TranslationFileWatch(QObject* parent = nullptr);
  ~TranslationFileWatch() override;

  // Ends the watch of an earlier path and watches `path` from now on.
  void watch(const QString& path, Callback callback);
  void stop();
  QString path() const { return path_; }

 private:
  void onFileChanged(const QString& path);
  void onDirectoryChanged(const QString& directory);
  void deliver();

  QFileSystemWatcher* watcher_ = nullptr;
  QString path_;
  QString directory_;
  Callback callback_;
};

// Loads the translation file at `path` into the map and watches it; after
// each change of the file the map is filled again and `rebuild` is called.
// The first load does not call `rebuild`. A file that cannot be read changes
// nothing and answers false; malformed content raises TranslationFormatError
// (after the map was cleared when the text is UTF-8 but not a JSON object).
// A failed load never moves the watch.
bool loadCustomTranslationsFrom(const QString& path, std::function<void()> rebuild);

// Asks the user for an .arb file and loads it as above; a cancelled dialog
// changes nothing.
void loadCustomTranslations(QWidget* parent, std::function<void()> rebuild);

}  // namespace quvo::app::l10n
