// The firmware upgrade page. Until the upgrade itself exists it only names its channel.
#pragma once

#include <QWidget>

namespace quvo::app {

class FirmwareUpgradePage : public QWidget {
  Q_OBJECT

 public:
  // nightly: the nightly channel, else the stable one.
  explicit FirmwareUpgradePage(bool nightly, QWidget* parent = nullptr);
  bool nightly() const { return nightly_; }

 private:
  bool nightly_;
};

}  // namespace quvo::app
