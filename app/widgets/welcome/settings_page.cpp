/*
 * Builds the settings page and carries its edits into AppSettings. The constructor makes the title
 * bar and the scroll area once; rebuild() makes everything below them from the current settings
 * and replaces the former content. A control changes its setting and stores it through storing().
 * Where a switch, a delete button or Clear All leads to a rebuild, that call is queued, because it
 * deletes the very control whose signal is still running. The typed ids are held by the page and
 * not by their fields, so they outlast a rebuild.
 */
#include "widgets/welcome/settings_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app_settings.h"
#include "bridge/modules.h"
#include "l10n/app_l10n.h"
#include "base/console.h"
#include "utilitys/state/app_state.h"
#include "themes.h"
#include "utilitys/firmware/firmware_upgrade_service.h"
#include "widgets/common/color_picker/color_picker.h"
#include "widgets/common/controls.h"
#include "widgets/common/navigator.h"
#include "widgets/common/popups.h"
#include "widgets/common/toggle_switch.h"
#include "widgets/device/device_dialogs.h"
#include "widgets/welcome/settings_model.h"
#include "themes_apply.h"
#include "widgets/common/palette_follow.h"

namespace quvo::app {

namespace {

// The field starts with `text` and writes each accepted edit back through the reference, so the
// string must outlive the field. The callers pass members of the page for that reason.
QLineEdit* idField(QWidget* parent, const char* name, const QString& placeholder, QString& text) {
  auto* field = new QLineEdit(text, parent);
  field->setObjectName(name);
  field->setPlaceholderText(placeholder);
  field->setFixedWidth(100);
  // An edit takes effect only when the new text reads as a 16-bit number (the empty text does).
  applyInputFilters(field, {[](const QString& now) { return tryParseDecOrHexU16(now).has_value(); }});
  QObject::connect(field, &QLineEdit::textChanged, field, [&text](const QString& now) { text = now; });
  return field;
}

// Runs one write of the settings store. A store that cannot be written is a message: the value
// stays in force in memory and the page goes on.
template <class F>
void storing(F&& write) {
  // The error has to end here: the writes run inside slots, and Qt does not support exceptions
  // that leave a slot.
  try {
    write();
  } catch (const std::exception& e) {
    consolePrint(QString("Failed to store a setting: ") + e.what());
    SnackBar::show("The setting could not be saved: " + QString::fromUtf8(e.what()), 6000);
  }
}

// A box with the rows' outline and a light shadow under it, named `name` (the outline's style
// follows the name).
QFrame* framed(QWidget* parent, const QString& name = QStringLiteral("framedRow")) {
  auto* box = new QFrame(parent);
  box->setObjectName(name);
  // The selector names this one object. A bare QFrame rule would also draw the outline around the
  // labels inside, as QLabel is a QFrame.
  box->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid palette(mid); border-radius: 8px; }").arg(name));
  auto* shadow = new QGraphicsDropShadowEffect(box);
  shadow->setBlurRadius(6);
  shadow->setOffset(0, 1);
  shadow->setColor(QColor(0, 0, 0, 60));
  box->setGraphicsEffect(shadow);
  return box;
}

}  // namespace

AppSettingsPage::AppSettingsPage(QWidget* parent) : QWidget(parent) {
  setObjectName("AppSettingsPage");
  // The confirmation of developer mode has a long answer: its buttons keep room around their text.
  setStyleSheet(QStringLiteral("QDialog#confirmationDialog QPushButton { padding: 4px 12px; }"));
  auto* column = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  auto* back = new QToolButton(this);
  back->setObjectName("back");
  back->setText(QString::fromUtf8("\u2190"));
  connect(back, &QToolButton::clicked, this, [this] {
    // A page that stands in no navigator has nothing to go back to, and the button does nothing.
    if (Navigator* navigator = Navigator::of(this)) navigator->pop();
  });
  bar->addWidget(back);
  title_ = new QLabel(this);
  title_->setObjectName("title");
  bar->addWidget(title_, 1);
  column->addLayout(bar);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  column->addWidget(scroll_, 1);
  // The gap above the credits depends on the height of the viewport, not of the page, so the
  // viewport's own resize events are needed.
  scroll_->viewport()->installEventFilter(this);
  rebuild();
}

