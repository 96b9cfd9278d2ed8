// The font families the application draws with. Its Latin families have no Chinese characters,
// so every font it chooses names a family with Han characters after its own, as a fallback.
#pragma once

#include <QFont>
#include <QStringList>

namespace quvo::app {

// The installed families with the simplified Chinese characters of the texts, most wanted first.
QStringList cjkFallbackFamilies();

// `font` with the Chinese families after its own: the characters its family lacks come from them.
QFont withCjkFallback(QFont font);

// Gives the application's font the Chinese fallback; every widget's font starts from it.
void useCjkFallbackForTheApplication();

}  // namespace quvo::app
