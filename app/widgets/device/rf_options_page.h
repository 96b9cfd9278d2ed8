// RFOptions: the radio link of the open device (mode, 2.4 GHz address and channel, link timing,
// sleep and LED time-outs) and the pairing of a receiver with its keyboard.
#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

#include "base/state_data.h"
#include "widgets/common/kept_work.h"
#include "widgets/common/popups.h"
#include "widgets/device/rf_options_model.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quvo::app {

// What the page carries over when it is made anew for new texts: the record it read and changed,
// where it was scrolled, and the numbers typed but not yet committed (by field name), with the
// field that had the keyboard focus.
struct RfOptionsWork {
  QuvoDevice device;
  std::optional<RfConfig> record;
  std::optional<int> modelCode;
  int scrolled = 0;
  std::vector<std::pair<QString, QString>> typed;
  QString focused;
};

class RFOptions : public QWidget, public KeepsWork {
  Q_OBJECT

 public:
  // Made anew in place of the page of the same device (new texts): takes over its work instead of
  // reading the device again.
  explicit RFOptions(QuvoDevice device, QWidget* parent = nullptr);
  ~RFOptions() override;

  std::any workInProgress() override;

  const std::optional<RfConfig>& record() const { return record_; }
  std::optional<int> modelCode() const { return modelCode_; }
  bool loaded() const { return loaded_; }
  QWidget* progress() const { return progress_; }
  QWidget* content() const { return content_; }

  // The number fields' committed changes (as Enter or leaving the field gives them).
  void changeAddress(std::int64_t address);
  void changeChannel(int channel);
  void openPairDialog();

 private:
  void rebuild();
  void resume(const RfOptionsWork& work);
  void send();
  void change(const RfOptionField& field, int value);
  // Sends the record with a new address or channel; then saves (`saveWithoutReboot`, on a device
  // that applies it without a restart) or asks to restart.
  void writeLinkChange(bool saveWithoutReboot);

  QuvoDevice device_;
  std::optional<RfConfig> record_;
  std::optional<int> modelCode_;
  bool loaded_ = false;
  bool handedOver_ = false;  // its work went to the page made in its place
  QScrollArea* scroll_ = nullptr;
  QPointer<QWidget> progress_;
  QPointer<QWidget> content_;
};

// The pair dialog: one row per other connected device with the outcome of its probe, and "Close"
// (disabled while a pairing runs).
class RfPairDialog : public DialogBase {
  Q_OBJECT

 public:
  RfPairDialog(QuvoDevice device, RfConfig record, std::optional<int> modelCode, QWidget* parent);
  ~RfPairDialog() override;

  QPushButton* closeButton() const { return close_; }
  bool pairing() const { return pairing_.has_value(); }

 private:
  void rebuildRows(const std::vector<QuvoDevice>& devices);
  void showProbe(QWidget* row, const QuvoDevice& other);
  void pair(QWidget* row, const QuvoDevice& other, int otherModelCode);

  QuvoDevice device_;
  RfConfig record_;
  std::optional<int> modelCode_;
  std::optional<u128> pairing_;
  QVBoxLayout* rows_ = nullptr;
  QPushButton* close_ = nullptr;
  StateListenerPtr<std::vector<QuvoDevice>> devicesListener_;
};

}  // namespace quvo::app
