/*
 * Builds the radio settings of one device as a scrolled column of rows, together with the pairing
 * dialog opened from it. The radio record is read first and the device information after it; the
 * rows are then laid out from rfOptionFields(). An edit changes the record in memory and sends the
 * device a clone of the whole record. Address and channel wait for a commit and go through
 * writeLinkChange(), which also sees to saving or restarting. When the page is made anew,
 * workInProgress() and resume() carry its state across. The dialog probes the other listed devices
 * and runs one pairing at a time.
 */
#include "widgets/device/rf_options_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app_settings.h"
#include "l10n/app_l10n.h"
#include "base/console.h"
#include "utilitys/devices/device_list.h"
#include "widgets/common/controls.h"
#include "widgets/common/number_options.h"
#include "widgets/common/scroll_hold.h"
#include "widgets/device/device_configuration_page.h"
#include "widgets/device/device_dialogs.h"
#include "widgets/device/device_page_parts.h"

namespace quvo::app {

namespace {

// Marks a field whose typed number waits for its commit.
constexpr const char* kUncommitted = "uncommitted";

// A number field whose value is applied when the edit is committed (Enter or leaving the field).
NumberOptions* committedNumber(std::int64_t value, const QString& label, NumberRange range,
                               NumberOptionsExtras extras, QObject* context, std::function<void(std::int64_t)> commit) {
  // Shared by the two callbacks, which outlive this function. Each reported number overwrites it
  // and a commit empties it: 1, 12 and 120 reported before Enter give a single commit of 120.
  auto pending = std::make_shared<std::optional<std::int64_t>>();
  // The change callback is passed to the constructor before the field's pointer exists, so it
  // looks through this holder, filled right afterwards. A report made during construction finds it
  // null and sets no mark.
  auto self = std::make_shared<QPointer<NumberOptions>>();  // the field, once made
  auto* field = new NumberOptions(value, label, [pending, self](std::int64_t v) {
    *pending = v;
    if (*self) (*self)->setProperty(kUncommitted, true);
  }, range, std::move(extras));
  *self = field;
  // Qt emits editingFinished on Enter and again when the focus leaves, so the second signal finds
  // nothing pending and commits nothing.
  QObject::connect(field->lineEdit(), &QLineEdit::editingFinished, context, [pending, commit, self] {
    if (!*pending) return;
    const std::int64_t v = **pending;
    // Emptied before commit() runs, so that a commit which moves the focus and sets off
    // editingFinished again does not send the number twice.
    pending->reset();
    if (*self) (*self)->setProperty(kUncommitted, false);
    commit(v);
  });
  return field;
}

// Keeps a small button in the upper right corner of a number field, inside its outline (whose top
// side runs through the middle of the caption), and keeps the field's text clear of it.
class CornerButton : public QObject {
 public:
  // The filter is a child of the button and goes with it. The button has to be a child of the
  // field, because place() works in the field's coordinates.
  CornerButton(QToolButton* button, NumberOptions* field) : QObject(button), button_(button), field_(field) {
    // As small as the field's caption.
    const QFont small = field->captionLabel()->font();
    button->setFont(small);
    // A caption font 15 high gives a button of 15 by 15, one 10 high still gives 12 by 12; the
    // text's right margin grows by the same side.
    const int side = std::max(12, QFontMetrics(small).height());
    button->setFixedSize(side, side);
    const QMargins m = field->lineEdit()->textMargins();
    field->lineEdit()->setTextMargins(m.left(), m.top(), m.right() + side, m.bottom());
    field->installEventFilter(this);
    place();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == field_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
                              event->type() == QEvent::LayoutRequest)) {
      place();
    }
    // The base class returns false, so the field still handles the event itself.
    return QObject::eventFilter(watched, event);
  }

 private:
  void place() {
    const QLabel* caption = field_->captionLabel();
    // With the caption at y 0 and 14 high, the outline runs at 7 and the button's top at 10; in a
    // field 200 wide, a button of 14 starts at x 183.
    const int outlineTop = caption->y() + caption->fontMetrics().height() / 2;
    constexpr int kInset = 3;  // clear of the outline and its rounded corner
    button_->move(field_->width() - kInset - button_->width(), outlineTop + kInset);
    button_->raise();
  }

  QToolButton* button_;
  NumberOptions* field_;
};

}  // namespace

