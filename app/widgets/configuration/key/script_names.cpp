/*
 * Looks for the script name call in the host's API list and, where it is listed, awaits the names.
 */
#include "widgets/configuration/key/script_names.h"

#include <algorithm>

#include "utilitys/streams/future_await.h"

namespace quvo::app {

namespace {
constexpr std::uint8_t kScriptNamesApi = 25;
}  // namespace

bool listsScriptNames(const KeyPageHost& host) {
  const auto api = host.currentApiList();
  return api && std::find(api->begin(), api->end(), kScriptNamesApi) != api->end();
}

Future<std::optional<QStringList>> readScriptNames(QuvoDevice device, bool listed) {
  if (!listed) co_return std::nullopt;
  auto call = device.getScriptNames();
  const std::vector<StringContent> names = co_await call;
  QStringList texts;
  // A nameless entry still takes its place; skipping it would shift later names to the wrong
  // scripts.
  for (const StringContent& n : names) texts << n.str().value_or(QString());
  co_return texts;
}

}  // namespace quvo::app
