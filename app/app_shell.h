#pragma once

#include <QMainWindow>

namespace quvo::app {

// The application's top-level window.
class AppShell : public QMainWindow {
  Q_OBJECT

 public:
  explicit AppShell(QWidget* parent = nullptr);
};

}  // namespace quvo::app
