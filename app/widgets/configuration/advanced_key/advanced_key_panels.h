// The advanced-key page's kind menu, its list of bindings and the entry panels that ask for the
// key(s) of a new binding (one class; its objectName names the kind's entry).
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <vector>

#include "utilitys/advanced_keys/advanced_keys.h"
#include "widgets/configuration/advanced_key/advanced_key_model.h"

namespace quvo::app {

class AdvancedKeyMenu : public QWidget {
  Q_OBJECT

 public:
  AdvancedKeyMenu(int selected, std::function<void(int)> onSelected, QWidget* parent = nullptr);
  QPushButton* button(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }
  // The short names and titles of the four kinds, by menu index.
  static QString shortName(int index);

 private:
  std::vector<QPushButton*> buttons_;
};

class AdvancedKeyList : public QWidget {
  Q_OBJECT

 public:
  using InfoCallback = std::function<void(const AdvancedKeyInfoPtr&)>;
  AdvancedKeyList(std::vector<AdvancedKeyInfoPtr> infos, InfoCallback onSelected, InfoCallback onDelete,
                  QWidget* parent = nullptr);
  // One tile's texts: "Fn <layer>", the kind's short name, then the actions or the SOCD rule.
  static QStringList tileTexts(const AdvancedKeyInfo& info, const l10n::AppL10n& t);
  const std::vector<QWidget*>& tiles() const { return tiles_; }

 private:
  std::vector<QWidget*> tiles_;
};

class AdvancedKeyEntry : public QWidget {
  Q_OBJECT

 public:
  // `kind` by menu index; the boxes follow the places of `selectedKeys`.
  AdvancedKeyEntry(int kind, StateData<SelectedPlaces>& selectedKeys, std::function<void()> onCancel,
                   QWidget* parent = nullptr);
  ~AdvancedKeyEntry() override;
  QString boxText(std::size_t place) const;
  QPushButton* cancelButton() const { return cancel_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void draw(const SelectedPlaces& places);
  // Places the boxes and Cancel for the panel's width.
  void place();

  StateData<SelectedPlaces>& selectedKeys_;
  StateListenerPtr<SelectedPlaces> listener_;
  std::vector<QLabel*> boxes_;
  QWidget* header_;
  QPushButton* cancel_;
};

}  // namespace quvo::app
