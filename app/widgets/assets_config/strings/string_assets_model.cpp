#include "widgets/assets_config/strings/string_assets_model.h"

#include <algorithm>

#include "base/console.h"
#include "widgets/common/reorder_list.h"
#include "widgets/configuration/key/key_options/argument_editors.h"

namespace quvo::app {

StringAssetsModel::StringAssetsModel(QuvoDevice device, StringSlotKind kind, std::function<void()> configChanged)
    : device_(device), kind_(kind), configChanged_(std::move(configChanged)) {}

void StringAssetsModel::load(const QObject* context, std::function<void()> done) {
  (kind_ == StringSlotKind::texts ? TextsOptions::cache() : PasswordOptions::cache()).clear();
  auto read = kind_ == StringSlotKind::texts ? device_.getStrings() : device_.getPasswords();
  read.then(context, [this, done = std::move(done)](const Future<std::vector<StringContent>>& answer) {
    contents_ = answer.hasError() ? std::vector<StringContent>{} : answer.result();
    lengths_.clear();
    for (std::size_t i = 0; i < contents_.size(); ++i) {
      lengths_.push_back(std::make_shared<StateData<Lengths>>(Lengths{contents_[i].len(), contents_[i].bytesLen()}));
    }
    if (done) done();
  });
}

namespace {
// Stores `text` in `content`: whether it fits (an empty text reads back as none, and is stored when
// nothing is left in the slot).
bool store(const StringContent& content, const QString& text) {
  return content.str(text).has_value() || (text.isEmpty() && content.len() == 0);
}

// `text` in a slot like `like` whose area is all zeros: the record sent holds the text and nothing
// of the longer text it replaces (a password's old characters must not stay on the device).
std::optional<StringContent> blankWith(const StringContent& like, std::uint8_t encoding, const QString& text) {
  std::vector<int> bytes(std::size_t(like.bytesLen()) + 1, 0);
  bytes[0] = encoding;
  StringContent fresh = StringContent::create(RwBytes::create(bytes));
  if (!store(fresh, text)) return std::nullopt;
  return fresh;
}
}  // namespace

bool StringAssetsModel::accepts(int slot, const QString& text) const {
  if (slot < 0 || std::size_t(slot) >= contents_.size()) return false;
  if (kind_ == StringSlotKind::passwords &&
      std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 127; })) {
    return false;
  }
  // Tried on a copy: the slot's own record changes only with the edit.
  return store(contents_[std::size_t(slot)].deepClone(), text);
}

bool StringAssetsModel::edit(int slot, const QString& text) {
  if (!accepts(slot, text)) return false;
  const StringContent& content = contents_[std::size_t(slot)];
  std::optional<StringContent> fresh = blankWith(content, content.encoding().value_or(0), text);
  if (!fresh) return false;
  contents_[std::size_t(slot)] = std::move(*fresh);
  write(slot);
  updateLength(slot);
  return true;
}

void StringAssetsModel::setEncoding(int slot, std::uint8_t encoding) {
  if (slot < 0 || std::size_t(slot) >= contents_.size()) return;
  const StringContent& content = contents_[std::size_t(slot)];
  if (!content.encoding(encoding)) consolePrint("Failed to set string encoding");
  // The text the library kept in the new encoding, in a zero-filled area: a shorter encoding
  // leaves no bytes of the longer one behind.
  if (std::optional<StringContent> fresh =
          blankWith(content, content.encoding().value_or(encoding), content.str().value_or(QString()))) {
    contents_[std::size_t(slot)] = std::move(*fresh);
  }
  write(slot, true);
  updateLength(slot);
}

void StringAssetsModel::reorder(int from, int to) {
  if (from < 0 || std::size_t(from) >= contents_.size() || to < 0 || std::size_t(to) > contents_.size()) return;
  ReorderList::move(contents_, from, to);
  ReorderList::move(lengths_, from, to);
  for (int i = 0; i < static_cast<int>(contents_.size()); ++i) send(i, false);
  if (configChanged_) configChanged_();
}

void StringAssetsModel::write(int slot, bool afterEncodingChange) {
  send(slot, afterEncodingChange);
  if (configChanged_) configChanged_();
}

// One slot at a time, the latest text winning: quick edits could otherwise reach the device out
// of order and leave an older text in the slot.
void StringAssetsModel::send(int slot, bool afterEncodingChange) {
  const StringContent content = contents_[std::size_t(slot)];
  const auto index = static_cast<std::uint8_t>(slot);
  sends_.post(slot, [device = device_, kind = kind_, content, index, afterEncodingChange](OrderedSends::Answered answered) {
    if (kind == StringSlotKind::passwords) {
      device.setPassword(index, content.deepClone()).then([answered](const auto&) { answered(); });
      return;
    }
    device.setString(index, content.deepClone()).then([answered, afterEncodingChange](const Future<std::optional<StringContent>>& done) {
      if (afterEncodingChange && (done.hasError() || !done.result())) consolePrint("Failed to set string encoding");
      answered();
    });
  });
}

void StringAssetsModel::updateLength(int slot) {
  const StringContent& content = contents_[std::size_t(slot)];
  lengths_[std::size_t(slot)]->set(Lengths{content.len(), content.bytesLen()});
}

}  // namespace quvo::app
