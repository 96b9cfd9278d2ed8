/*
 * Runs sub_file_change against real files in a new folder under /tmp. A test subscribes, waits for
 * the log line that says watching has started, changes files and waits for their text to reach the
 * callback. Deliveries come at their own time, so Texts gathers them under a mutex and the waits
 * give up after a limit, 5 s by default. No test ends its subscription: the next sub_file_change
 * replaces it, so a callback can outlive the test that made it.
 */
#include <functional>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "api/runtime/timing.h"
#include "api/utility/file_watcher.h"
#include "captured_log.h"
#include "fake_host.h"

namespace quvo::utility {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Texts delivered to one subscription's callback.
class Texts {
 public:
  std::shared_ptr<FileTextCallback> callback() {
    // The callback shares ownership of the state instead of pointing at this object, so a delivery
    // that comes after Texts is destroyed still writes to live memory.
    auto state = state_;
    return std::make_shared<FileTextCallback>([state](const std::string& text) {
      {
        std::lock_guard<std::mutex> held(state->mutex);
        state->texts.push_back(text);
      }
      // Notifies after the lock is released, so a woken waiter does not block on the mutex at
      // once.
      state->changed.notify_all();
    });
  }
  bool wait_for(const std::string& text, std::chrono::milliseconds limit = 5s) {
    std::unique_lock<std::mutex> held(state_->mutex);
    // The condition is checked before the first wait, so a text that arrived before this call
    // counts too.
    return state_->changed.wait_for(held, limit, [&] {
      return std::find(state_->texts.begin(), state_->texts.end(), text) != state_->texts.end();
    });
  }
  std::vector<std::string> all() {
    std::lock_guard<std::mutex> held(state_->mutex);
    return state_->texts;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> texts;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Tries `attempt` until it succeeds, for at most 5 s.
bool retry_until(const std::function<bool()>& attempt) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // There is no pause between attempts, so an attempt should do its own waiting, or this loop
  // spins.
  while (std::chrono::steady_clock::now() < deadline) {
    if (attempt()) return true;
  }
  return false;
}

class FileWatcher : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place with the name it made.
    char pattern[] = "/tmp/quvo-watch-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Shortens the pause between attempts to watch a path, so the missing-file test sees several
    // failures quickly. TearDown puts the timings back for other tests.
    rt::timing().watch_retry = 20ms;
  }
  void TearDown() override {
    rt::reset_timing();
    fs::remove_all(dir_);
  }

  static void write(const fs::path& path, const std::string& text) {
    // The temporary stream closes at the end of the statement. Truncating and writing are separate
    // steps, so a watcher may read the file while it is empty.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }

  // Waits until at least `count` lines begin with `start`. It counts over the whole captured log,
  // not only over lines added since the call.
  bool wait_log(const std::string& start, std::size_t count = 1) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto lines = log_.lines();
      if (static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.rfind(start, 0) == 0;
          })) >= count) {
        return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  test::CapturedLog log_;
  fs::path dir_;
};

TEST_F(FileWatcher, WritesAndSavesByRenameAreDelivered) {
  const fs::path file = dir_ / "strings.json";
  write(file, "one");
  Texts texts;
  sub_file_change(file.string(), texts.callback());
  // A write made before the watch exists might go unnoticed, so each test waits for this line
  // before it changes anything.
  ASSERT_TRUE(wait_log("Started watching path: " + file.string()));

  write(file, "two");
  EXPECT_TRUE(texts.wait_for("two"));

  // An editor's save: a new file renamed over the watched one.
  write(dir_ / "strings.json.tmp", "three");
  // The rename puts a different file under the same name, so a watch bound to the old file alone
  // would miss this save and later ones.
  fs::rename(dir_ / "strings.json.tmp", file);
  EXPECT_TRUE(texts.wait_for("three"));

  // Other files of the folder and text that is not UTF-8 are not delivered.
  write(dir_ / "other.json", "other");
  write(file, std::string("\xFF\xFE bad", 6));
  // Written last, so that its arrival shows the watcher has moved past the two changes that must
  // not be delivered.
  write(file, "four");
  EXPECT_TRUE(texts.wait_for("four"));
  for (const auto& text : texts.all()) {
    // An empty text is accepted because the file can be read between its truncation and its write.
    EXPECT_TRUE(text.empty() || text == "two" || text == "three" || text == "four") << text;
  }
}

TEST_F(FileWatcher, DeletedFileDeliversNothingUntilItIsWrittenAgain) {
  const fs::path file = dir_ / "strings.json";
  write(file, "first");
  Texts texts;
  sub_file_change(file.string(), texts.callback());
  ASSERT_TRUE(wait_log("Started watching path: " + file.string()));

  fs::remove(file);
  // Gives a wrong delivery time to show up; a missing one cannot be waited for.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(texts.all().empty());

  write(file, "back");
  // The same subscription has to find the file that was created anew under the old path.
  EXPECT_TRUE(texts.wait_for("back"));
}