RFOptions::RFOptions(QuvoDevice device, QWidget* parent) : QWidget(parent), device_(device) {
  setObjectName("RFOptions");
  scroll_ = pageScroll(this);
  const std::optional<RfOptionsWork> work = takeWorkAside<RfOptionsWork>(this);
  // Work of another device, or work without a record, is not used: the page then reads the device
  // as usual.
  if (work && work->device == device && work->record) {
    // Made anew for new texts: the old page's record, without reading the device again.
    record_ = work->record;
    modelCode_ = work->modelCode;
    loaded_ = true;
    rebuild();
    // Has to follow rebuild(), since it looks up the new number fields by name.
    resume(*work);
    return;
  }
  // Nothing is loaded yet, so this shows the progress indicator while the two reads run.
  rebuild();
  device_.getRfConfig().then(this, [this](const auto& rf) {
    try {
      record_ = rf.result();
    } catch (const std::exception& e) {
      consolePrint(QString("Error reading the radio settings: ") + e.what());
    }
    device_.getDeviceInfo().then(this, [this](const auto& info) {
      try {
        // A failed read leaves modelCode_ empty, which writeLinkChange() treats as 0, a device
        // that needs no restart.
        if (const auto& i = info.result()) modelCode_ = i->modelCode();
      } catch (const std::exception&) {
      }
      // Set after failure as well as success: it says that reading has ended, not that there is a
      // record. rebuild() tells the two apart by record_.
      loaded_ = true;
      rebuild();
    });
  });
}

RFOptions::~RFOptions() = default;

std::any RFOptions::workInProgress() {
  if (!record_) return {};
  RfOptionsWork work{device_, record_, modelCode_, scroll_->verticalScrollBar()->value(), {}, {}};
  for (NumberOptions* field : findChildren<NumberOptions*>()) {
    // The text is kept, not the number, so an address typed as "0x1F" comes back in that form.
    // Fields without the mark show the record's value again anyway.
    if (field->property(kUncommitted).toBool()) work.typed.emplace_back(field->objectName(), field->lineEdit()->text());
    if (field->lineEdit()->hasFocus()) work.focused = field->objectName();
  }
  // The typed numbers go to the page made next; this one commits nothing more.
  handedOver_ = true;
  return work;
}

void RFOptions::resume(const RfOptionsWork& work) {
  for (const auto& [name, text] : work.typed) {
    auto* field = findChild<NumberOptions*>(name);
    // The new page may not show this row.
    if (field == nullptr) continue;
    // Typed again, as the user did: the field holds the number until Enter or leaving it.
    field->lineEdit()->selectAll();
    field->lineEdit()->insert(text);
  }
  // With no focused field recorded the name is null, and findChild() would then match any number
  // field; hence the second test.
  if (auto* field = findChild<NumberOptions*>(work.focused); field != nullptr && !work.focused.isEmpty()) {
    // Queued, so the focus is set once the constructor has finished; the call is dropped if the
    // edit is deleted first.
    QMetaObject::invokeMethod(field->lineEdit(), [edit = field->lineEdit()] { edit->setFocus(Qt::OtherFocusReason); },
                              Qt::QueuedConnection);
  }
  if (work.scrolled > 0) holdScroll(scroll_->verticalScrollBar(), [scrolled = work.scrolled] { return scrolled; });
}

// The device gets a clone, so later edits of record_ do not reach into a write already handed
// over.
void RFOptions::send() {
  DeviceConfiguration::configChanged();
  device_.setRfConfig(record_->deepClone());
}

void RFOptions::change(const RfOptionField& field, int value) {
  if (!record_) return;
  // The same function reads and writes: with a number it stores it in the record, with nullopt, as
  // in rebuild(), it only returns the present value.
  field.value(*record_, value);
  send();
}

void RFOptions::changeAddress(std::int64_t address) {
  // Fields of a page whose work was handed over can still commit as they lose the focus; that is
  // dropped here, as is an unchanged address, which would otherwise cause a needless write and
  // save or restart question.
  if (handedOver_ || !record_ || record_->rfAddr() == static_cast<std::uint32_t>(address)) return;
  record_->rfAddr(static_cast<std::uint32_t>(address));
  writeLinkChange(true);
}

