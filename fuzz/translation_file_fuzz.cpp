// Loads arbitrary bytes as a custom translation file: bytes that are not UTF-8 or text that is not
// one JSON object are refused with the loader's format error; otherwise the map holds one entry
// for every member outside "@@", the text of each with every backslash-n pair made a line break.
// fuzz-sources: app/l10n/custom_translations.cpp
// fuzz-pkg: Qt6Widgets
// fuzz-flags: -fPIC -no-pie -Wl,--unresolved-symbols=ignore-all
// The watch and the file dialog, which speak to the library and the screen, are not linked.
//
// Input: the file's bytes.

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "l10n/app_l10n.h"
#include "l10n/custom_translations.h"

using namespace quvo::app::l10n;

using quvo::fuzz::check;

// The map the loader fills; the rest of the text table is not needed here.
QHash<QString, QString>& quvo::app::l10n::AppL10n::customTranslations() {
  static QHash<QString, QString> map;
  return map;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quvo::fuzz::quietQt();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  auto& map = AppL10n::customTranslations();
  map.insert(QStringLiteral("left over"), QStringLiteral("from the last file"));
  QString text;
  try {
    text = decodeTranslationFile(bytes);
  } catch (const TranslationFormatError&) {
    return 0;
  }
  try {
    fillMap(text);
  } catch (const TranslationFormatError&) {
    check(map.isEmpty());  // cleared before the text was read
    return 0;
  }
  const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
  qsizetype members = 0;
  for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
    if (it.key().startsWith(QStringLiteral("@@"))) {
      check(!map.contains(it.key()));
      continue;
    }
    ++members;
    check(map.contains(it.key()));
    if (it.value().isString()) {
      QString expected = it.value().toString();
      expected.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
      check(map.value(it.key()) == expected);
    }
  }
  check(map.size() == members);
  for (auto it = map.constBegin(); it != map.constEnd(); ++it) check(!it.value().contains(QStringLiteral("\\n")));
  return 0;
}
