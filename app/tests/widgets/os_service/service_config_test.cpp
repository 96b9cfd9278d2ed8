// The service page hands the field's text to the library's installer unchanged (the stand-in
// registry of this platform shows what it received) and removes the service again.
#include <QFile>
#include <QLabel>
#include <QTest>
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

// The path field carries its label in its outline, as the other pages' fields do: the label's
// middle lies on the field's top side, not on a line of its own above the field.
TEST(ServicePage, ThePathLabelStandsInTheFieldsOutline) {
  test::ensureLibrary();
  ServiceConfig page;
  page.resize(600, 400);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  QLabel* label = nullptr;
  for (QLabel* l : page.findChildren<QLabel*>()) {
    if (l->text() == "Service Binary Path") label = l;
  }
  ASSERT_NE(label, nullptr);
  ASSERT_TRUE(label->isVisible());
  const QRect field(page.pathField()->mapTo(&page, QPoint()), page.pathField()->size());
  const QRect caption(label->mapTo(&page, QPoint()), label->size());
  EXPECT_LT(caption.top(), field.top());
  EXPECT_GT(caption.bottom(), field.top()) << "the label lies across the field's top side";
  EXPECT_GE(caption.left(), field.left() + 4) << "the label starts inside the outline";
  EXPECT_GE(caption.top(), 0) << "the label is whole on the page";
  EXPECT_EQ(page.pathField()->placeholderText(), "Enter the path to the service binary");
}

}  // namespace
