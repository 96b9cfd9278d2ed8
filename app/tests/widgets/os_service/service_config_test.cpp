// The service page hands the field's text to the library's installer unchanged (the stand-in
// registry of this platform shows what it received) and removes the service again.
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/sim_device.h"
#include "widgets/os_service/service_config_page.h"

using namespace quvo::app;

namespace {

QByteArray registry(const QTemporaryDir& state) {
  QFile file(state.filePath("quvo/services"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ServicePage, InstallsTheTypedPathAndUninstalls) {
  QTemporaryDir state;
  ASSERT_TRUE(state.isValid());
  setenv("XDG_STATE_HOME", state.path().toLocal8Bit().constData(), 1);
  test::ensureLibrary();
  ServiceConfig page;
  EXPECT_EQ(page.objectName(), "ServiceConfig");
  auto* install = page.findChild<QPushButton*>("installService");
  auto* uninstall = page.findChild<QPushButton*>("uninstallService");

  install->click();  // an empty path is passed too, and refused by the installer
  EXPECT_FALSE(registry(state).contains("QuvoDeviceService"));
  uninstall->click();  // nothing installed: the page stays as it is
  EXPECT_TRUE(page.pathField()->text().isEmpty());

  const QString executable = QCoreApplication::applicationFilePath();
  page.pathField()->setText(executable);
  install->click();
  EXPECT_TRUE(registry(state).contains(executable.toUtf8())) << registry(state).toStdString();
  uninstall->click();
  EXPECT_FALSE(registry(state).contains(executable.toUtf8()));
}

}  // namespace
