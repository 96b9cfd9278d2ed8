#include "utilitys/devices/save_hooks.h"

#include <map>
#include <memory>

namespace quvo::app {

namespace {

struct Hooks {
  SaveHooks::Before before;
  SaveHooks::After after;
};

std::map<int, Hooks>& hooks() {
  static std::map<int, Hooks> all;
  return all;
}

}  // namespace

int SaveHooks::add(Before before, After after) {
  static int next = 0;
  hooks().emplace(++next, Hooks{std::move(before), std::move(after)});
  return next;
}

void SaveHooks::remove(int id) { hooks().erase(id); }

void SaveHooks::around(const std::function<Future<bool>()>& save, std::function<void(const Future<bool>&)> done) {
  auto pending = std::make_shared<int>(1);
  auto proceed = [pending, save, done = std::move(done)] {
    if (--*pending > 0) return;
    save().then([done](const Future<bool>& saved) {
      // A hook may remove itself while the after hooks run.
      const auto current = hooks();
      for (const auto& [id, h] : current) {
        if (h.after) h.after();
      }
      if (done) done(saved);
    });
  };
  const auto current = hooks();
  for (const auto& [id, h] : current) {
    if (!h.before) continue;
    ++*pending;
    h.before().then([proceed](const Future<Unit>&) { proceed(); });
  }
  proceed();
}

}  // namespace quvo::app
