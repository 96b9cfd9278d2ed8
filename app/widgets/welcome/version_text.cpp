/*
 * Shows the versions and steers an update through one AppUpdater, which the version panel creates
 * and the dialog borrows. The panel listens to the updater's changed signal, starts the fetch and
 * lets showLink() decide whether the link is seen. The link runs a modal dialog whose buttons act
 * on the updater; the dialog stores no progress itself and redraws from the updater's state in
 * follow(). The updater therefore has to outlive the dialog.
 */
#include "widgets/welcome/version_text.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

#include "bridge/modules.h"
#include "l10n/app_l10n.h"
#include "utilitys/version/version.h"

namespace quvo::app {

namespace {

// The updater's texts fill their "{}" marks in order.
QString fill(QString text, const QStringList& values) {
  // Each round replaces the first mark still left, so the order of the values decides where they
  // go: "{} {}" with "A" and "1.2" becomes "A 1.2". Values beyond the last mark are dropped, and
  // marks without a value stay in the text.
  for (const QString& v : values) {
    const qsizetype at = text.indexOf("{}");
    if (at < 0) break;
    text.replace(at, 2, v);
  }
  return text;
}

}  // namespace

VersionLine::VersionLine(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setVerticalSpacing(0);
  name_ = new QLabel(this);
  name_->setObjectName("name");
  version_ = new QLabel(this);
  version_->setObjectName("version");
  version_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  time_ = new QLabel(this);
  time_->setObjectName("time");
  grid->addWidget(name_, 0, 0);
  grid->addWidget(version_, 0, 1);
  grid->addWidget(time_, 1, 0, 1, 2);
  grid->setColumnStretch(0, 1);
}

void VersionLine::setTexts(const QString& name, const QString& version, const QString& time) {
  name_->setText(name);
  version_->setText(version);
  // An empty part is hidden as well as blank; without a time the second row takes up no height.
  version_->setVisible(!version.isEmpty());
  time_->setText(time.isEmpty() ? QString() : QStringLiteral("    ") + time);
  time_->setVisible(!time.isEmpty());
}

VersionText::VersionText(QWidget* parent, QString updateBase, QString installDir) : QWidget(parent) {
  setObjectName("VersionText");
  setFixedSize(220, 100);
  const l10n::AppL10n texts = l10n::AppL10n::of(parent);
  if (installDir.isEmpty()) installDir = QCoreApplication::applicationDirPath();
  updater_ = new AppUpdater(std::move(updateBase), std::move(installDir), this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  link_ = new QPushButton(texts.updateAvailableText(), this);
  link_->setObjectName("updateLink");
  link_->setFlat(true);
  link_->setVisible(false);
  connect(link_, &QPushButton::clicked, this, &VersionText::openUpdateDialog);
  column->addWidget(link_);
  library_ = new VersionLine(this);
  library_->setObjectName("libraryVersion");
  // A library call that throws leaves this line without texts, and the rest of the panel is still
  // built.
  try {
    library_->setTexts(version::getLibName(), version::getLibVersion(), version::getLibBuildTime());
  } catch (const std::exception&) {
  }
  column->addWidget(library_);
  const auto app = Version::full();
  application_ = new VersionLine(this);
  application_->setObjectName("applicationVersion");
  if (app) {
    application_->setTexts(app->name, app->version, app->buildTime);
  } else {
    application_->setTexts(texts.loading(), {}, {});
  }
  column->addWidget(application_);
  // Connected before fetch() so that a change reported during that call is not missed. The link
  // starts hidden and is shown or hidden again at each change.
  connect(updater_, &AppUpdater::changed, this, [this] { link_->setVisible(updater_->showLink()); });
  updater_->fetch();
}

void VersionText::openUpdateDialog() {
  UpdateDialog dialog(updater_, this);
  dialog.exec();
}

UpdateDialog::UpdateDialog(AppUpdater* updater, QWidget* parent)
    : DialogBase(parent, updater->mandatory() ? Qt::Dialog : Qt::Popup), updater_(updater) {
  setObjectName("UpdateDialog");
  const l10n::AppL10n texts = l10n::AppL10n::of(parent);
  const AppArchive archive = updater->archive().value_or(AppArchive{});
  auto* column = new QVBoxLayout(this);
  auto* title = new QLabel(fill(texts.newVersionAvailableText(), {Version::appName(), archive.version}), this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  column->addWidget(title);
  // The size becomes a double before the division, which keeps the fraction: 1572864 bytes give
  // 1.5, where whole numbers would give 1.
  auto* body = new QLabel(
      fill(texts.newVersionLongText(), {QString::number(double(archive.size) / (1024 * 1024), 'f', 1)}), this);
  body->setWordWrap(true);
  column->addWidget(body);
  status_ = new QLabel(this);
  status_->setObjectName("updateStatus");
  column->addWidget(status_);
  auto* row = new QHBoxLayout;
  row->addStretch();
  skip_ = new QPushButton(texts.warningCancelText(), this);
  skip_->setObjectName("skip");
  skip_->setVisible(!updater->mandatory());
  download_ = new QPushButton(texts.downloadText(), this);
  download_->setObjectName("download");
  restart_ = new QPushButton(texts.restartText(), this);
  restart_->setObjectName("restart");
  restart_->setVisible(false);
  connect(skip_, &QPushButton::clicked, this, [this] {
    updater_->skip();
    reject();
  });
  connect(download_, &QPushButton::clicked, updater_, &AppUpdater::download);
  connect(restart_, &QPushButton::clicked, this, [this] {
    const l10n::AppL10n t = l10n::AppL10n::of(this);
    QMessageBox box(this);
    box.setWindowTitle(t.warningTitleText());
    box.setText(t.restartWarningText());
    QPushButton* cancel = box.addButton(t.warningCancelText(), QMessageBox::RejectRole);
    QPushButton* confirm = box.addButton(t.warningConfirmText(), QMessageBox::AcceptRole);
    box.setEscapeButton(cancel);
    box.exec();
    // Escape counts as cancel, and any answer but the confirm button returns here with the
    // application still running.
    if (box.clickedButton() != confirm) return;
    // The new process is detached so that it survives this one's exit. It gets the same arguments;
    // mid(1) leaves out the program name, which startDetached() takes separately.
    QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
    QCoreApplication::quit();
  });
  row->addWidget(skip_);
  row->addWidget(download_);
  row->addWidget(restart_);
  column->addLayout(row);
  connect(updater_, &AppUpdater::changed, this, &UpdateDialog::follow);
  // Called once by hand because the download may already be running or finished when the dialog
  // opens, and the signal reports just later changes.
  follow();
}

void UpdateDialog::follow() {
  // Off while a download runs, so a second one cannot be started from here; once it has ended
  // without installing, the button can be used for another try.
  download_->setEnabled(!updater_->downloading());
  switch (updater_->outcome()) {
    case AppUpdater::Outcome::none:
      status_->setText(updater_->downloading() ? l10n::AppL10n::of(this).loading() : QString());
      break;
    case AppUpdater::Outcome::installed:
      status_->setText(l10n::AppL10n::of(this).restartText());
      download_->setVisible(false);
      restart_->setVisible(true);
      break;
    case AppUpdater::Outcome::checkFailed:
      status_->setText("The download did not match its checksum; nothing was installed.");
      break;
    case AppUpdater::Outcome::failed:
      status_->setText("The download failed; nothing was installed.");
      break;
  }
}

}  // namespace quvo::app
