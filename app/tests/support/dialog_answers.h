// Test support: answers to the menus, popups and modal dialogs a test opens. They run event loops
// of their own, so an answer comes from a timer of that loop. An answer is given to the shown
// widget it takes and again while that widget stays open (an answer given too early, say to a
// file dialog still loading its folder, does not close it); a widget still open past its limit, or
// shown inside its own event loop with no answer that takes it, fails the test with its class and
// title and is closed, so the test goes on instead of waiting for ever.
//
//     const Answering confirming = answerNext([](QWidget* shown) { ... return true; });
//     click(quit);  // the dialog runs, is answered and closes
#pragma once

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quvo::app::test {

class Answering;

class DialogAnswers {
 public:
  // Returns whether it takes the shown widget (and has answered it); false leaves it to another
  // answer.
  using Answer = std::function<bool(QWidget* shown)>;
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kLimit{10000};
  // How long an answered widget may stay open before it is answered again.
  static constexpr std::chrono::milliseconds kAgain{50};

  // The popup shown on top, else the modal dialog on top; none while neither is shown.
  static QWidget* shownOnTop() {
    QWidget* shown = QApplication::activePopupWidget();
    if (shown == nullptr) shown = QApplication::activeModalWidget();
    return shown != nullptr && shown->isVisible() ? shown : nullptr;
  }

  // `the QFileDialog "Open File" (named x)`, for failure messages. A dialog without a window
  // title (one that draws its own frame) goes by its first text.
  static std::string describe(QWidget* w) {
    QString title = w->windowTitle();
    for (QLabel* label : w->findChildren<QLabel*>()) {
      if (!title.isEmpty()) break;
      title = label->text().left(60);
    }
    std::string text = std::string("the ") + w->metaObject()->className() + " \"" + title.toStdString() + "\"";
    if (!w->objectName().isEmpty()) text += " (named " + w->objectName().toStdString() + ")";
    return text;
  }

  // Closes what is shown over `target`, then `target` itself; a dialog that holds itself open is
  // ended all the same.
  static void closeDown(QWidget* target) {
    QPointer<QWidget> guarded(target);
    for (int round = 0; round < 20 && guarded && guarded->isVisible(); ++round) {
      QWidget* top = shownOnTop();
      QWidget* w = top != nullptr ? top : guarded.data();
      if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->done(QDialog::Rejected);
      else w->close();
      if (w->isVisible()) w->hide();
    }
  }

 private:
  friend class Answering;

  struct State {
    bool taken = false;   // a shown widget took the answer
    bool closed = false;  // and that widget has closed since
  };
  struct Entry {
    Answer answer;
    std::chrono::milliseconds limit{kLimit};
    QPointer<QWidget> widget;  // the widget it took
    Clock::time_point since, last;
    State state;
    bool busy = false;   // its answer is running (and may run an event loop of its own)
    bool ended = false;  // withdrawn, or its widget has closed
  };

  static DialogAnswers& instance() {
    static DialogAnswers self;
    return self;
  }

  std::shared_ptr<Entry> add(Answer answer, std::chrono::milliseconds limit) {
    auto entry = std::make_shared<Entry>();
    entry->answer = std::move(answer);
    entry->limit = limit;
    entries_.push_back(entry);
    if (timer_.isNull()) {
      timer_ = new QTimer(QCoreApplication::instance());
      QObject::connect(timer_, &QTimer::timeout, [] { instance().tick(); });
    }
    timer_->start(10);
    return entry;
  }

  void end(const std::shared_ptr<Entry>& e) {
    e->ended = true;
    std::erase(entries_, e);
  }

  bool give(const std::shared_ptr<Entry>& e, QWidget* shown) {
    e->busy = true;
    const bool took = e->answer(shown);
    e->busy = false;
    return took;
  }

  void tick() {
    if (entries_.empty()) {
      timer_->stop();
      return;
    }
    const Clock::time_point now = Clock::now();
    QWidget* top = shownOnTop();
    bool owned = false;
    // A copy: an answer may add or end answers, and an event loop it runs ticks again.
    const std::vector<std::shared_ptr<Entry>> entries = entries_;
    for (const std::shared_ptr<Entry>& e : entries) {
      if (e->busy && e->widget == top) owned = true;  // being answered, or looked at, now
      if (e->ended || !e->state.taken) continue;
      if (e->widget.isNull() || !e->widget->isVisible()) {
        e->state.closed = true;
        end(e);
        continue;
      }
      if (e->widget == top) owned = true;
      if (now - e->since > e->limit) {
        ADD_FAILURE() << describe(e->widget) << " was still open " << e->limit.count() << " ms after it was first answered";
        closeDown(e->widget);
        e->state.closed = true;
        end(e);
        continue;
      }
      if (e->widget == top && !e->busy && now - e->last >= kAgain) {
        e->last = now;
        give(e, top);
      }
    }
    if (top == nullptr || owned) return;
    for (const std::shared_ptr<Entry>& e : entries) {
      if (e->ended || e->state.taken || e->busy) continue;
      e->widget = top;
      if (give(e, top)) {
        e->state.taken = true;
        e->since = e->last = now;
        return;
      }
      e->widget.clear();
    }
    // Shown in an event loop of its own (the test waits in it), and no waiting answer takes it:
    // it may stay as long as the shortest limit of those answers.
    if (QThread::currentThread()->loopLevel() == 0) return;
    std::chrono::milliseconds limit = kLimit;
    for (const std::shared_ptr<Entry>& e : entries) {
      if (!e->ended && !e->state.taken) limit = std::min(limit, e->limit);
    }
    if (unclaimed_ != top) {
      unclaimed_ = top;
      unclaimedSince_ = now;
    } else if (now - unclaimedSince_ > limit) {
      ADD_FAILURE() << describe(top) << " was shown " << limit.count() << " ms and no answer took it";
      closeDown(top);
      unclaimed_.clear();
    }
  }

  std::vector<std::shared_ptr<Entry>> entries_;
  QPointer<QTimer> timer_;
  QPointer<QWidget> unclaimed_;
  Clock::time_point unclaimedSince_;
};

// One answer, given while this lives: to the next shown popup or modal dialog it takes, and again
// while that one stays open.
class [[nodiscard]] Answering {
 public:
  Answering(DialogAnswers::Answer answer, std::chrono::milliseconds limit)
      : entry_(DialogAnswers::instance().add(std::move(answer), limit)) {}
  Answering(Answering&& other) noexcept = default;
  Answering& operator=(Answering&& other) noexcept {
    if (this != &other) {
      end();
      entry_ = std::move(other.entry_);
    }
    return *this;
  }
  ~Answering() { end(); }

  // Whether a shown widget took the answer, and whether that widget has closed since.
  bool taken() const { return entry_ != nullptr && entry_->state.taken; }
  bool closed() const { return entry_ != nullptr && entry_->state.closed; }

  // No widget is answered from now on.
  void end() {
    if (entry_ != nullptr) DialogAnswers::instance().end(entry_);
    entry_.reset();
  }

 private:
  std::shared_ptr<DialogAnswers::Entry> entry_;
};

// Runs `answer` on the next shown popup or modal dialog it takes, and again while that one stays
// open; a widget still open `limit` after the first answer fails the test and is closed.
inline Answering answerNext(DialogAnswers::Answer answer, std::chrono::milliseconds limit = DialogAnswers::kLimit) {
  return Answering(std::move(answer), limit);
}

// Answers nothing: while it lives, a popup or modal dialog shown in an event loop of its own that
// no answer takes fails the test after `limit` and is closed. A fixture holds one for each test.
inline Answering failUnansweredDialogs(std::chrono::milliseconds limit = DialogAnswers::kLimit) {
  return answerNext([](QWidget*) { return false; }, limit);
}

// `path` chosen in `dialog` as a user types the whole path into its name field and presses Open.
// The field is written directly: selectFile leaves a name field that has the focus alone, and the
// dialog's list may still be loading its folder.
inline void chooseFile(QFileDialog* dialog, const QString& path) {
  dialog->selectFile(path);
  if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) name->setText(path);
  QMetaObject::invokeMethod(dialog, "accept");
}

// `path` chosen in the next file dialog.
inline Answering answerFileDialog(const QString& path) {
  return answerNext([path](QWidget* shown) {
    auto* dialog = qobject_cast<QFileDialog*>(shown);
    if (dialog == nullptr) return false;
    chooseFile(dialog, path);
    return true;
  });
}

}  // namespace quvo::app::test
