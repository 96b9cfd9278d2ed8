#include "widgets/common/kept_work.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <vector>

namespace quvo::app {

namespace {

struct Aside {
  std::type_index type;
  QPointer<QObject> owner;
  QPointer<QWidget> from;  // the page it was set aside from
  std::any work;
};

std::vector<Aside>& asides() {
  static std::vector<Aside> kept;
  return kept;
}

bool below(const QObject* object, const QObject* owner) {
  for (const QObject* p = object; p != nullptr; p = p->parent()) {
    if (p == owner) return true;
  }
  return false;
}

}  // namespace

void setWorkAside(QWidget* page, QObject* owner) {
  if (page == nullptr || owner == nullptr) return;
  // The work is for the page made next: once the old page is gone and the calls queued until then
  // have run, what nobody took is dropped, so no page opened later takes old work. (One watch per
  // page: a connection to a lambda cannot be made unique.)
  static const char* const kWatched = "quvoWorkAsideWatched";
  if (!page->property(kWatched).toBool()) {
    page->setProperty(kWatched, true);
    QObject::connect(page, &QObject::destroyed, qApp, [] {
      QMetaObject::invokeMethod(
          qApp, [] { std::erase_if(asides(), [](const Aside& a) { return !a.owner || !a.from; }); },
          Qt::QueuedConnection);
    });
  }
  QList<QWidget*> widgets = page->findChildren<QWidget*>();
  widgets.prepend(page);
  for (QWidget* widget : widgets) {
    auto* keeper = dynamic_cast<KeepsWork*>(widget);
    if (keeper == nullptr) continue;
    std::any work = keeper->workInProgress();
    if (!work.has_value()) continue;
    const std::type_index type(work.type());
    auto& kept = asides();
    std::erase_if(kept, [&](const Aside& a) { return !a.owner || (a.type == type && a.owner == owner); });
    kept.push_back(Aside{type, owner, page, std::move(work)});
  }
}

std::any detail::takeWorkAside(const QWidget* page, std::type_index type) {
  auto& kept = asides();
  std::erase_if(kept, [](const Aside& a) { return !a.owner; });
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (it->type != type || !below(page, it->owner)) continue;
    std::any work = std::move(it->work);
    kept.erase(it);
    return work;
  }
  return {};
}

}  // namespace quvo::app
