#include "widgets/os_service/service_config_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "bridge/modules.h"

namespace quvo::app {

ServiceConfig::ServiceConfig(QWidget* parent) : QWidget(parent) {
  setObjectName("ServiceConfig");
  auto* column = new QVBoxLayout(this);
  column->addWidget(new QLabel("Service Binary Path", this));
  path_ = new QLineEdit(this);
  path_->setObjectName("servicePath");
  path_->setPlaceholderText("Enter the path to the service binary");
  column->addWidget(path_);
  auto* install = new QPushButton("Install Service", this);
  install->setObjectName("installService");
  connect(install, &QPushButton::clicked, this, [this] { os_service::installService(path_->text()); });
  column->addWidget(install, 0, Qt::AlignLeft);
  auto* uninstall = new QPushButton("Uninstall Service", this);
  uninstall->setObjectName("uninstallService");
  connect(uninstall, &QPushButton::clicked, this, [] { os_service::uninstallService(); });
  column->addWidget(uninstall, 0, Qt::AlignLeft);
  column->addStretch();
}

}  // namespace quvo::app
