// The hooks around the shell's Save: a second Save asked for while one still waits on its before
// hooks waits its turn, so no hook runs its before twice without its after in between.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utilitys/devices/save_hooks.h"

using namespace quvo::app;

namespace {

TEST(SaveHooksRules, ASecondSaveWaitsForTheOneRunning) {
  std::vector<std::string> log;
  std::vector<Future<Unit>> befores;
  const int id = SaveHooks::add(
      [&] {
        log.push_back("before");
        befores.emplace_back();
        return befores.back();
      },
      [&] { log.push_back("after"); });
  auto save = [&](std::string name) {
    SaveHooks::around(
        [&log, name] {
          log.push_back("save " + name);
          return Future<bool>::ready(name == "first");
        },
        [&log, name](const Future<bool>& saved) { log.push_back("done " + name + (saved.result() ? " saved" : " failed")); });
  };
  save("first");
  save("second");
  EXPECT_EQ(log, (std::vector<std::string>{"before"})) << "the second save waits while the first waits on its hook";
  ASSERT_EQ(befores.size(), 1u);
  // Completed through a copy: the next save's hook adds to `befores` meanwhile.
  const Future<Unit> first = befores[0];
  first.complete(Unit{});
  EXPECT_EQ(log, (std::vector<std::string>{"before", "save first", "after", "done first saved", "before"}));
  ASSERT_EQ(befores.size(), 2u);
  const Future<Unit> second = befores[1];
  second.complete(Unit{});
  EXPECT_EQ(log, (std::vector<std::string>{"before", "save first", "after", "done first saved", "before", "save second",
                                           "after", "done second failed"}));
  SaveHooks::remove(id);

  // Nothing is left running: a save without hooks runs at once.
  log.clear();
  save("third");
  EXPECT_EQ(log, (std::vector<std::string>{"save third", "done third failed"}));
}

}  // namespace
