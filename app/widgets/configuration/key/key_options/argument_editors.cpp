/*
 * Builds the choice controls for a key binding's arguments and turns the user's picks into the
 * numbers reported to the callbacks. The fixed lists go through ChoiceEditor or a multi-selection.
 * Texts and passwords come from the device through a DeviceTextCache shared by the editors of that
 * kind: an editor draws at once when the cache is filled, and otherwise shows a loading label and
 * waits for the read. The cache follows one device at a time and uses a generation number to
 * discard answers that no longer apply.
 */
#include "widgets/configuration/key/key_options/argument_editors.h"

#include <QVBoxLayout>

#include "utilitys/keys/key_names.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

namespace {

// Creating the layout with the widget as parent also installs it, so layout() on that widget
// returns it afterwards.
QVBoxLayout* column(QWidget* widget) {
  auto* layout = new QVBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  return layout;
}

}  // namespace

ChoiceEditor::ChoiceEditor(const QString& objectName, QString label, ChoiceItems items, int value,
                           IntCallback onChanged, QWidget* parent)
    : QWidget(parent) {
  setObjectName(objectName);
  dropdown_ = new DropDownSingleSelection<int>(std::move(label), value,
                                               [onChanged = std::move(onChanged)](const int& v) {
                                                 if (onChanged) onChanged(v);
                                               },
                                               std::move(items), this);
  column(this)->addWidget(dropdown_);
}

MouseKeyOptions::MouseKeyOptions(QString label, int value, IntsCallback onChanged, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MouseKeyOptions"));
  const l10n::AppL10n t = textsOf(parent);
  ChoiceItems items;
  std::vector<int> chosen;
  for (const auto& [bit, name] : MouseKey::keys()) {
    items.emplace_back(bit, MouseKey::keyName(t, bit));
    // The stored byte is split into its buttons: with bits 1, 2 and 4 listed, a value of 5 selects
    // 1 and 4.
    if (value & bit) chosen.push_back(bit);
  }
  dropdown_ = new DropdownMultiSelection(std::move(label), std::move(items), chosen,
                                         [onChanged = std::move(onChanged)](const std::vector<int>& values) {
                                           // The byte is rebuilt from the complete selection, so
                                           // choosing 1, 2 and 4 reports 7 and clearing every
                                           // button reports 0.
                                           int bits = 0;
                                           for (int v : values) bits |= v;
                                           if (onChanged) onChanged({bits});
                                         },
                                         this);
  column(this)->addWidget(dropdown_);
}

namespace {

// Takes the parent for its texts because it runs while the base constructor's arguments are
// evaluated, before the new widget exists.
ChoiceItems mediaItems(QWidget* parent) {
  ChoiceItems items;
  for (const auto& [code, name] : MediaKey::getAllKeys(textsOf(parent))) items.emplace_back(code, name);
  return items;
}

// The value is the zero-based layer itself, so a count of 3 gives "fn 0" to "fn 2" with values 0
// to 2. A count of 0 gives an empty list.
ChoiceItems layerItems(int count) {
  ChoiceItems items;
  for (int i = 0; i < count; ++i) items.emplace_back(i, QStringLiteral("fn %1").arg(i));
  return items;
}

}  // namespace

MediaOptions::MediaOptions(QString label, int value, IntCallback onChanged, QWidget* parent)
    : ChoiceEditor(QStringLiteral("MediaOptions"), std::move(label), mediaItems(parent), value, std::move(onChanged),
                   parent) {}

JoystickAxisOptions::JoystickAxisOptions(int value, QString label, IntCallback onChanged, QWidget* parent)
    : ChoiceEditor(QStringLiteral("JoystickAxisOptions"), std::move(label), JoystickAxis::keys(), value,
                   std::move(onChanged), parent) {}

IndicatorLedOptions::IndicatorLedOptions(int value, QString label, IntCallback onChanged, QWidget* parent)
    : ChoiceEditor(QStringLiteral("IndicatorLedOptions"), std::move(label), IndicatorLeds::keys(), value,
                   std::move(onChanged), parent) {}

FnLayersDropdown::FnLayersDropdown(QString label, IntCallback onChanged, int value, int layerCount, QWidget* parent)
    : ChoiceEditor(QStringLiteral("FnLayersDropdown"), std::move(label), layerItems(layerCount), value,
                   std::move(onChanged), parent) {}

// Both arguments are copied into the members before the body moves them into the control, so
// toString() still has its entries.
CustomOptions::CustomOptions(QString label, ChoiceItems items, std::vector<int> selected, bool isSingle,
                             IntsCallback onChanged, QWidget* parent)
    : QWidget(parent), items_(items), selected_(selected) {
  setObjectName(QStringLiteral("CustomOptions"));
  if (isSingle) {
    // Single choice uses the first selected value; with none selected the drop-down starts without
    // a choice.
    std::optional<int> first;
    if (!selected.empty()) first = selected.front();
    control_ = new DropDownSingleSelection<int>(std::move(label), first,
                                                [onChanged](const int& v) {
                                                  if (onChanged) onChanged({v});
                                                },
                                                std::move(items), this);
  } else {
    control_ = new DropdownMultiSelection(std::move(label), std::move(items), std::move(selected), onChanged, this);
  }
  column(this)->addWidget(control_);
}

// Walks the entries rather than the selection, so the texts follow list order: entries 1 A, 2 B
// and 3 C with 3 and 1 selected give "A+C".
QString CustomOptions::toString() const {
  QStringList chosen;
  for (const auto& [value, text] : items_) {
    if (std::find(selected_.begin(), selected_.end(), value) != selected_.end()) chosen << text;
  }
  return chosen.join('+');
}

