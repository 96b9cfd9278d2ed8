// The root window's page stack: the start page at the bottom, pages pushed above it. A page is
// closed by pop(); its closed-callback runs once it left the stack.
#pragma once

#include <QPointer>
#include <QStackedWidget>

#include <functional>
#include <map>

namespace quvo::app {

class Navigator : public QStackedWidget {
  Q_OBJECT

 public:
  explicit Navigator(QWidget* parent = nullptr);
  ~Navigator() override;

  // The bottom page (owned); made with the navigator as its parent.
  void setStartPage(QWidget* page);
  void push(QWidget* page, std::function<void()> onClosed = {});
  // Closes the top page (never the start page); it is deleted later.
  void pop();
  bool canPop() const { return count() > 1; }
  QWidget* top() const { return currentWidget(); }

  // The navigator `context` lies in, else the newest navigator that still exists.
  static Navigator* of(const QWidget* context);

 private:
  std::map<QWidget*, std::function<void()>> onClosed_;
};

}  // namespace quvo::app
