#include <QApplication>
#include <gtest/gtest.h>

#include "app_shell.h"

TEST(AppShell, ShowsItsWindow) {
  int argc = 1;
  char name[] = "app_shell_test";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  quvo::app::AppShell shell;
  shell.show();
  EXPECT_TRUE(shell.isVisible());
  EXPECT_EQ(shell.windowTitle(), QString("Quvo Device"));
}
