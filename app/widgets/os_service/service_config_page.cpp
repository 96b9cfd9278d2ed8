#include "widgets/os_service/service_config_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "bridge/modules.h"
#include "widgets/common/controls.h"

namespace quvo::app {

ServiceConfig::ServiceConfig(QWidget* parent) : QWidget(parent) {
  setObjectName("ServiceConfig");
  auto* column = new QVBoxLayout(this);
  path_ = new QLineEdit(this);
  path_->setObjectName("servicePath");
  path_->setPlaceholderText("Enter the path to the service binary");
  // The label stands in the field's outline, as the other pages' fields carry theirs; the column
  // leaves room above the field for its upper half.
  const int band = floatingCaptionBand(captionOutlinedField(path_, "Service Binary Path"));
  column->addSpacing(band);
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
