/*
 * Shows the mode and the argument editors for a group of selected keys and writes each edit back
 * into the whole group. rebuild replaces the body; buildWidgets then works out the common mode,
 * takes an argument definition from KeyMode2Args or from a script name, and turns its options into
 * editors. The editors display the bytes of the first key, while writeData, chooseMode and
 * chooseScript write to all keys and then call onChanged_. The two choosers finish with rebuild,
 * because a new mode brings other arguments; writeData leaves the controls in place.
 */
#include "widgets/configuration/key/key_options/key_option_list.h"

#include <QDebug>

#include <algorithm>
#include <stdexcept>

#include "utilitys/keys/key_binding.h"
#include "utilitys/mode_arg_definations.h"
#include "widgets/common/controls.h"
#include "widgets/common/number_options.h"
#include "widgets/configuration/key/key_options/argument_editors.h"
#include "widgets/configuration/key/key_options/keyboard_key_options.h"
#include "widgets/keyboard/texts_of.h"
#include "widgets/common/retire_later.h"

namespace quvo::app {

namespace {

// Mode 64 + n stands for script n, so mode 70 is script 6.
constexpr int kScriptMode = 64;
constexpr int kLoopKeyMode = 10;

bool isScriptMode(int m) { return m >= 64 && m <= 127; }

// Takes the text behind the last tilde, so "a~b~c" gives "c". Without a tilde lastIndexOf returns
// -1, the start becomes 0 and the whole string comes back.
QString afterLastTilde(const QString& definition) { return definition.mid(definition.lastIndexOf('~') + 1); }

struct NumberKind {
  ParamType type;
  int bytes;
  NumberRange range;
  bool isSigned;
};

const std::vector<NumberKind>& numberKinds() {
  // Built on the first call and shared afterwards. joysitckKey takes a full byte, yet its range
  // stops at 156.
  static const std::vector<NumberKind> kinds{
      {ParamType::u8, 1, {0, 255}, false},
      {ParamType::i8, 1, {-128, 127}, true},
      {ParamType::u16, 2, {0, 65535}, false},
      {ParamType::i16, 2, {-32768, 32767}, true},
      {ParamType::u32, 4, {0, 4294967295LL}, false},
      {ParamType::i32, 4, {-2147483648LL, 2147483647LL}, true},
      {ParamType::joysitckKey, 1, {0, 156}, false},
  };
  return kinds;
}

QString listText(const std::vector<int>& values) {
  QStringList parts;
  for (int v : values) parts << QString::number(v);
  return '[' + parts.join(", ") + ']';
}

}  // namespace

KeyOptionList::KeyOptionList(SelectedKeyList keys, QStringList scriptNames,
                             std::function<void(const SelectedKeyList&)> onChanged, KeyPageHost& host,
                             std::optional<QuvoDevice> device, QWidget* parent)
    : QWidget(parent),
      keys_(std::move(keys)),
      scriptNames_(std::move(scriptNames)),
      onChanged_(std::move(onChanged)),
      host_(host),
      device_(std::move(device)),
      column_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("KeyOptionList"));
  column_->setContentsMargins(8, 8, 8, 8);
  const l10n::AppL10n t = textsOf(parent);
  if (keys_.empty()) {
    auto* none = new QLabel(t.no_key(), this);
    none->setAlignment(Qt::AlignCenter);
    column_->addWidget(none);
    return;
  }
  column_->addWidget(new QLabel(t.key_id() + ' ' + QString::number(keys_.front().first), this));
  rebuild();
  // Added after the body, so the controls stay at the top; later rebuilds insert at index 1 and
  // leave the stretch below them.
  column_->addStretch();
}

// Needs body_ with its layout in place. body_ owns the widget and editors_ merely lists it in
// display order, so pointers taken from there must not be kept across a rebuild.
void KeyOptionList::add(QWidget* widget) {
  editors_.push_back(widget);
  body_->layout()->addWidget(widget);
}

void KeyOptionList::rebuild() {
  // buildWidgets reads keys_.front(), which an empty list does not have.
  if (keys_.empty()) return;
  retireLater(body_);  // the control that asked may still be running its signal
  editors_.clear();
  body_ = new QWidget(this);
  auto* layout = new QVBoxLayout(body_);
  layout->setContentsMargins(0, 0, 0, 0);
  column_->insertWidget(1, body_);
  buildWidgets();
}