void RFOptions::changeChannel(int channel) {
  if (handedOver_ || !record_ || record_->rfCh() == channel) return;
  record_->rfCh(static_cast<std::uint8_t>(channel));
  // Unlike a new address, a new channel is not followed by a save on a device that applies it
  // without a restart.
  writeLinkChange(false);
}

void RFOptions::writeLinkChange(bool saveWithoutReboot) {
  DeviceConfiguration::configChanged();
  // A field is committed when it loses the focus, also as the user leaves the page: what follows
  // the device's answer does not depend on the page. The save goes out, and the reboot question is
  // asked over the window when the page has gone.
  const QuvoDevice device = device_;
  // Worked out now, because the continuation may run after the page is gone and must not touch its
  // members. Code 0x1001 asks for a restart; 0x1000 and an unknown code do not.
  const bool reboots = rebootsToApply(modelCode_.value_or(0));
  QPointer<QWidget> page(this);
  QPointer<QWidget> window(this->window());
  device.setRfConfig(record_->deepClone()).then([device, reboots, saveWithoutReboot, page, window](const auto&) {
    if (!reboots) {
      if (saveWithoutReboot) device.saveAll();
      return;
    }
    QWidget* over = page ? page.data() : window.data();
    if (over != nullptr) askRebootAfterSave(over, device, l10n::AppL10n::of(over).reboot_to_apply());
  });
}

void RFOptions::openPairDialog() {
  if (!record_) return;
  // exec() runs its own event loop and returns when the dialog closes, so the dialog can live on
  // the stack. It works on a clone, the record as it was on opening.
  RfPairDialog dialog(device_, record_->deepClone(), modelCode_, this);
  dialog.exec();
}

// Makes a complete new page and swaps it in: a progress indicator before loading ends, a notice
// when no record came, otherwise the rows. It must run again whenever the set of visible rows may
// have changed.
void RFOptions::rebuild() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  if (!loaded_ || !record_) {
    // Read and given nothing: the page says so instead of waiting for ever.
    QWidget* bar =
        loaded_ ? readFailedNotice(l10n::AppL10n::of(this).read_device_failed(), page) : progressIndicator(page);
    progress_ = bar;
    content_ = nullptr;
    column->addStretch();
    column->addWidget(bar, 0, Qt::AlignCenter);
    column->addStretch();
    showContent(scroll_, page);
    return;
  }
  progress_ = nullptr;
  content_ = page;
  page->setObjectName("content");
  const l10n::AppL10n texts = l10n::AppL10n::of(this);
  const RfConfig& record = *record_;
  const bool dev = AppSettings::devMode;
  for (const RfOptionField& field : rfOptionFields()) {
    if (!isShown(field, record, dev)) continue;
    const int value = field.value(record, std::nullopt).value_or(0);
    // Dereferenced without a test, so isShown() may let through only fields whose limit is
    // present.
    const int limit = *field.limit(record);
    const QString title = field.title(texts);
    QWidget* control = nullptr;
    if (field.id == RfOptionField::Id::mode) {
      DropDownSingleSelection<int>::Items items;
      // The limit is inclusive: 1 gives the two known modes, 2 adds a third choice labelled as
      // unknown.
      for (int v = 0; v <= limit; ++v) items.emplace_back(v, RFOptionsArgs::modeLabel(texts, v));
      control = new DropDownSingleSelection<int>(title, value, [this, &field](const int& chosen) {
        change(field, chosen);
        // The mode decides which rows are shown, so the page is rebuilt. Queued, because rebuild()
        // replaces the drop-down whose callback is still running.
        QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
      }, items);
      column->addWidget(optionRow(page, title, control, field.name));
      if (addressShown(record)) {
        QWidget* address = nullptr;
        if (dev) {
          NumberOptionsExtras extras;
          // Returns the text to show and its number. Without a text it goes back to the record's
          // address; a readable one stays as typed, so "0x10" gives 16; otherwise the previous
          // text returns, so "12g" typed after "12" leaves "12".
          extras.customValidator = [this](const std::optional<NumberTextValue>& now,
                                          const std::optional<NumberTextValue>& old)
              -> std::pair<NumberTextValue, std::optional<std::int64_t>> {
            if (!now) {
              const QString text = rfAddressText(record_ ? record_->rfAddr().value_or(0) : 0);
              return {NumberTextValue{text, int(text.size()), int(text.size())}, record_ ? record_->rfAddr() : 0};
            }
            if (auto n = parseRfAddress(now->text)) return {*now, n};
            const NumberTextValue kept = old.value_or(NumberTextValue{});
            return {kept, parseRfAddress(kept.text).value_or(0)};
          };
          auto* box = new QWidget;
          auto* line = new QHBoxLayout(box);
          line->setContentsMargins(0, 0, 0, 0);
          // From here to the end of the block, `field` is the number widget and hides the loop's
          // row description.
          auto* field = committedNumber(record.rfAddr().value_or(0), texts.rf_address(), {0, 4294967295LL},
                                        std::move(extras), this, [this](std::int64_t v) { changeAddress(v); });
          field->setObjectName("rfAddressField");
          line->addWidget(field, 1);
          auto* pair = new QToolButton(field);
          pair->setObjectName("pairIcon");
          pair->setText(QString::fromUtf8("\u21C4"));
          pair->setToolTip(texts.pair_device());
          pair->setAutoRaise(true);
          connect(pair, &QToolButton::clicked, this, [this] { openPairDialog(); });
          // No pointer is kept: the button owns this object.
          new CornerButton(pair, field);
          address = box;
        } else {
          // Outside developer mode the address cannot be typed; it is only handed on by pairing.
          auto* pair = new QPushButton(texts.pair_device());
          connect(pair, &QPushButton::clicked, this, [this] { openPairDialog(); });
          address = pair;
        }
        column->addWidget(optionRow(page, texts.rf_address(), address, "rfAddress"));
      }
      // The mode row has been added already; going on would add it a second time.
      continue;
    }
    if (field.id == RfOptionField::Id::channel) {
      // Committed rather than sent on each change, since every write of the channel may lead to
      // the restart question.
      control = committedNumber(value, title, {0, limit}, {}, this, [this](std::int64_t v) { changeChannel(int(v)); });
    } else {
      control = new NumberOptions(value, title, [this, &field](std::int64_t v) { change(field, int(v)); }, {0, limit});
    }
    column->addWidget(optionRow(page, title, control, field.name));
  }
  column->addStretch();
  showContent(scroll_, page);
}

