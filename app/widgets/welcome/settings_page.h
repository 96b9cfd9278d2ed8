// AppSettingsPage: the application settings (seed colour, translation tools, high-speed notice,
// developer mode; in developer mode the vendor/product list the library looks for and the firmware
// channel), "Clear All" and the translators' credits. Every change is made in memory and written
// to the settings store at once.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;

namespace quvo::app {

class AppSettingsPage : public QWidget {
  Q_OBJECT

 public:
  explicit AppSettingsPage(QWidget* parent = nullptr);

  QLineEdit* vidField() const { return vid_; }
  QLineEdit* pidField() const { return pid_; }
  // The "Add" of the vendor/product editor with the fields' texts.
  void addVidPid();
  void deleteVidPid(int vid, int pid);
  void setDevMode(bool on);
  // Reads the settings (and the title's text) again; the field texts stay.
  void rebuild();
  // The empty gap above the credits: the page's available height (below its title bar) less
  // 400, at least 24.
  int creditsGap() const;

 protected:
  // Follows the height of the scroll area's view.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildVidPidEditor(QWidget* parent);
  QWidget* framedSwitch(QWidget* parent, const QString& text, bool on, const char* name,
                        std::function<void(bool)> changed);

  QLabel* title_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  // The field texts outlive the rebuilds of the page.
  QString vidText_, pidText_;
  QPointer<QLineEdit> vid_, pid_;
  QPointer<QWidget> gap_;
};

}  // namespace quvo::app