QWidget* AppSettingsPage::framedSwitch(QWidget* parent, const QString& text, bool on, const char* name,
                                       std::function<void(bool)> changed) {
  QFrame* box = framed(parent);
  auto* line = new QHBoxLayout(box);
  line->addWidget(new QLabel(text, box));
  line->addStretch();
  auto* toggle = new ToggleSwitch(box);
  toggle->setObjectName(name);
  // Set before the signal is connected; otherwise showing a setting that is on would run `changed`
  // and store it again.
  toggle->setChecked(on);
  connect(toggle, &QCheckBox::toggled, this, std::move(changed));
  line->addWidget(toggle);
  return box;
}

void AppSettingsPage::rebuild() {
  title_->setText(l10n::AppL10n::of(this).settings());
  auto* page = new QWidget;
  page->setObjectName("content");
  auto* column = new QVBoxLayout(page);
  // The credits' card ends the page: with the gap above it, rows and card fill the view exactly.
  QMargins margins = column->contentsMargins();
  margins.setBottom(0);
  column->setContentsMargins(margins);
  // The queued calls hold the page weakly: once it has gone the pointer reads null and they do
  // nothing.
  const QPointer<AppSettingsPage> self(this);
  auto later = [self] {
    QMetaObject::invokeMethod(self, [self] { if (self) self->rebuild(); }, Qt::QueuedConnection);
  };

  auto* color = new ColorPicker("Primary Color", static_cast<quint32>(AppSettings::colorSeed), false,
                                [](quint32 argb) {
                                  // The theme follows even when the write fails, since storing()
                                  // lets no error through. No rebuild is needed for a new colour.
                                  AppSettings::colorSeed = argb;
                                  storing([] { AppSettings::saveColorSeed(); });
                                  AppState::setThemeColor(Themes::colorFromArgb(argb));
                                },
                                page);
  color->setObjectName("colorSeed");
  column->addWidget(color);
  column->addWidget(framedSwitch(page, "Translation Mode.", AppSettings::enableL10nDev, "enableL10nDev", [later](bool v) {
    AppSettings::enableL10nDev = v;
    storing([] { AppSettings::saveEnableL10nDev(); });
    later();
    // Runs before the rebuild, which later() has only queued.
    AppState::locale().notify();
  }));
  column->addWidget(framedSwitch(page, "Use speed notification", AppSettings::useSpeedNotification,
                                 "useSpeedNotification", [later](bool v) {
                                   storing([v] { AppSettings::setUseSpeedNotification(v); });
                                   later();
                                 }));
  column->addWidget(framedSwitch(page, "Dev Mode", AppSettings::devMode, "devMode", [self, page](bool v) {
    // Turned on, the switch stays off until the question is answered yes.
    if (v) {
      // Looked up by name because framedSwitch returns the box around the switch and not the
      // switch itself.
      if (auto* toggle = page->findChild<QCheckBox*>("devMode")) {
        // Without the blocker, setting the switch back would emit toggled(false) and queue a
        // setDevMode(false) ahead of the question.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(false);
      }
    }
    // Queued in both directions: setDevMode ends in a rebuild, which deletes this switch, and
    // turning the mode on opens a dialog first.
    QMetaObject::invokeMethod(self, [self, v] { if (self) self->setDevMode(v); }, Qt::QueuedConnection);
  }));
  if (AppSettings::devMode) {
    column->addWidget(buildVidPidEditor(page));
    auto* channel = new DropDownSingleSelection<int>(
        "Firmware Version Channel", AppSettings::firmwareVerChannel,
        [](const int& v) {
          AppSettings::firmwareVerChannel = v;
          // Emptied once the new channel is set, so that nothing kept under the former channel is
          // served for the new one.
          FirmwareConfigCache::clear();
          storing([] { AppSettings::saveFirmwareVerChannel(); });
        },
        {{0, "Follow Device"}, {1, "Stable"}, {2, "Nightly"}}, page);
    channel->setObjectName("firmwareVerChannel");
    column->addWidget(channel);
  }
  auto* clear = new QPushButton("Clear All", page);
  clear->setObjectName("clearAll");
  connect(clear, &QPushButton::clicked, this, [self] {
    // The rebuild below is queued even when the store reports an error, so the page shows the
    // values that are then in force.
    storing([] { AppSettings::clearAll(); });
    // Rebuilt once the click has returned: the button is part of what goes.
    QMetaObject::invokeMethod(self, [self] { if (self) self->rebuild(); }, Qt::QueuedConnection);
  });
  column->addWidget(clear, 0, Qt::AlignRight);
  gap_ = new QWidget(page);
  gap_->setObjectName("creditsGap");
  // A view 700 high gives a gap of 300; from 424 downwards it stays at 24.
  gap_->setFixedHeight(creditsGap());
  column->addWidget(gap_);

  // The credits on a card: a raised surface with rounded corners.
  auto* card = new QFrame(page);
  card->setObjectName("creditsCard");
  card->setStyleSheet(QStringLiteral("QFrame#creditsCard { background: palette(alternate-base); border-radius: 12px; }"));
  auto* inCard = new QVBoxLayout(card);
  inCard->setContentsMargins(10, 4, 10, 2);
  auto* credits = new QLabel(card);
  credits->setObjectName("credits");
  credits->setTextFormat(Qt::RichText);
  credits->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  inCard->addWidget(credits);
  // The names in grey, as dark (or light) a grey as reads on the card.
  followPalette(credits, [credits] {
    // The grey is written into the HTML as a fixed value, so a change of palette means making the
    // whole text again.
    const QColor grey = readableVariant(QColor(Qt::gray), {QApplication::palette().color(QPalette::AlternateBase)});
    QString html = "<span style='font-size:18px; font-weight:bold'>Credits:</span><br>";
    const std::pair<const char*, const char*> groups[] = {{"Russian Translation:", "Quvo community translators"},
                                                          {"Spanish Translation:", "Quvo community translators"},
                                                          {"Vietnamese Translation:", "Quvo community translators"}};
    for (const auto& [heading, name] : groups) {
      // The arguments go by number, not by place: %1 is the heading, %2 the name and %3 the
      // colour, although the colour stands before the name.
      html += QString("<span style='font-size:16px; font-weight:500'>&nbsp;&nbsp;%1</span><br>"
                      "<span style='font-size:14px; color:%3'>&nbsp;&nbsp;&nbsp;&nbsp;%2</span><br>")
                  .arg(heading, name, grey.name());
    }
    credits->setText(html);
  });
  column->addWidget(card);
  column->addStretch();
  // takeWidget() hands the old content over, so it has to be deleted here; on the first call it is
  // null and the delete does nothing. By now gap_ already belongs to the new content, so a resize
  // during the exchange reaches a living widget.
  delete scroll_->takeWidget();
  scroll_->setWidget(page);
}

