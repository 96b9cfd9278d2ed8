// The logic of the text and password pages: the device's slots, the edit filter (a text is
// taken only when it fits its slot; passwords only in ASCII), the encoding switch and the
// reorder that rewrites every slot. Password texts are never printed.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "bridge/quvo_device.h"
#include "bridge/records.h"
#include "utilitys/devices/record_sends.h"
#include "base/state_data.h"

namespace quvo::app {

enum class StringSlotKind { texts, passwords };

class StringAssetsModel {
 public:
  using Lengths = std::pair<std::uint64_t, std::uint64_t>;  // used bytes, area bytes

  StringAssetsModel(QuvoDevice device, StringSlotKind kind, std::function<void()> configChanged);

  // Empties the key editors' cache and reads the slots once.
  void load(const QObject* context, std::function<void()> done);

  StringSlotKind kind() const { return kind_; }
  const std::vector<StringContent>& contents() const { return contents_; }
  StateData<Lengths>& lengths(int slot) { return *lengths_[std::size_t(slot)]; }
  static QString sizeText(const Lengths& l) { return QString("%1/%2").arg(l.first).arg(l.second); }
  static QString slotNumber(int slot) { return QString("%1").arg(slot + 1, 2, 10, QChar('0')); }

  // The field's input filter: whether the slot takes `text` (nothing is written).
  bool accepts(int slot, const QString& text) const;
  // The write of an accepted text: false (and nothing written) for a text the slot refuses.
  bool edit(int slot, const QString& text);
  // Re-encodes a text slot (2 GB18030, 3 UTF-16LE) and writes it.
  void setEncoding(int slot, std::uint8_t encoding);
  // A drop of the row at `from` before position `to`: moves it and writes every slot in order.
  void reorder(int from, int to);

 private:
  void write(int slot, bool afterEncodingChange = false);
  void send(int slot, bool afterEncodingChange);
  void updateLength(int slot);

  QuvoDevice device_;
  StringSlotKind kind_;
  std::function<void()> configChanged_;
  std::vector<StringContent> contents_;
  std::vector<std::shared_ptr<StateData<Lengths>>> lengths_;
  RecordSends sends_;
};

}  // namespace quvo::app
