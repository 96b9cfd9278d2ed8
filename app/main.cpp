#include <cstdio>

#include <QApplication>

#include "shell/startup.h"

int main(int argc, char** argv) {
  std::printf("Starting Quvo Device App...\n");
  std::fflush(stdout);
  QApplication application(argc, argv);
  QApplication::setApplicationName("quvo_driver");
  QApplication::setOrganizationName("Quvo");

  quvo::app::StartupOutcome started = quvo::app::startApplication(quvo::app::welcomeStartupOptions());
  // A failed start keeps its message window open until the user closes it.
  return QApplication::exec();
}