// The page's available height is what lies below its title bar: the scroll area's view.
int AppSettingsPage::creditsGap() const { return std::max(24, scroll_->viewport()->height() - 400); }

bool AppSettingsPage::eventFilter(QObject* watched, QEvent* event) {
  // Without a gap yet there is nothing to adjust, as rebuild() takes the height itself when it
  // makes one. The event is only observed and goes on to the base class, so the viewport still
  // handles it.
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize && gap_) gap_->setFixedHeight(creditsGap());
  return QWidget::eventFilter(watched, event);
}

// The tree is filled from AppSettings::requestVidPids(), while adding and deleting change
// AppSettings::vidPids. It is not edited in place: after each change rebuild() makes the whole
// editor again.
QWidget* AppSettingsPage::buildVidPidEditor(QWidget* parent) {
  QFrame* box = framed(parent, QStringLiteral("vidPidEditor"));
  auto* column = new QVBoxLayout(box);
  auto* head = new QHBoxLayout;
  head->addWidget(new QLabel("Request device VID PID List", box));
  head->addStretch();
  vid_ = idField(box, "vid", "VID", vidText_);
  pid_ = idField(box, "pid", "PID", pidText_);
  // The two fields 8 apart.
  auto* ids = new QHBoxLayout;
  ids->setSpacing(8);
  ids->addWidget(vid_);
  ids->addWidget(pid_);
  head->addLayout(ids);
  auto* add = new QPushButton("Add", box);
  add->setObjectName("addVidPid");
  connect(add, &QPushButton::clicked, this, [this] { addVidPid(); });
  head->addWidget(add);
  column->addLayout(head);

  auto* list = new QTreeWidget(box);
  list->setObjectName("vidPidList");
  list->setHeaderHidden(true);
  list->setColumnCount(2);
  // The rows take the width; the delete buttons only what they need.
  list->header()->setStretchLastSection(false);
  list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  list->setFixedHeight(400);
  for (const VidPidGroup& group : vidPidGroups(AppSettings::requestVidPids())) {
    auto* vendor = new QTreeWidgetItem(list, QStringList{"VID: " + hexId(group.vid)});
    for (int pid : group.pids) {
      auto* product = new QTreeWidgetItem(vendor, QStringList{"        PID: " + hexId(pid) + " " +
                                                             (pid == 0 ? QString("(All PIDs)") : QString())});
      // deleteVidPid does not check this itself; leaving the button out is what keeps such a row
      // from being deleted here.
      if (!vidPidDeletable(group.vid, pid)) continue;
      auto* remove = new QToolButton(list);
      remove->setObjectName("deleteVidPid");
      remove->setText(QString::fromUtf8("\u2715"));
      // The click comes long after the loop and its temporary groups have gone, so the slot takes
      // copies of both ids.
      const int vid = group.vid;
      connect(remove, &QToolButton::clicked, this, [this, vid, pid] {
        QMetaObject::invokeMethod(this, [this, vid, pid] { deleteVidPid(vid, pid); }, Qt::QueuedConnection);
      });
      list->setItemWidget(product, 1, remove);
    }
    vendor->setExpanded(true);
  }
  column->addWidget(list);
  return box;
}

