// The SOCD editor (AdvancedKeySOCD): the priority rule as five radio rows with the chosen rule's
// description, the bottom-behaviour switch, and Done and Delete. Below 700 px of width the
// description sits under the rules and the panel is 560 high; otherwise beside them, 460 high.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <array>
#include <functional>

#include "utilitys/advanced_keys/advanced_keys.h"
#include "widgets/configuration/advanced_key/advanced_key_editors_model.h"

namespace quvo::app {

class AdvancedKeySOCD : public QWidget {
  Q_OBJECT

 public:
  AdvancedKeySOCD(std::shared_ptr<SOCD> socdInfo, std::function<void(const AdvancedKeyInfoPtr&)> onClose,
                  QWidget* parent = nullptr);

  QButtonGroup* choices() const { return group_; }
  QRadioButton* choice(int mode) const { return radios_.at(std::size_t(mode)); }
  QLabel* description() const { return description_; }
  QCheckBox* bottomSwitch() const { return bottom_; }
  QPushButton* doneButton() const { return done_; }
  QPushButton* deleteButton() const { return delete_; }
  const SocdLayout& currentLayout() const { return layout_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void draw();

  std::shared_ptr<SOCD> info_;
  SocdLayout layout_;
  QWidget* header_;
  QWidget* options_;
  QButtonGroup* group_;
  std::array<QRadioButton*, SocdTexts::kModes> radios_{};
  QLabel* description_;
  QWidget* bottomRow_;
  QCheckBox* bottom_;
  QPushButton* done_;
  QPushButton* delete_;
};

}  // namespace quvo::app