// ---- Device lists ----------------------------------------------------------------------------------

const QStringList& DeviceTextCache::textsOf(const QuvoDevice& device) {
  if (owner_ != device.uuid()) {
    clear();
    owner_ = device.uuid();
  }
  return texts_;
}

void DeviceTextCache::clear() {
  texts_.clear();
  owner_.reset();
  // A read still running belongs to the emptied cache: its answer is dropped.
  ++generation_;
  reading_ = false;
}

// Editors that ask during a running read join its waiters instead of starting another. The
// generation ties an answer to its request: the first read for device A runs as generation 1,
// switching to device B raises it to 2, and A's late answer is then dropped.
void DeviceTextCache::read(const QuvoDevice& device, std::function<void()> done) {
  // Called for its effect: if the device changed, this clears reading_, so the check below does
  // not mistake the other device's read for this one.
  textsOf(device);
  if (done) waiters_.push_back(std::move(done));
  if (reading_) return;
  reading_ = true;
  const int generation = generation_;
  reader_(device).then([this, generation](const Future<std::vector<StringContent>>& answer) {
    if (generation != generation_) return;
    reading_ = false;
    // The waiters are taken out before the result is examined, so a failed read drops them
    // uncalled; with reading_ already reset, a later editor can start a new read.
    auto waiters = std::move(waiters_);
    waiters_.clear();
    try {
      texts_.clear();
      // A missing text becomes an empty entry instead of being skipped, because the position in
      // the list is the index the editors report.
      for (const StringContent& item : answer.result()) texts_ << item.str().value_or(QString());
    } catch (const std::exception&) {
      return;  // a failed read leaves "Loading..." shown
    }
    for (auto& w : waiters) w();
  });
}

DeviceListOptions::DeviceListOptions(const QString& objectName, DeviceTextCache& cache,
                                     std::optional<QuvoDevice> device, QString label, int value,
                                     std::function<QString(int, const QString&)> entryText, IntCallback onChanged,
                                     QWidget* parent)
    : QWidget(parent),
      cache_(cache),
      device_(std::move(device)),
      label_(std::move(label)),
      value_(value),
      entryText_(std::move(entryText)),
      onChanged_(std::move(onChanged)) {
  setObjectName(objectName);
  column(this);
  // Without a device the widget stays empty, with neither a loading label nor an editor.
  if (!device_) return;
  // An empty list means unread or nothing stored, so a device without texts is read again for each
  // new editor.
  if (!cache_.textsOf(*device_).isEmpty()) {
    draw();
    return;
  }
  // The label is in place before the read starts, so that draw() finds it to remove even if the
  // answer comes at once.
  loading_ = new QLabel(textsOf(parent).loading(), this);
  loading_->setAlignment(Qt::AlignCenter);
  layout()->addWidget(loading_);
  // The cache can outlive this editor, so the waiter holds a guarded pointer and does nothing once
  // the editor is gone.
  QPointer<DeviceListOptions> alive(this);
  cache_.read(*device_, [alive] {
    if (alive) alive->draw();
  });
}

void DeviceListOptions::draw() {
  delete loading_;
  // A repeated call keeps the existing editor instead of adding a second one below it.
  if (editor_) return;
  ChoiceItems items;
  const QStringList& texts = cache_.textsOf(*device_);
  // The shown number counts from 1 while the value counts from 0: the first entry reads "1: ..."
  // and reports 0.
  for (int i = 0; i < texts.size(); ++i) items.emplace_back(i, QString::number(i + 1) + ": " + entryText_(i, texts[i]));
  // The dropdown's name is built from this widget's own, such as "TextsOptionsDropdown", so the
  // constructor sets the name before it can call draw().
  editor_ = new ChoiceEditor(objectName() + QStringLiteral("Dropdown"), label_, std::move(items), value_, onChanged_, this);
  layout()->addWidget(editor_);
}

TextsOptions::TextsOptions(QString label, int value, IntsCallback onChanged, std::optional<QuvoDevice> device,
                           QWidget* parent)
    : DeviceListOptions(QStringLiteral("TextsOptions"), cache(), std::move(device), std::move(label), value,
                        [](int, const QString& text) { return text; },
                        [onChanged = std::move(onChanged)](int v) {
                          if (onChanged) onChanged({v});
                        },
                        parent) {}

// A function-local static, created on first use and shared by the text editors, so reopening one
// for the same device can reuse the list. The cache's read callback captures the cache itself and
// relies on this long lifetime.
DeviceTextCache& TextsOptions::cache() {
  static DeviceTextCache texts([](const QuvoDevice& device) { return device.getStrings(); });
  return texts;
}

// The entry text ignores the string it is given, so each row shows the same mask and differs only
// in its number.
PasswordOptions::PasswordOptions(QString label, int value, IntCallback onChanged, std::optional<QuvoDevice> device,
                                 QWidget* parent)
    : DeviceListOptions(QStringLiteral("PasswordOptions"), cache(), std::move(device), std::move(label), value,
                        [](int, const QString&) { return QStringLiteral("********"); }, std::move(onChanged), parent) {}

DeviceTextCache& PasswordOptions::cache() {
  static DeviceTextCache passwords([](const QuvoDevice& device) { return device.getPasswords(); });
  return passwords;
}

}  // namespace quvo::app