// The edit is done by the free function of the same name. This member hides it, hence the fully
// qualified call; the member adds the storing, the new request and the rebuild.
void AppSettingsPage::addVidPid() {
  // An empty field reads as 0.
  const auto vid = tryParseDecOrHexU16(vidText_);
  // An empty product field thus adds product 0, the row marked as all PIDs.
  const auto pid = tryParseDecOrHexU16(pidText_);
  if (!vid || !pid) return;
  ::quvo::app::addVidPid(AppSettings::vidPids, *vid, *pid);
  consolePrint("vidPidsStr json: " + AppSettings::encodeVidPids(AppSettings::vidPids));
  storing([] { AppSettings::saveVidPids(); });
  // Wrapped on its own, so the devices are requested with the new list even when saving it has
  // failed.
  storing([] { AppSettings::requestDevices(); });
  rebuild();
}

void AppSettingsPage::deleteVidPid(int vid, int pid) {
  ::quvo::app::deleteVidPid(AppSettings::vidPids, vid, pid);
  // By now the list in memory is already shorter; if the save fails, the deletion still holds for
  // the running program.
  storing([] { AppSettings::saveVidPids(); });
  storing([] { AppSettings::requestDevices(); });
  rebuild();
}

void AppSettingsPage::setDevMode(bool on) {
  // Only turning the mode on asks; for off, the condition ends before the dialog is opened.
  if (on && !askConfirmation(this, {"Dev Mode",
                                    "Are you sure to enable dev mode?\nIf you do something wrong, it may cause the "
                                    "device or driver to be unusable.",
                                    "Cancel", "I know what I am doing"})) {
    // After a no, the setting is untouched and the page is drawn from it again.
    rebuild();
    return;
  }
  storing([on] { AppSettings::setDevMode(on); });
  // rebuild() reads AppSettings::devMode to decide on the id editor and the channel choice, so it
  // has to follow the write.
  rebuild();
}

}  // namespace quvo::app
