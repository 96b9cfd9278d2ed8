#include "app_shell.h"

namespace quvo::app {

AppShell::AppShell(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Quvo Device");
  resize(1200, 800);
}

}  // namespace quvo::app
