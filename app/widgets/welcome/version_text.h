// VersionText: the library's and the application's name, version and build time at the bottom
// right of the welcome page, and a link to the updater's dialog while a newer application is
// published.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "utilitys/version/app_updater.h"
#include "widgets/common/popups.h"

class QLabel;
class QPushButton;

namespace quvo::app {

// One name with its version and build time: the name at the left and the version at the right of
// one row, and below them four blanks and the build time.
class VersionLine : public QWidget {
  Q_OBJECT

 public:
  explicit VersionLine(QWidget* parent = nullptr);
  // Shows `name` alone when `version` and `time` are empty (the application line while loading).
  void setTexts(const QString& name, const QString& version, const QString& time);

  QLabel* name() const { return name_; }
  QLabel* version() const { return version_; }
  QLabel* time() const { return time_; }

 private:
  QLabel* name_;
  QLabel* version_;
  QLabel* time_;
};

class VersionText : public QWidget {
  Q_OBJECT

 public:
  // Without a base address the updater fetches nothing and the link never shows.
  explicit VersionText(QWidget* parent = nullptr, QString updateBase = AppUpdater::configuredBaseUrl(),
                       QString installDir = QString());

  AppUpdater* updater() const { return updater_; }
  QPushButton* updateLink() const { return link_; }
  VersionLine* libraryLine() const { return library_; }
  VersionLine* applicationLine() const { return application_; }
  void openUpdateDialog();

 private:
  AppUpdater* updater_;
  QPushButton* link_;
  VersionLine* library_;
  VersionLine* application_;
};

// The updater's dialog: the new version, its download size, Skip (unless mandatory), Download;
// after the download it says whether it installed and offers the restart. A mandatory update's
// dialog is not closed by a click outside.
class UpdateDialog : public DialogBase {
  Q_OBJECT

 public:
  UpdateDialog(AppUpdater* updater, QWidget* parent);
  QLabel* statusLine() const { return status_; }
  QPushButton* downloadButton() const { return download_; }
  QPushButton* skipButton() const { return skip_; }
  QPushButton* restartButton() const { return restart_; }

 private:
  void follow();

  AppUpdater* updater_;
  QLabel* status_;
  QPushButton* skip_;
  QPushButton* download_;
  QPushButton* restart_;
};

}  // namespace quvo::app
