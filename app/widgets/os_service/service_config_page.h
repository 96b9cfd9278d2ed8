// ServiceConfig: installs and removes the system service for an executable the user names. The
// path goes to the library's service installer unchanged; the answers are not shown.
#pragma once

#include <QWidget>

class QLineEdit;

namespace quvo::app {

class ServiceConfig : public QWidget {
  Q_OBJECT

 public:
  explicit ServiceConfig(QWidget* parent = nullptr);
  QLineEdit* pathField() const { return path_; }

 private:
  QLineEdit* path_;
};

}  // namespace quvo::app
