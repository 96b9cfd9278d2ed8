#include "widgets/welcome/settings_model.h"

#include <algorithm>

namespace quvo::app {

std::optional<std::int64_t> tryParseDecOrHex(const QString& text) {
  if (text.isEmpty()) return 0;
  bool ok = false;
  if (text.startsWith("0x")) {
    const QString digits = text.mid(2);
    if (digits.isEmpty()) return 0;
    for (QChar c : digits) {
      if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c)) return std::nullopt;
    }
    const qlonglong v = digits.toLongLong(&ok, 16);
    return ok ? std::optional<std::int64_t>(v) : std::nullopt;
  }
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    const bool sign = i == 0 && (c == '-' || c == '+') && text.size() > 1;
    if (!sign && (!c.isDigit() || c.unicode() > 0x7F)) return std::nullopt;
  }
  const qlonglong v = text.toLongLong(&ok, 10);
  return ok ? std::optional<std::int64_t>(v) : std::nullopt;
}

std::optional<int> tryParseDecOrHexU16(const QString& text) {
  const auto v = tryParseDecOrHex(text);
  if (!v || *v < 0 || *v > 65535) return std::nullopt;
  return static_cast<int>(*v);
}

std::vector<VidPidGroup> vidPidGroups(const std::vector<VidPidFilter>& filters) {
  std::vector<VidPidGroup> groups;
  for (const auto& [vid, pid] : filters) {
    auto found = std::find_if(groups.begin(), groups.end(), [v = vid](const VidPidGroup& g) { return g.vid == v; });
    if (found == groups.end()) found = groups.insert(groups.end(), VidPidGroup{vid, {}});
    found->pids.push_back(pid.value_or(0));
  }
  return groups;
}

QString vidPidHex(int id) { return "0x" + QString::number(id, 16).rightJustified(4, '0'); }

void addVidPid(VidPids& map, int vid, int pid) {
  auto found = std::find_if(map.begin(), map.end(), [vid](const auto& entry) { return entry.first == vid; });
  if (found == map.end()) found = map.insert(map.end(), {vid, {}});
  auto& pids = found->second;
  pids.push_back(pid);
  std::vector<int> unique;
  for (int p : pids) {
    if (std::find(unique.begin(), unique.end(), p) == unique.end()) unique.push_back(p);
  }
  pids = std::move(unique);
}

void deleteVidPid(VidPids& map, int vid, int pid) {
  auto found = std::find_if(map.begin(), map.end(), [vid](const auto& entry) { return entry.first == vid; });
  if (found == map.end()) return;
  auto& pids = found->second;
  if (auto p = std::find(pids.begin(), pids.end(), pid); p != pids.end()) pids.erase(p);
  if (pids.empty()) map.erase(found);
}

}  // namespace quvo::app
