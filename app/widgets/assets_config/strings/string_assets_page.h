// StringAssets and PasswdAssets: the device's text and password slots, one editable row each
// (number, text, size label; the text page also its encoding), reordered by dragging.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <vector>

#include "bridge/quvo_device.h"
#include "widgets/assets_config/strings/string_assets_model.h"

class QVBoxLayout;

namespace quvo::app {

class ReorderList;

class StringSlotsPage : public QWidget {
  Q_OBJECT

 public:
  StringAssetsModel& model() { return model_; }
  ReorderList* list() const { return list_; }
  QLineEdit* field(int slot) const;
  QLabel* sizeLabel(int slot) const;
  bool loading() const { return loading_ != nullptr; }
  // The rows go first: their fields ask the model about their text until they are gone.
  ~StringSlotsPage() override;

 protected:
  StringSlotsPage(QuvoDevice device, StringSlotKind kind, std::function<void()> configChanged, QWidget* parent);

 private:
  void rebuild();
  QWidget* buildStringContent(int slot);

  StringAssetsModel model_;
  QVBoxLayout* layout_ = nullptr;
  QLabel* loading_ = nullptr;
  ReorderList* list_ = nullptr;
  std::vector<StateListenerPtr<StringAssetsModel::Lengths>> listeners_;
};

class StringAssets : public StringSlotsPage {
  Q_OBJECT

 public:
  StringAssets(QuvoDevice device, std::function<void()> configChanged, QWidget* parent = nullptr);
};

class PasswdAssets : public StringSlotsPage {
  Q_OBJECT

 public:
  PasswdAssets(QuvoDevice device, std::function<void()> configChanged, QWidget* parent = nullptr);
};

}  // namespace quvo::app
