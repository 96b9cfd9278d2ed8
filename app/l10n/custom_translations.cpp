/*
 * Loads a translation file chosen by the user into the map behind AppL10n::customTranslations and
 * fills that map again when the file changes. The path goes from the dialog to
 * loadCustomTranslationsFrom, which reads, decodes and parses the file before it hands the path to
 * TranslationFileWatch. Later changes arrive as text in the watch's callback, which runs fillMap
 * again and then the caller's rebuild. Requests to the library are chained through a future so
 * that they go out in order, and a generation number silences the callbacks of earlier watches.
 */
#include "l10n/custom_translations.h"

#include <QAbstractItemView>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringDecoder>

#include "bridge/modules.h"
#include "l10n/app_l10n.h"
#include "base/error_text.h"
#include "base/user_notice.h"

namespace quvo::app::l10n {

namespace {

void warnNotWatched(const QString& why) {
  qWarning().noquote() << QStringLiteral("Failed to watch the translation file: ") + why;
}

// Gives a text for any JSON value, so that a member of another type still gets an entry. Arrays
// and objects are written compactly: {"a": 1} becomes {"a":1}.
QString valueText(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Double: return value.toVariant().toString();
    case QJsonValue::Array:
      return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
      return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Undefined: break;
  }
  return {};
}

}  // namespace

QString decodeTranslationFile(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoding runs when the result is converted to QString here, so hasError() has an answer
  // only after this line.
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) throw TranslationFormatError("Translation file is not valid UTF-8 text");
  return text;
}

void fillMap(const QString& text) {
  auto& map = AppL10n::customTranslations();
  map.clear();
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) {
    throw TranslationFormatError("Translation file is not JSON: " + error.errorString().toStdString() +
                                 " at offset " + std::to_string(error.offset));
  }
  if (!document.isObject()) throw TranslationFormatError("Translation file does not hold a JSON object");
  const QJsonObject object = document.object();
  for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
    const QString name = it.key();
    // Only the double sign is skipped. A member such as "@title" passes and is stored under that
    // name, an object value as its compact JSON.
    if (name.startsWith(QStringLiteral("@@"))) continue;
    QString value = valueText(it.value());
    // The pattern is two characters, a backslash and an n. JSON's own line break escape was
    // already resolved by the parser, so this concerns a backslash that was itself escaped in the
    // file.
    value.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    map.insert(name, value);
  }
}

TranslationFileWatch& TranslationFileWatch::instance() {
  static TranslationFileWatch watch;
  return watch;
}

void TranslationFileWatch::watch(const QString& path, Callback callback) {
  path_ = QFileInfo(path).absoluteFilePath();
  // The callback keeps the number of its own watch. If this watch gets 1 and a later one raises
  // the counter to 2, a late delivery to this one sees 1 != 2 and answers true without running its
  // callback.
  const int generation = ++generation_;
  const SafeCallbackString receiver = utility::createSafeCallbackStr(
      [this, generation, callback = std::move(callback)](const QString& text) {
        return generation != generation_ || callback(text);
      });
  // The library's worker pool may run two calls in either order: each waits for the one before.
  const Future<Unit> answered;
  // The path is captured by value, so a later watch() or stop(), which change path_, cannot alter
  // what this waiting call asks for.
  previous_.then([path = path_, receiver, answered](const Future<Unit>&) {
    try {
      utility::subFileChange(path, receiver).then([answered](const Future<Unit>& done) {
        if (done.hasError()) warnNotWatched(errorText(done.error()));
        answered.complete(Unit{});
      });
    } catch (const std::exception& error) {
      warnNotWatched(QString::fromUtf8(error.what()));
      // The failure path completes the future too; otherwise the next watch() would wait for an
      // answer that never comes.
      answered.complete(Unit{});
    }
  });
  // This request becomes the end of the chain, and the next watch() waits on it.
  previous_ = answered;
}

void TranslationFileWatch::stop() {
  path_.clear();
  // No callback holds the new number, so deliveries still under way are ignored, and so is a
  // request that has not yet gone out.
  ++generation_;
}

bool loadCustomTranslationsFrom(const QString& path, std::function<void()> rebuild) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  // readAll() has no failure result of its own, so the file's error state is asked before possibly
  // partial bytes are decoded.
  if (file.error() != QFileDevice::NoError) return false;
  const QString text = decodeTranslationFile(bytes);
  // Decoding and filling can both throw, so they come before watch(); that is what leaves an
  // earlier watch in place when a load fails.
  fillMap(text);
  TranslationFileWatch::instance().watch(path, [rebuild = std::move(rebuild)](const QString& changed) {
    try {
      fillMap(changed);
    } catch (const std::exception& error) {
      const QString text = QStringLiteral("Failed to reload translation file: ") + QString::fromUtf8(error.what());
      qWarning().noquote() << text;
      showUserNotice(text, 6000);
      // The library's call fails with the error's text.
      throw;
    }
    // An empty function is allowed here; calling one would throw std::bad_function_call.
    if (rebuild) rebuild();
    return true;
  });
  return true;
}

bool isTranslationFileName(const QString& path) {
  // suffix() is the part after the last dot: "app.ARB" passes, "app.arb.txt" does not.
  return QFileInfo(path).suffix().compare(QStringLiteral("arb"), Qt::CaseInsensitive) == 0;
}

namespace {
// The open dialog of a translation file: it lists the .arb files only, and a name typed of
// another kind does not close it (a folder typed still opens that folder).
class TranslationFileDialog : public QFileDialog {
 public:
  explicit TranslationFileDialog(QWidget* parent) : QFileDialog(parent) {
    setObjectName("translationFileDialog");
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFile);
    setNameFilter(QStringLiteral("Translation files (*.arb)"));
    // The platform's own dialog would take any name typed into it.
    setOption(QFileDialog::DontUseNativeDialog);
  }

  void accept() override {
    const QStringList chosen = selectedFiles();
    const bool folder = chosen.size() == 1 && QFileInfo(chosen.front()).isDir();
    if (!folder && (chosen.size() != 1 || !isTranslationFileName(chosen.front()))) {
      // Refused: what the name picked in the list goes too, so the next name stands alone.
      for (QAbstractItemView* view : findChildren<QAbstractItemView*>()) view->clearSelection();
      return;
    }
    QFileDialog::accept();
  }
};
}  // namespace

std::function<QString(QWidget* parent)> chooseTranslationFile = [](QWidget* parent) {
  TranslationFileDialog dialog(parent);
  // exec() blocks until the dialog closes, so the dialog can live on the stack and its selection
  // is read before it is destroyed.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().front();
};

void loadCustomTranslations(QWidget* parent, std::function<void()> rebuild) {
  const QString path = chooseTranslationFile ? chooseTranslationFile(parent) : QString();
  // The extension is checked again because chooseTranslationFile can be replaced by a function
  // that does not filter names as the dialog does.
  if (path.isEmpty() || !isTranslationFileName(path)) return;
  loadCustomTranslationsFrom(path, std::move(rebuild));
}

}  // namespace quvo::app::l10n
