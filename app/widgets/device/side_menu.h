// The configuration host's navigation: the pages the open device supports (by its API list), the
// page shown highlighted, and the Save button. The profile tile of the host's app bar.
#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "utilitys/firmware/firmware_upgrade_service.h"
#include "base/state_data.h"
#include "widgets/device/config_pages.h"

class QPushButton;
class QScrollArea;
class QToolButton;

namespace quvo::app {

class SideMenu : public QWidget {
  Q_OBJECT

 public:
  SideMenu(std::function<void(ConfigPage)> onPageChanged, std::vector<int> apiList,
           StateData<DeviceConnectionInfo>& connectionInfo, ConfigPage initialPage, bool isDrawer,
           QWidget* parent = nullptr);
  ~SideMenu() override;

  ConfigPage selectedPage() const { return selectedPage_; }
  void setInitialPage(ConfigPage page);
  // A click on the entry of `page`.
  void selectPage(ConfigPage page);
  // The entry of `page`, or nothing when the device does not offer it.
  QToolButton* entry(ConfigPage page) const;
  QPushButton* saveButton() const { return save_; }
  // How far the entries are scrolled down.
  int scrollOffset() const;
  // A menu built anew in place of one scrolled down by `offset`: it starts there, moved only as far
  // as it takes to show the chosen entry whole. Holds until the user scrolls the menu.
  void keepScrollOffset(int offset);
  // The titled groups, numbered in the menu's order (0 configuration, 1 assets, 2 the developer
  // group): open at first; a click on a title folds the group or opens it again.
  bool isGroupOpen(int group) const;
  void setGroupOpen(int group, bool open);
  const std::set<int>& foldedGroups() const { return folded_; }
  // A menu built anew in place of another keeps that one's groups folded.
  void keepFoldedGroups(const std::set<int>& folded);
  // Presses Save: saves the open device; its mark goes on success; a snack bar tells the result.
  void save();

 signals:
  // The drawer should close (a page was chosen inside it).
  void closeDrawer();

 protected:

 private:
  void highlight();
  void paintSaveButton();
  void showFirmwareMark();

  std::function<void(ConfigPage)> onPageChanged_;
  ConfigPage selectedPage_;
  bool isDrawer_;
  std::map<ConfigPage, QToolButton*> entries_;
  struct Group {
    QToolButton* heading;
    std::vector<QToolButton*> entries;
    int id;
  };
  std::vector<Group> groups_;
  std::set<int> folded_;
  QPushButton* save_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* list_ = nullptr;
  StateListenerPtr<std::set<u128>> unsavedListener_;
  StateListenerPtr<DeviceConnectionInfo> infoListener_;
  StateData<DeviceConnectionInfo>& connectionInfo_;
};

class ProfileButton : public QWidget {
  Q_OBJECT

 public:
  ProfileButton(QString label, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);
  bool selected() const { return selected_; }
  bool hovered() const { return hovered_; }
  QString label() const { return label_; }
  void tap() { onTap_(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QString label_;
  bool selected_;
  std::function<void()> onTap_;
  bool hovered_ = false;
};

}  // namespace quvo::app