// ---- Pair dialog ---------------------------------------------------------------------------------

RfPairDialog::RfPairDialog(QuvoDevice device, RfConfig record, std::optional<int> modelCode, QWidget* parent)
    : DialogBase(parent), device_(device), record_(std::move(record)), modelCode_(modelCode) {
  setObjectName("RfPairDialog");
  const l10n::AppL10n texts = l10n::AppL10n::of(parent);
  auto* column = new QVBoxLayout(this);
  auto* title = boldTitle(texts.pair_device(), this);
  column->addWidget(title);
  rows_ = new QVBoxLayout;
  column->addLayout(rows_);
  close_ = new QPushButton(texts.close(), this);
  close_->setObjectName("close");
  connect(close_, &QPushButton::clicked, this, &QDialog::reject);
  column->addWidget(close_, 0, Qt::AlignRight);
  // Keeps the rows in step with the device list while the dialog is open; the direct call below
  // fills them the first time.
  devicesListener_ = DeviceList::devices().listen(
      [this](const std::optional<std::vector<QuvoDevice>>& devices) {
        rebuildRows(devices.value_or(std::vector<QuvoDevice>{}));
      },
      false);
  rebuildRows(DeviceList::devices().value().value_or(std::vector<QuvoDevice>{}));
}

// The listener's callback uses this dialog, so it must not be called once the dialog is gone.
RfPairDialog::~RfPairDialog() { devicesListener_->cancel(); }


// Starts over with fresh rows, so each change of the device list probes every other device again.
// Taking an item out of the layout passes its ownership here; its widget is deleted later, as one
// of its handlers may still be running.
void RfPairDialog::rebuildRows(const std::vector<QuvoDevice>& devices) {
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  const l10n::AppL10n texts = l10n::AppL10n::of(this);
  for (const QuvoDevice& other : devices) {
    if (other == device_) continue;
    auto* row = new QWidget(this);
    row->setObjectName("pairRow");
    row->setFixedWidth(400);
    auto* line = new QHBoxLayout(row);
    std::optional<QString> name;
    // A device whose name cannot be read still gets its row, under a general label.
    try {
      name = other.getProductName();
    } catch (const std::exception&) {
    }
    auto* label = new QLabel(name.value_or(texts.unknow() + " " + texts.device()), row);
    label->setObjectName("productName");
    line->addWidget(label);
    line->addStretch();
    rows_->addWidget(row);
    showProbe(row, other);
  }
}