void KeyOptionList::buildWidgets() {
  const std::optional<std::uint8_t> first = keys_.front().second.keyMode();
  if (!first) {
    mode_ = -1;
    add(new QLabel(QStringLiteral("Can not get key mode"), body_));
    return;
  }
  int m = *first;
  // One differing key is enough: modes 10, 10, 12 give -1. The comparison is between optionals, so
  // a key without a mode counts as different too.
  for (const SelectedKey& key : keys_) {
    if (key.second.keyMode() != first) {
      m = -1;
      break;
    }
  }
  const auto api = host_.currentApiList();
  const bool hasApi26 = api && std::find(api->begin(), api->end(), 26) != api->end();
  // Modes from 48 up, script modes included, need 26 in the API list. An absent list counts as
  // lacking it, and the mode is then treated like a mixed selection.
  if (m >= 48 && !hasApi26) m = -1;
  mode_ = m;
  add(buildModeList(m));
  if (m == -1) return;
  const l10n::AppL10n t = textsOf(this);
  ParamParseResult definition;
  try {
    if (isScriptMode(m)) {
      auto [selector, parsed] = buildScriptOptions(m);
      // Added before the fallback below is parsed, so another script can still be picked if that
      // throws. A script that is unnamed, unlisted or not parsable uses the general definition of
      // mode 64.
      add(selector);
      definition = parsed ? *parsed : ParamParser::parse(KeyMode2Args::getArgs(t, kScriptMode, host_.profileCount()));
    } else {
      definition = ParamParser::parse(KeyMode2Args::getArgs(t, m, host_.profileCount()));
    }
  } catch (const std::exception& e) {
    add(new QLabel(QString::fromUtf8(e.what()), body_));
    return;
  }
  buildOptionsByArgs(definition, m);
}

QWidget* KeyOptionList::buildModeList(int m) {
  const l10n::AppL10n t = textsOf(this);
  DropDownSingleSelection<int>::Items items;
  for (const auto& [mode, definition] : KeyMode2Args::getAllArgs(t, host_.currentApiList(), host_.profileCount()))
    items.emplace_back(mode, afterLastTilde(definition));
  std::optional<int> shown;
  // Script modes are shown as the entry for 64, so mode 70 selects 64 here and the script selector
  // tells which script it is.
  if (m != -1) shown = isScriptMode(m) ? kScriptMode : m;
  auto* list = new DropDownSingleSelection<int>(t.key_mode() + (m == -1 ? QStringLiteral("  --") : QString()), shown,
                                               [this](const int& mode) { chooseMode(mode); }, std::move(items), body_);
  list->setObjectName(QStringLiteral("KeyModeList"));
  return list;
}

// Sets the mode and all four value bytes of each key, since bytes left from the old mode would be
// read as arguments of the new one. initialValue must yield at least four bytes, because indexes 0
// to 3 are read directly.
void KeyOptionList::chooseMode(int mode) {
  const std::vector<std::uint8_t> initial = KeyMode2Args::initialValue(mode);
  for (const SelectedKey& key : keys_) {
    writeBinding(key.second, Binding{static_cast<std::uint8_t>(mode), {initial[0], initial[1], initial[2], initial[3]}});
  }
  if (onChanged_) onChanged_(keys_);
  rebuild();
}

void KeyOptionList::chooseScript(int script) {
  // Sets the mode without resetting the value bytes as chooseMode does; script 5 becomes mode 69.
  // The number must lie within 0 to 63 for isScriptMode to recognise the result.
  for (const SelectedKey& key : keys_) key.second.keyMode(static_cast<std::uint8_t>(kScriptMode + script));
  if (onChanged_) onChanged_(keys_);
  rebuild();
}

