// Backups of a device's configuration: read section by section from the open device, turned into
// the bytes of a backup file (utilitys/files/quvo_bak_format.h) and written back to a device.
//
//   QuvoBak::fromDevice(device, {0x10, 0x17}).then([](const Future<std::optional<QuvoBak>>& done) {
//     if (auto bak = done.result()) save(bak->bytes());    // result() rethrows a failed read
//   });
//   QuvoBak::fromBytes(fileBytes)->writeToDevice(device, hooks).then(...);   // a RestoreReport
//
// The sections are declared once, in reading order (quvoBakSections()). Each has the number the
// device announces it under in its API list and the key written into the file; the two differ
// only for texts (API id 0x17, key 0x16) and passwords (API id 0x16, key 0x17).
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bridge/future.h"
#include "bridge/quvo_device.h"
#include "utilitys/files/quvo_bak_format.h"

namespace quvo::app {

// What became of one segment sent to a device.
enum class SegmentWrite {
  accepted,     // the write operation answered
  notAccepted,  // it answered nothing or false
  skipped,      // not sent: no section uses the key, or the slot gave nothing when read first
};

struct QuvoBakSection {
  std::uint8_t api = 0;
  std::uint8_t key = 0;
  const char* name = "";  // English, for messages
  // The smallest data length that makes the section's record (a text needs its encoding byte).
  std::size_t minDataLength = 0;
  // Reads the section's records as segments: one per list item (index = position in the list),
  // per answering asset slot (index = slot), or the single record (index 0).
  std::function<Future<std::vector<QuvoBakSegment>>(const QuvoDevice&)> read;
  // Makes the section's record from the segment's data and writes it at the segment's index.
  std::function<Future<SegmentWrite>(const QuvoDevice&, const QuvoBakSegment&)> write;
};

// Every section, in the fixed reading order.
const std::vector<QuvoBakSection>& quvoBakSections();
const QuvoBakSection* quvoBakSectionOfKey(std::uint8_t key);
const QuvoBakSection* quvoBakSectionOfApi(std::uint8_t api);

// Whether the device is still connected. Checked after every read of a backup and before every
// segment of a restore; an empty function counts as connected.
using DevicePresence = std::function<bool()>;

// Text of the failure of a backup or restore whose device left.
inline constexpr const char* kDeviceLeftReason = "the device left";

struct RestoreHooks {
  // Called once before the first segment is sent (the device has unsaved changes from then on).
  std::function<void()> configChanged;
  DevicePresence present;
};

struct RestoreReport {
  enum class End {
    done,     // every segment was handled
    refused,  // a segment cannot make its record: nothing was sent
    stopped,  // the device left or a call failed: the segments handled so far stay written
  };
  End end = End::done;
  std::size_t total = 0;            // segments of the restore
  std::size_t handled = 0;          // sent or skipped before the end
  std::size_t written = 0;          // records sent with their write operation
  std::size_t notAccepted = 0;      // of those, answered nothing or false
  std::size_t sectionsWritten = 0;  // sections that had at least one record sent
  std::string stoppedAt;            // stopped: the section of the record that was not sent
  std::string reason;               // refused and stopped

  // The line shown to the user and on the console.
  QString message() const;
};

class QuvoBak : public QuvoBakFile {
 public:
  QuvoBak() = default;
  explicit QuvoBak(QuvoBakFile file) : QuvoBakFile(std::move(file)) {}

  // Reads the sections that both the selection (API ids) and the device's API list hold, in the
  // fixed order, each read awaited before the next. None when the device information or its API
  // list cannot be read; the future fails with the reason when a call fails or the device leaves.
  static Future<std::optional<QuvoBak>> fromDevice(const QuvoDevice& device, const std::vector<std::uint8_t>& selection,
                                                   DevicePresence present = {});

  static std::optional<QuvoBak> fromBytes(std::span<const std::uint8_t> bytes);
  static std::optional<QuvoBak> fromBytes(const QByteArray& bytes);

  QByteArray fileBytes() const;

  // Writes every segment in list order, each operation awaited before the next. Before anything
  // is sent every segment is checked to make its record (else: refused). Never fails: the report
  // tells how it ended. Runs to one device do not wait for each other.
  Future<RestoreReport> writeToDevice(const QuvoDevice& device, RestoreHooks hooks = {}) const;
};

}  // namespace quvo::app
