// The application's model of the device's advanced keys: one AdvancedKeyBinding per slot (command
// 0x1D), linked to a key on one fn layer by the key's binding (mode 31, the slot in b0). The four
// kinds read and write their record directly; getAllBindings rebuilds them from the device's keys
// and slots, removeBinding gives the linked keys their bindings back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "bridge/core_lib.h"
#include "bridge/records.h"

namespace quvo::app {

// Changing the length of a fixed-length view.
class UnsupportedOperationError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

struct KeyDatExtension {
  // Mode and value bytes (not the reserved bytes).
  static void copyFrom(const KeyData& target, const KeyData& source);
  static void clean(const KeyData& target);
};

struct CopyKeyDataList {
  static void copyFrom(const std::vector<KeyData>& target, const std::vector<KeyData>& source);
  static void clean(const std::vector<KeyData>& target);
};

// Slots in insertion order: a slot put back moves to the end.
class AdvancedKeySlots {
 public:
  void put(int slot, AdvancedKeyBinding binding);
  std::optional<AdvancedKeyBinding> take(int slot);
  bool contains(int slot) const;
  std::vector<int> slotNumbers() const;
  std::size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }
  const std::vector<std::pair<int, AdvancedKeyBinding>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<int, AdvancedKeyBinding>> entries_;
};

// The four behaviour bytes of a dynamic keystroke, a live view of func_opt(2 + k).
class DksBehaviorInfoList {
 public:
  explicit DksBehaviorInfoList(AdvancedKeyBinding binding) : binding_(std::move(binding)) {}
  static constexpr std::size_t length() { return 4; }
  int operator[](std::size_t k) const;
  void set(std::size_t k, int value) const;
  std::vector<int> toList() const;
  [[noreturn]] void resize(std::size_t) const;
  [[noreturn]] void clear() const;

 private:
  AdvancedKeyBinding binding_;
};

enum class AdvancedKeyKind { dynamicKeystroke = 1, modTap = 2, socd = 3, toggleKey = 4 };

class AdvancedKeyInfo {
 public:
  virtual ~AdvancedKeyInfo() = default;
  virtual AdvancedKeyKind kind() const = 0;

  int advIndex = 0;
  AdvancedKeyBinding binding;
  int srcKeyId = 0;
  int fnLayer = 0;

  void mode(int value) const;

 protected:
  AdvancedKeyInfo(int advIndex, AdvancedKeyBinding binding, int srcKeyId, int fnLayer)
      : advIndex(advIndex), binding(std::move(binding)), srcKeyId(srcKeyId), fnLayer(fnLayer) {}
  // func_opt(i), 0 when the record does not hold it.
  int option(std::uint64_t i) const;
  void option(std::uint64_t i, int value) const;
};
using AdvancedKeyInfoPtr = std::shared_ptr<AdvancedKeyInfo>;

class DynamicKeystroke : public AdvancedKeyInfo {
 public:
  // As found on the device: nothing is written.
  DynamicKeystroke(AdvancedKeyBinding binding, int advIndex, int srcKeyId, int fnLayer, double stroke);
  // A new one: mode 1, depths 1.3 and 3.7 mm, the behaviour values, the actions copied in.
  static std::shared_ptr<DynamicKeystroke> create(AdvancedKeyBinding binding, int advIndex,
                                                  const std::vector<int>& behaviors, const std::vector<KeyData>& actions,
                                                  int fnLayer, double stroke, int srcKeyId);
  AdvancedKeyKind kind() const override { return AdvancedKeyKind::dynamicKeystroke; }

  double stroke = 4.0;  // millimetres
  double deepth0() const;
  void deepth0(double mm) const;
  double deepth1() const;
  void deepth1(double mm) const;
  DksBehaviorInfoList behaviorInfo() const { return DksBehaviorInfoList(binding); }
  void behaviorInfo(const std::vector<int>& values) const;
};

class ModTap : public AdvancedKeyInfo {
 public:
  ModTap(AdvancedKeyBinding binding, int advIndex, int srcKeyId, int fnLayer);
  static std::shared_ptr<ModTap> create(AdvancedKeyBinding binding, int advIndex, int fnLayer, int srcKeyId,
                                        const KeyData& action);
  AdvancedKeyKind kind() const override { return AdvancedKeyKind::modTap; }
  void delay(int value) const { option(0, value); }
};

class SOCD : public AdvancedKeyInfo {
 public:
  SOCD(AdvancedKeyBinding binding, int advIndex, int srcKeyId, int pairKeyId, int fnLayer);
  static std::shared_ptr<SOCD> create(AdvancedKeyBinding binding, int advIndex, int pairKeyId, int fnLayer,
                                      int srcKeyId);
  AdvancedKeyKind kind() const override { return AdvancedKeyKind::socd; }

  int pairKeyId = 0;
  void pairKeyXorId() const;
  int socdMode() const { return option(0); }
  void socdMode(int value) const { option(0, value); }
  int bottomBehavior() const { return option(1); }
  void bottomBehavior(int value) const { option(1, value); }
};

class ToggleKey : public AdvancedKeyInfo {
 public:
  ToggleKey(AdvancedKeyBinding binding, int advIndex, int srcKeyId, int fnLayer);
  static std::shared_ptr<ToggleKey> create(AdvancedKeyBinding binding, int advIndex, int fnLayer, int srcKeyId,
                                           const KeyData& action);
  AdvancedKeyKind kind() const override { return AdvancedKeyKind::toggleKey; }
  void delay(int value) const { option(0, value); }
};

struct AdvancedKey {
  // The lines go to `log` (the console by default).
  using Log = std::function<void(const QString&)>;
  static void consoleLog(const QString& line);

  // The bindings the keys link to, in scan order (key, then layer; an SOCD at its higher key).
  // The linked slots are taken out of `slots`; `strokes[i]` is key i's stroke in 50 µm units.
  static std::vector<AdvancedKeyInfoPtr> getAllBindings(const std::vector<KeyInfo>& keys, AdvancedKeySlots& freeSlots,
                                                        const std::vector<std::optional<int>>& strokes,
                                                        const Log& log = consoleLog);
  // Writes the stored actions back into the linked key(s) on the link's layer; answers their indexes.
  static std::vector<int> removeBinding(const AdvancedKeyInfo& info, const std::vector<KeyInfo>& keys);
};

}  // namespace quvo::app
