#include <cstdio>

#include <QApplication>

#include "app_shell.h"

int main(int argc, char** argv) {
  std::printf("Starting Quvo Device App...\n");
  std::fflush(stdout);
  QApplication application(argc, argv);
  QApplication::setApplicationName("quvo_driver");
  QApplication::setOrganizationName("Quvo");
  quvo::app::AppShell shell;
  shell.show();
  return QApplication::exec();
}