// A script's name doubles as the definition of its arguments. For mode 70, i is 6, and the parsed
// name at index 6 is returned with the selector.
std::pair<QWidget*, std::optional<ParamParseResult>> KeyOptionList::buildScriptOptions(int m) {
  const l10n::AppL10n t = textsOf(this);
  const int i = m - kScriptMode;
  DropDownSingleSelection<int>::Items items;
  std::optional<ParamParseResult> chosen;
  for (int j = 0; j < scriptNames_.size(); ++j) {
    const QString& name = scriptNames_[j];
    QString label;
    // An unnamed script still gets an entry, because the index j is the script number that
    // chooseScript writes.
    if (name.isEmpty()) {
      label = t.scripts() + ' ' + QString::number(j);
    } else {
      try {
        ParamParseResult parsed = ParamParser::parse(name);
        label = parsed.name;
        if (j == i) chosen = std::move(parsed);
      } catch (const std::exception&) {
        label = name;  // a name that does not parse is shown whole
      }
    }
    items.emplace_back(j, label);
  }
  // A script the device does not list shows nothing chosen; nothing is written until the user
  // chooses one.
  std::optional<int> shown;
  if (i < scriptNames_.size()) shown = i;
  auto* selector = new DropDownSingleSelection<int>(t.scripts(), shown, [this](const int& j) { chooseScript(j); },
                                                    std::move(items), body_);
  selector->setObjectName(QStringLiteral("ScriptSelector"));
  return {selector, chosen};
}

// Each option starts where the previous one ended: a u8 followed by a u16 sit at offsets 0 and 1,
// and the next option starts at 3.
void KeyOptionList::buildOptionsByArgs(const ParamParseResult& definition, int m) {
  int offset = 0;
  for (const ParamOption& option : definition.options) {
    try {
      auto [widget, bytes] = buildWidgetByParam(option, offset, m);
      add(widget);
      offset += bytes;
    } catch (const std::exception& e) {
      // Later offsets depend on the width of this option, so the loop ends here; editors already
      // added remain.
      auto* error = new QLabel(QString::fromUtf8(e.what()), body_);
      error->setObjectName(QStringLiteral("KeyOptionError"));
      error->setWordWrap(true);
      add(error);
      return;
    }
  }
}

// Reads little-endian from the first selected key. Bytes 0x18, 0xFC give 0xFC18, which is 64536
// unsigned; as signed, bit 15 is set, the bits above it are filled with ones and the result is
// -1000. The caller must keep offset + bytes within 4.
std::int64_t KeyOptionList::readValue(int offset, int bytes, bool isSigned) const {
  const Binding b = readBinding(keys_.front().second);
  std::uint64_t raw = 0;
  for (int k = 0; k < bytes; ++k) raw |= std::uint64_t(b.val[static_cast<std::size_t>(offset + k)]) << (8 * k);
  if (isSigned && bytes < 8 && (raw >> (8 * bytes - 1)) & 1) raw |= ~std::uint64_t(0) << (8 * bytes);
  return static_cast<std::int64_t>(raw);
}