TEST_F(FileWatcher, MissingFileIsRetriedUntilItExists) {
  const fs::path file = dir_ / "later.json";
  Texts texts;
  sub_file_change(file.string(), texts.callback());
  ASSERT_TRUE(wait_log("Failed to watch path: ", 3));
  const auto lines = log_.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Failed to watch path: No such file or directory (os error 2): " + file.string()),
            lines.end());

  // Created empty, so that "now" can only come from a change made after watching began.
  write(file, "");
  ASSERT_TRUE(wait_log("Started watching path: " + file.string()));
  write(file, "now");
  EXPECT_TRUE(texts.wait_for("now"));
}

// A folder, named as it is or with a trailing "/", covers everything below it, also folders made
// or moved in after the subscription.
TEST_F(FileWatcher, AFolderIsWatchedWithEverythingBelowIt) {
  // The suffix lengths 0 and 1 also name the folders, tree0 and tree1, so the two rounds share no
  // files.
  for (const std::string suffix : {"", "/"}) {
    SCOPED_TRACE("suffix '" + suffix + "'");
    const fs::path folder = dir_ / ("tree" + std::to_string(suffix.size()));
    fs::create_directories(folder / "sub");
    Texts texts;
    const std::string path = folder.string() + suffix;
    sub_file_change(path, texts.callback());
    ASSERT_TRUE(wait_log("Started watching path: " + path));
    write(folder / "top.json", "top");
    EXPECT_TRUE(texts.wait_for("top"));
    write(folder / "sub" / "deep.json", "deep");
    EXPECT_TRUE(texts.wait_for("deep"));
    fs::create_directories(folder / "later");
    // The new folder's watch is made when its creation is seen: write until the change arrives.
    EXPECT_TRUE(retry_until([&] {
      write(folder / "later" / "new.json", "new");
      // The short limit lets retry_until write again soon: a write made before the new folder is
      // watched may never be reported.
      return texts.wait_for("new", 50ms);
    }));
    // A folder moved in with files already inside, also deeper down: they are delivered as they are.
    const fs::path outside = dir_ / ("outside" + std::to_string(suffix.size()));
    fs::create_directories(outside / "inner");
    write(outside / "inner" / "moved.json", "moved");
    // One rename brings in the finished tree. Its files are not written afterwards, so the watcher
    // has to look through the folder itself to find them.
    fs::rename(outside, folder / "moved_in");
    EXPECT_TRUE(texts.wait_for("moved"));
    // (The subscription of the test before may still log for its own path until it is replaced.)
    const auto lines = log_.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) {
                              return l.rfind("Failed to watch path: ", 0) == 0 && l.ends_with(": " + path);
                            }),
              0);
  }
}

TEST_F(FileWatcher, NewSubscriptionReplacesTheOld) {
  const fs::path first = dir_ / "first.json";
  const fs::path second = dir_ / "second.json";
  write(first, "a");
  write(second, "b");
  Texts old_texts, new_texts;
  sub_file_change(first.string(), old_texts.callback());
  ASSERT_TRUE(wait_log("Started watching path: " + first.string()));

  sub_file_change(second.string(), new_texts.callback());
  ASSERT_TRUE(wait_log("Started watching path: " + second.string()));
  const auto lines = log_.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Stop watching old path: " + first.string()), lines.end());

  // The old file changes first, so by the time the new text arrives a leftover watch has had its
  // chance to deliver.
  write(first, "old change");
  write(second, "new change");
  EXPECT_TRUE(new_texts.wait_for("new change"));
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(old_texts.all().empty());
  for (const auto& text : new_texts.all()) EXPECT_TRUE(text.empty() || text == "new change") << text;
}

TEST_F(FileWatcher, SubscribedThroughTheBridge) {
  const fs::path file = dir_ / "strings.json";
  write(file, "{}");
  auto& host = test::FakeHost::instance();
  Texts texts;
  auto deliver = texts.callback();
  // Stands for the application's own function: the bridge calls it with the text as its first
  // argument, and it passes that on to Texts.
  const std::uint64_t fn = host.make_function([deliver](const std::vector<test::HostMsg>& args) {
    (*deliver)(args.at(0).text);
    return test::output_flag(true);
  });
  const test::Bytes made = test::call_sync(541, test::Args().u64(fn));
  ASSERT_EQ(made.size(), 13u);
  std::uint64_t callback = 0;
  // The callback's handle follows the leading status byte. It is copied out because an address at
  // offset 1 is not aligned for a 64-bit read.
  std::memcpy(&callback, made.data() + 1, 8);

  EXPECT_EQ(test::call_posted(663, test::Args().text(file.string()).u64(callback)), test::Bytes{0});
  ASSERT_TRUE(wait_log("Started watching path: " + file.string()));
  write(file, "{\"hello\": 1}");
  EXPECT_TRUE(texts.wait_for("{\"hello\": 1}"));
}

}  // namespace
}  // namespace quvo::utility