// Puts a busy bar at the row's end and replaces it with the result of the probe. Whatever stands
// there must be named "probe", as the next call finds it by that name. pair() calls this again
// after a failure.
void RfPairDialog::showProbe(QWidget* row, const QuvoDevice& other) {
  auto* line = static_cast<QHBoxLayout*>(row->layout());
  if (QWidget* old = row->findChild<QWidget*>("probe")) {
    line->removeWidget(old);
    old->deleteLater();
  }
  auto* busy = new QProgressBar(row);
  busy->setObjectName("probe");
  // An empty range makes Qt show a busy indicator without a percentage.
  busy->setRange(0, 0);
  busy->setFixedWidth(80);
  line->addWidget(busy);
  QPointer<QWidget> alive(row);
  probePairPartner(other, record_, modelCode_).then(this, [this, alive, other](const Future<PairProbe>& done) {
    // rebuildRows() may have removed the row while the probe ran; its result is then dropped.
    if (!alive) return;
    const l10n::AppL10n texts = l10n::AppL10n::of(this);
    const PairProbe probe = done.result();
    auto* line = static_cast<QHBoxLayout*>(alive->layout());
    if (QWidget* old = alive->findChild<QWidget*>("probe")) {
      line->removeWidget(old);
      old->deleteLater();
    }
    QWidget* shown = nullptr;
    // Each kind must set `shown`, which is used right after the switch; a new kind needs its own
    // case.
    switch (probe.kind) {
      case PairProbe::Kind::unreadable: shown = new QLabel(texts.read_device_failed(), alive); break;
      case PairProbe::Kind::notCompatible: shown = new QLabel(texts.not_compatible(), alive); break;
      case PairProbe::Kind::error: shown = new QLabel("Error: " + probe.error, alive); break;
      case PairProbe::Kind::paired:
      case PairProbe::Kind::partner: {
        const bool paired = probe.kind == PairProbe::Kind::paired;
        auto* button = new QPushButton(paired ? texts.paired() : texts.pair(), alive);
        button->setEnabled(!paired);
        // A plain pointer is enough for the click handler: the button is a child of the row and
        // cannot be clicked after the row is gone.
        QWidget* row = alive;
        connect(button, &QPushButton::clicked, this, [this, row, other, code = probe.modelCode] { pair(row, other, code); });
        shown = button;
        break;
      }
    }
    shown->setObjectName("probe");
    line->addWidget(shown);
  });
}

void RfPairDialog::pair(QWidget* row, const QuvoDevice& other, int otherModelCode) {
  // The other rows' buttons stay enabled during a pairing, so a click on one of them ends here.
  if (pairing_) return;
  pairing_ = other.uuid();
  setHeld(true);  // a pairing runs to its end: the dialog stays open, also on a click outside it
  // The pressed button is disabled or replaced below: its focus stays on the dialog, not on the
  // next row's "Pair".
  keepFocusOff(row, this);
  keepFocusOff(close_, this);
  close_->setEnabled(false);
  QPointer<QWidget> alive(row);
  // This dialog's device is only read; the other one takes over its address and channel.
  pairDevices(device_, other).then(this, [this, alive, other, otherModelCode](const Future<PairingOutcome>& done) {
    const PairingOutcome outcome = done.result();
    // Partners differ in bit 0x1000, so of 0x0012 and 0x1012 only the second restarts, when it is
    // the one being written.
    if (rebootsToApply(otherModelCode)) other.reboot();
    // The dialog is released before the row is checked; otherwise the return for a vanished row
    // would leave it held open with "Close" disabled.
    pairing_.reset();
    setHeld(false);
    close_->setEnabled(true);
    if (!outcome.ok) consolePrint("Pairing failed: " + outcome.failedStep);
    if (!alive) return;
    if (!outcome.ok) {
      // A fresh probe shows how the device stands now and offers "Pair" again if it is still a
      // partner.
      showProbe(alive, other);
      return;
    }
    // After success the button is changed in place, without asking a device that may be
    // restarting.
    if (auto* button = alive->findChild<QPushButton*>("probe")) {
      button->setText(l10n::AppL10n::of(this).paired());
      button->setEnabled(false);
    }
  });
}

}  // namespace quvo::app