std::pair<QWidget*, int> KeyOptionList::buildWidgetByParam(const ParamOption& option, int offset, int m) {
  // A multiKey argument takes one byte per item, other types the width of their type. The check
  // comes before the reads below, which index the four value bytes directly.
  const int bytes = option.type == ParamType::multiKey ? static_cast<int>(option.items.size()) : byteWidth(option.type);
  if (offset < 0 || offset + bytes > 4) {
    throw std::out_of_range(QStringLiteral("The argument \"%1\" reaches past value byte 3 (offset %2, %3 bytes)")
                                .arg(option.name)
                                .arg(offset)
                                .arg(bytes)
                                .toStdString());
  }
  auto single = [this, offset](int v) { writeData({v}, offset); };
  auto list = [this, offset](const std::vector<int>& values) { writeData(values, offset); };
  const int byte = static_cast<int>(readValue(offset, 1, false));
  switch (option.type) {
    case ParamType::multiKey:
    case ParamType::modifierKey:
    case ParamType::standardKey: {
      QString letters;
      if (option.type == ParamType::multiKey) {
        for (const auto& item : option.items) letters += item.first;
      } else {
        letters = option.type == ParamType::modifierKey ? QStringLiteral("m") : QStringLiteral("g");
      }
      std::vector<int> data;
      for (int k = 0; k < bytes; ++k) data.push_back(static_cast<int>(readValue(offset + k, 1, false)));
      return {new KeyboardKeyOptions(option.name, letters, data, list, body_), bytes};
    }
    case ParamType::mouseKey:
      return {new MouseKeyOptions(option.name, byte, list, body_), 1};
    case ParamType::mediaKey:
      return {new MediaOptions(option.name, byte, single, body_), 1};
    case ParamType::joystickAxis:
      return {new JoystickAxisOptions(byte, option.name, single, body_), 1};
    case ParamType::password:
      return {new PasswordOptions(option.name, byte, single, device_, body_), 1};
    case ParamType::string:
      return {new TextsOptions(option.name, byte, list, device_, body_), 1};
    case ParamType::indicatorLed:
      return {new IndicatorLedOptions(byte, option.name, single, body_), 1};
    case ParamType::fnLayer:
      return {new FnLayersDropdown(option.name, single, byte, host_.fnLayerCount().value_or(0), body_), 1};
    case ParamType::singleSlection:
    case ParamType::multiSelection: {
      ChoiceItems items;
      for (const auto& [text, value] : option.items) items.emplace_back(value, text);
      // A multi-choice byte holds the OR of the chosen values; an entry is chosen when all its
      // bits are set.
      std::vector<int> selected;
      if (option.type == ParamType::singleSlection) {
        selected = {byte};
      } else {
        for (const auto& [value, text] : items) {
          // With values 1, 2 and 4, a byte of 5 selects 1 and 4. Zero is left out because the bit
          // test would hold for it whatever the byte is.
          if (value != 0 && (byte & value) == value) selected.push_back(value);
        }
      }
      const bool isSingle = option.type == ParamType::singleSlection;
      auto report = [this, offset, isSingle](const std::vector<int>& values) {
        if (isSingle) {
          writeData(values, offset);
          return;
        }
        int bits = 0;
        for (int v : values) bits |= v;
        writeData({bits}, offset);
      };
      return {new CustomOptions(option.name, std::move(items), selected, isSingle, report, body_), 1};
    }
    default:
      break;
  }
  for (const NumberKind& kind : numberKinds()) {
    if (kind.type != option.type) continue;
    NumberRange range = kind.range;
    // In mode 10 a u8 argument may not be 0, so its editor starts at 1.
    if (kind.type == ParamType::u8 && m == kLoopKeyMode) range.min = 1;
    const int width = kind.bytes;
    auto write = [this, offset, width](std::int64_t value) {
      std::vector<int> split;
      // Splits the number low byte first, matching readValue: 300 in two bytes becomes 44, 1, and
      // -2 becomes 254, 255.
      for (int k = 0; k < width; ++k) split.push_back(static_cast<int>((value >> (8 * k)) & 0xFF));
      writeData(split, offset);
    };
    return {new NumberOptions(readValue(offset, width, kind.isSigned), option.name, write, range, {}, body_), width};
  }
  // Reached by types that neither the switch nor the table handles; buildOptionsByArgs turns the
  // exception into a visible message.
  throw std::invalid_argument("No editor for " + toString(option.type).toStdString());
}

bool KeyOptionList::writeData(const std::vector<int>& values, int offset) {
  qDebug().noquote() << "writeData: " + listText(values) + ", " + QString::number(offset);
  if (offset < 0 || offset + static_cast<int>(values.size()) > 4) return false;
  // Read for all keys before the first write, so a missing binding is found while nothing has
  // changed. Working on complete bindings also keeps the mode and the value bytes outside the
  // written range.
  std::vector<Binding> bindings;
  try {
    for (const SelectedKey& key : keys_) bindings.push_back(readBinding(key.second));
  } catch (const BindingAbsentError&) {
    return false;  // a key without its bytes: no key is changed
  }
  for (std::size_t k = 0; k < keys_.size(); ++k) {
    for (std::size_t j = 0; j < values.size(); ++j)
      bindings[k].val[static_cast<std::size_t>(offset) + j] = static_cast<std::uint8_t>(values[j] & 0xFF);
    writeBinding(keys_[k].second, bindings[k]);
  }
  if (onChanged_) onChanged_(keys_);
  return true;
}

}  // namespace quvo::app
