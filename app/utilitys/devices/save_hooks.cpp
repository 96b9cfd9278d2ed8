#include "utilitys/devices/save_hooks.h"

#include <deque>
#include <exception>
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

namespace {

using Save = std::function<Future<bool>()>;
using Done = std::function<void(const Future<bool>&)>;

// Saves asked for while one runs wait their turn: the before hooks of a page must not run twice
// before its after hook (the screen page would lose the tick it paused).
struct Waiting {
  Save save;
  Done done;
};
bool saving = false;
std::deque<Waiting>& waiting() {
  static std::deque<Waiting> all;
  return all;
}

void runSave(const Save& save, Done done);

void finishSave() {
  if (waiting().empty()) {
    saving = false;
    return;
  }
  Waiting next = std::move(waiting().front());
  waiting().pop_front();
  runSave(next.save, std::move(next.done));
}

void runSave(const Save& save, Done done) {
  auto pending = std::make_shared<int>(1);
  auto proceed = [pending, save, done = std::move(done)] {
    if (--*pending > 0) return;
    Future<bool> started;
    try {
      started = save();
    } catch (...) {
      started.fail(std::current_exception());
    }
    started.then([done](const Future<bool>& saved) {
      // A hook may remove itself while the after hooks run.
      const auto current = hooks();
      for (const auto& [id, h] : current) {
        if (h.after) h.after();
      }
      if (done) done(saved);
      finishSave();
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

}  // namespace

void SaveHooks::around(const std::function<Future<bool>()>& save, std::function<void(const Future<bool>&)> done) {
  if (saving) {
    waiting().push_back(Waiting{save, std::move(done)});
    return;
  }
  saving = true;
  runSave(save, std::move(done));
}

}  // namespace quvo::app
