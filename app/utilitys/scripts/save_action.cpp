/*
 * Encodes the accepted program into a slot image, publishes it to the hex view and sends it to the
 * device. invoke() does the checks and the layout, send() starts a transfer or parks the image,
 * and finished() ends the transfer and starts the parked one. The running set and the waiting map
 * share a key of device and slot, so different slots do not hold each other up.
 */
#include "utilitys/scripts/save_action.h"

#include <QStringList>

#include <memory>

#include "utilitys/scripts/script_context.h"
#include "utilitys/scripts/script_image.h"
#include "utilitys/scripts/script_log.h"

namespace quvo::app::scripts {

namespace {

// Writes the bytes in decimal: 0x01 and 0xFF become "[1, 255]".
QString byteList(const Bytes& bytes) {
  QStringList items;
  items.reserve(static_cast<qsizetype>(bytes.size()));
  for (std::uint8_t b : bytes) items.push_back(QString::number(b));
  return QLatin1Char('[') + items.join(QLatin1String(", ")) + QLatin1Char(']');
}

}  // namespace

SaveAction& SaveAction::instance() {
  static SaveAction action;
  return action;
}

bool SaveAction::isTransferring(const QuvoDevice& device, int slot) const {
  return running_.count(Key{device.uuid(), slot}) != 0;
}

std::optional<SaveRefusal> SaveAction::refuse(SaveRefusal refusal) {
  emit refused(refusal);
  return refusal;
}

// The refusals all come before the first change of state, so a refused save leaves the hex view,
// the saved mark and the device as they were.
std::optional<SaveRefusal> SaveAction::invoke() {
  qCDebug(lcScripts) << "SaveAction";
  ScriptContext& context = ScriptContext::get();
  if (!context.hasProgramForCurrentSlot()) {
    qCDebug(lcScripts) << "Nothing to save";
    return refuse(SaveRefusal{SaveRefusal::Reason::nothingAccepted});
  }
  Bytes code;
  for (const Instr& instr : context.instrs) {
    const std::optional<Bytes> bytes = instr.toBytes();
    if (!bytes) {
      qCDebug(lcScripts).noquote() << "Fail to save at instr:" << instr.toString();
      return refuse(SaveRefusal{SaveRefusal::Reason::noEncoding, 0, 0, instr.toString()});
    }
    code.insert(code.end(), bytes->begin(), bytes->end());
    qCDebug(lcScripts).noquote() << "instrData:" << byteList(*bytes);
  }
  const std::int64_t slotSize = context.slotSize.value_or(0);
  const std::size_t dataBytes = ScriptImage::dataArea(context.dbs).size();
  const std::optional<Bytes> image = ScriptImage::layout(code, context.dbs, slotSize);
  if (!image) {
    qCDebug(lcScripts).noquote() << QStringLiteral("Script too long: %1 > %2").arg(code.size() + dataBytes).arg(slotSize);
    // With 100 code bytes, 20 data bytes and the 5-byte end, `needed` is 125.
    const auto needed = static_cast<std::int64_t>(code.size() + dataBytes + ScriptImage::kEndBytes);
    return refuse(SaveRefusal{SaveRefusal::Reason::tooLong, needed, slotSize});
  }
  qCDebug(lcScripts).noquote() << "Save data:" << byteList(code);
  context.hexes.set(*image);
  // Marks the program as held when it is handed over, without waiting for the device's answer.
  context.markSaved();
  if (context.device) send(*context.device, context.scriptIndex, *image);
  emit configChanged();
  return std::nullopt;
}

void SaveAction::send(const QuvoDevice& device, int slot, Bytes image) {
  const Key key{device.uuid(), slot};
  if (running_.count(key)) {
    // Overwrites an image already waiting: if B and then C are saved while A is running, C follows
    // A and B is never sent.
    waiting_[key] = std::move(image);
    return;
  }
  // Entered before the transfer starts, so that a save arriving meanwhile is parked. Both the
  // answer and the exception path must reach finished(), or the slot would stay blocked.
  running_.insert(key);
  try {
    const RwBytes bytes = RwBytes::create(std::vector<int>(image.begin(), image.end()));
    auto script = std::make_shared<QuvoScript>(QuvoScript::fromBytes(bytes));
    auto copy = std::make_shared<QuvoScript>(script->deepClone());
    auto done = device.setScript(static_cast<std::uint8_t>(slot), *copy, 0, [](double progress) {
      qCDebug(lcScripts) << "Save progress:" << progress;
      return true;
    });
    // The lent script stays alive until the library answered.
    done.then([this, device, slot, copy](const auto& answer) {
      bool ok = false;
      try {
        // An exception from result() leaves `ok` false, so it is handled like a missing
        // acknowledgement.
        ok = answer.result();
      } catch (const std::exception& e) {
        qCDebug(lcScripts) << "Save error:" << e.what();
      }
      finished(device, slot, ok);
    });
  } catch (const std::exception& e) {
    qCDebug(lcScripts) << "Save error:" << e.what();
    finished(device, slot, false);
  }
}

void SaveAction::finished(const QuvoDevice& device, int slot, bool ok) {
  const Key key{device.uuid(), slot};
  // The key must go before send() is called below; otherwise send() would see a running transfer
  // and park the image again. A failed transfer still lets the waiting image go out.
  running_.erase(key);
  if (!ok) {
    qCDebug(lcScripts) << "Save failed";
    emit saveFailed(slot);
  }
  auto next = waiting_.find(key);
  if (next == waiting_.end()) return;
  Bytes image = std::move(next->second);
  // Removed before sending, because send() can call finished() directly on an exception and would
  // find the same entry again.
  waiting_.erase(next);
  send(device, slot, std::move(image));
}

}  // namespace quvo::app::scripts
