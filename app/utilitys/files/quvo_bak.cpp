/*
 * Reads a device's configuration into backup segments and writes such segments back. A table of
 * sections ties each API id and file key to a read and a write function, built from templates that
 * turn records into bytes through Shape. A backup picks sections from the table and reads them one
 * after another, joining their segments into one list. A restore first checks the data lengths,
 * then a shared run object looks up the section by each segment's key and starts the next write
 * once the previous one has answered. Small helpers chain the futures, turning exceptions into
 * failed futures.
 */
#include "utilitys/files/quvo_bak.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

#include "bridge/core_lib.h"
#include "bridge/records.h"

namespace quvo::app {

namespace {

// ---- Future steps ---------------------------------------------------------------------------------

template <class T>
void forward(const Future<T>& from, const Future<T>& to) {
  // Checks for the error first because result() would rethrow it here, inside the callback,
  // instead of handing it to `to`.
  from.then([to](const Future<T>& done) {
    if (done.hasError()) {
      to.fail(done.error());
    } else {
      to.complete(done.result());
    }
  });
}

// The future of f(value) once `source` answered; a failure of either passes through.
template <class T, class F>
auto then_value(const Future<T>& source, F f) -> Future<std::invoke_result_t<F&, const T&>> {
  Future<std::invoke_result_t<F&, const T&>> out;
  source.then([out, f = std::move(f)](const Future<T>& done) mutable {
    try {
      // result() rethrows a failure of the source, so that failure and an exception from f both
      // reach the catch below and fail `out`.
      out.complete(f(done.result()));
    } catch (...) {
      out.fail(std::current_exception());
    }
  });
  return out;
}

// The same for an f that answers a future itself.
template <class T, class F>
auto then_future(const Future<T>& source, F f) -> std::invoke_result_t<F&, const T&> {
  std::invoke_result_t<F&, const T&> out;
  source.then([out, f = std::move(f)](const Future<T>& done) mutable {
    try {
      // Two futures are involved: f's own answer arrives later and is copied to `out`, the one the
      // caller already holds.
      forward(f(done.result()), out);
    } catch (...) {
      out.fail(std::current_exception());
    }
  });
  return out;
}

// Runs step(0) .. step(count - 1), each awaited before the next, calling `after` after each
// (it may throw to end the run); the results in order.
template <class T>
Future<std::vector<T>> each_in_turn(std::size_t count, std::function<Future<T>(std::size_t)> step,
                                    std::function<void()> after) {
  // Holds the state between steps. Each pending callback owns a reference, so the run lives until
  // its last step has answered, although each_in_turn itself has long returned.
  struct Run : std::enable_shared_from_this<Run> {
    std::size_t count = 0;
    std::function<Future<T>(std::size_t)> step;
    std::function<void()> after;
    std::vector<T> results;
    Future<std::vector<T>> out;

    void next() {
      // The number of results is also the index of the next step. With count 2: step(0) answers,
      // size 1, step(1) answers, size 2, complete. With count 0 the run completes at once with an
      // empty list.
      if (results.size() == count) {
        out.complete(std::move(results));
        return;
      }
      try {
        step(results.size()).then([self = this->shared_from_this()](const Future<T>& done) {
          try {
            self->results.push_back(done.result());
            // Runs before the next step is started, so a throw here fails the run and leaves the
            // remaining steps unstarted. It also runs after the last step, so a throw there
            // discards a full set of results.
            if (self->after) self->after();
          } catch (...) {
            self->out.fail(std::current_exception());
            return;
          }
          self->next();
        });
      } catch (...) {
        // Covers a step that throws while being started, before there is a future that could carry
        // the failure.
        out.fail(std::current_exception());
      }
    }
  };
  auto run = std::make_shared<Run>();
  run->count = count;
  run->step = std::move(step);
  run->after = std::move(after);
  run->next();
  return run->out;
}

// Any echoed record counts as accepted; its content is not compared with what was sent.
template <class R>
Future<SegmentWrite> accepted_when_answered(const Future<std::optional<R>>& write) {
  return then_value(write, [](const std::optional<R>& echo) {
    return echo ? SegmentWrite::accepted : SegmentWrite::notAccepted;
  });
}

Future<SegmentWrite> accepted_when_true(const Future<bool>& write) {
  return then_value(write, [](bool ok) { return ok ? SegmentWrite::accepted : SegmentWrite::notAccepted; });
}

// ---- Records and segment data ---------------------------------------------------------------------

BakBytes to_bak_bytes(const QByteArray& bytes) { return BakBytes(bytes.begin(), bytes.end()); }

// A fresh library view holding a copy of the data.
RwBytes view_of(std::span<const std::uint8_t> data) {
  return core_call<rows::RwBytes_new>(
      QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size())));
}

// How a record becomes segment data and back: its whole byte view.
template <class Record>
struct Shape {
  // With 0 the length check of a restore cannot refuse a segment of this record type;
  // StringContent raises it to 1 below.
  static constexpr std::size_t minDataLength = 0;
  static BakBytes data(const Record& record) { return to_bak_bytes(record.bytes().intoVec()); }
  static Record make(std::span<const std::uint8_t> data) { return Record::fromBytes(view_of(data)); }
};

// A text: its encoding byte, then its text area.
template <>
struct Shape<StringContent> {
  static constexpr std::size_t minDataLength = 1;
  // The encoding byte goes first, so a text with a 6-byte area makes a segment of 7 bytes. make()
  // hands the same layout back to the library in one piece.
  static BakBytes data(const StringContent& text) {
    const auto encoding = text.encoding();
    // Thrown inside the section's read, this fails that read and with it the whole backup, rather
    // than storing a text whose encoding is unknown.
    if (!encoding) throw std::runtime_error("a text read from the device has no encoding byte");
    BakBytes out{*encoding};
    const QByteArray area = text.bytes().intoVec();
    out.insert(out.end(), area.begin(), area.end());
    return out;
  }
  static StringContent make(std::span<const std::uint8_t> data) { return StringContent::create(view_of(data)); }
};

// The position in the list becomes the segment's index, which the restore passes to the setter as
// the place to write. Reordering or filtering items before this call would therefore move records
// on the device.
template <class Record>
std::vector<QuvoBakSegment> list_segments(std::uint8_t key, const std::vector<Record>& items) {
  std::vector<QuvoBakSegment> out;
  out.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    out.emplace_back(key, static_cast<std::uint8_t>(i), Shape<Record>::data(items[i]));
  return out;
}

// ---- Section kinds --------------------------------------------------------------------------------

// A record list: one segment per item, written back at its position.
template <class Record, auto Get, auto Set>
QuvoBakSection list_section(std::uint8_t api, std::uint8_t key, const char* name) {
  // Get and Set are member pointers given as template arguments, so one body serves each list-type
  // section. The write function needs no key: the restore has already used it to find this
  // section.
  return {api, key, name, Shape<Record>::minDataLength,
          [key](const QuvoDevice& device) {
            return then_value((device.*Get)(),
                              [key](const std::vector<Record>& items) { return list_segments(key, items); });
          },
          [](const QuvoDevice& device, const QuvoBakSegment& segment) {
            return accepted_when_answered((device.*Set)(segment.index(), Shape<Record>::make(segment.data())));
          }};
}

// The option bytes: a single record, index 0.
QuvoBakSection option_bytes_section() {
  using Shape = Shape<OptionalBytes>;
  return {0x03, 0x03, "Option bytes", Shape::minDataLength,
          [](const QuvoDevice& device) {
            return then_value(device.getOptionalBytes(), [](const std::optional<OptionalBytes>& record) {
              std::vector<QuvoBakSegment> out;
              // Without a record the section yields an empty list, so the backup goes on without
              // option bytes instead of failing.
              if (record) out.emplace_back(0x03, 0, Shape::data(*record));
              return out;
            });
          },
          [](const QuvoDevice& device, const QuvoBakSegment& segment) {
            return accepted_when_answered(device.setOptionalBytes(Shape::make(segment.data())));
          }};
}

// A screen layer: a list read and written with the layer's own command (the key).
QuvoBakSection layer_section(std::uint8_t api, wire::ScreenLayer layer, const char* name) {
  // One number serves three purposes here: API id, file key and the command passed to
  // setLcdDrawData. Reading names the layer by its enumerator instead, so the two arguments must
  // stay paired correctly in the table.
  return {api, api, name, Shape<LcdDrawData>::minDataLength,
          [api, layer](const QuvoDevice& device) {
            return then_value(device.getLcdDrawDatas(layer),
                              [api](const std::vector<LcdDrawData>& items) { return list_segments(api, items); });
          },
          [api](const QuvoDevice& device, const QuvoBakSegment& segment) {
            return accepted_when_answered(
                device.setLcdDrawData(api, segment.index(), Shape<LcdDrawData>::make(segment.data())));
          }};
}

// An addressed store (scripts, display assets): a slot is written only when reading it answers,
// from offset 0, with a progress function that lets the write go on.
template <class Record, auto Probe, auto Set>
Future<SegmentWrite> write_slot(const QuvoDevice& device, const QuvoBakSegment& segment) {
  // Copied because the write starts later, when the probe has answered; the callback then does not
  // depend on the caller's segment still existing.
  const BakBytes data(segment.data().begin(), segment.data().end());
  const std::uint8_t slot = segment.index();
  return then_future((device.*Probe)(slot), [device, slot, data](const auto& current) {
    // A skipped slot counts as handled in the report but not as written, and the restore carries
    // on with the next segment.
    if (!current) return Future<SegmentWrite>::ready(SegmentWrite::skipped);
    return accepted_when_true((device.*Set)(slot, Shape<Record>::make(data), 0, [](double) { return true; }));
  });
}

QuvoBakSection scripts_section() {
  return {0x1A, 0x1A, "Scripts", Shape<QuvoScript>::minDataLength,
          [](const QuvoDevice& device) {
            // The length that comes with each script is dropped; the segment's data is the
            // script's byte view alone.
            return then_value(device.getAllScripts(), [](const std::vector<std::tuple<std::uint32_t, QuvoScript>>& all) {
              std::vector<QuvoScript> scripts;
              for (const auto& [length, script] : all) scripts.push_back(script);
              return list_segments(0x1A, scripts);
            });
          },
          &write_slot<QuvoScript, &QuvoDevice::getScript, &QuvoDevice::setScript>};
}

inline constexpr std::uint8_t kAssetSlots[] = {1, 2};

// Slots are read one at a time, with no check between them. Unlike the list sections, the index
// stored is the slot number and not a position.
QuvoBakSection display_assets_section() {
  return {0x20, 0x20, "Display assets", Shape<DisplayAssets>::minDataLength,
          [](const QuvoDevice& device) {
            using Slot = std::optional<std::tuple<std::uint32_t, DisplayAssets>>;
            auto reads = each_in_turn<Slot>(
                std::size(kAssetSlots), [device](std::size_t i) { return device.getDisplayAssets(kAssetSlots[i]); }, {});
            return then_value(reads, [](const std::vector<Slot>& answers) {
              std::vector<QuvoBakSegment> out;
              for (std::size_t i = 0; i < answers.size(); ++i) {
                // If slot 1 gives nothing and slot 2 answers, the result is one segment with index
                // 2, so a restore still addresses slot 2.
                if (answers[i]) out.emplace_back(0x20, kAssetSlots[i], Shape<DisplayAssets>::data(std::get<1>(*answers[i])));
              }
              return out;
            });
          },
          &write_slot<DisplayAssets, &QuvoDevice::getDisplayAssets, &QuvoDevice::setDisplayAssets>};
}

using D = QuvoDevice;

}  // namespace

// ---- The section table ----------------------------------------------------------------------------

const std::vector<QuvoBakSection>& quvoBakSections() {
  // Built once on first use and const from then on, so pointers to its elements stay valid; the
  // lookups below and fromDevice rely on that. The order of the entries decides the order of
  // segments in a new backup.
  static const std::vector<QuvoBakSection> sections = {
      option_bytes_section(),
      list_section<KeyInfo, &D::getKeyInfos, &D::setKeyInfo>(0x10, 0x10, "Keys"),
      list_section<LedInfo, &D::getLedInfos, &D::setLedInfo>(0x11, 0x11, "LED layout"),
      list_section<ColorTable, &D::getColorTables, &D::setColorTable>(0x12, 0x12, "Colour tables"),
      list_section<AnalogKeyInfo, &D::getAnalogKeyInfos, &D::setAnalogKeyInfo>(0x14, 0x14, "Analog keys, version 1"),
      list_section<StringContent, &D::getStrings, &D::setString>(0x17, 0x16, "Texts"),
      list_section<StringContent, &D::getPasswords, &D::setPassword>(0x16, 0x17, "Passwords"),
      list_section<StringContent, &D::getScriptNames, &D::setScriptName>(0x19, 0x19, "Script names"),
      scripts_section(),
      list_section<AnalogKeyInfo2, &D::getAnalogKeyInfos2, &D::setAnalogKeyInfo2>(0x1C, 0x1C, "Analog keys, version 2"),
      list_section<AdvancedKeyBinding, &D::getAdvancedKeys, &D::setAdvancedKey>(0x1D, 0x1D, "Advanced keys"),
      display_assets_section(),
      layer_section(0x21, wire::ScreenLayer::bootup, "Start-up screen layer"),
      layer_section(0x22, wire::ScreenLayer::main, "Main screen layer"),
      layer_section(0x23, wire::ScreenLayer::sleep, "Sleep screen layer"),
  };
  return sections;
}

// Returns null for a key that no section uses. Key 0x16 finds "Texts" here, while
// quvoBakSectionOfApi(0x16) finds "Passwords", so the two lookups must not be swapped.
const QuvoBakSection* quvoBakSectionOfKey(std::uint8_t key) {
  const auto& all = quvoBakSections();
  auto it = std::find_if(all.begin(), all.end(), [key](const QuvoBakSection& s) { return s.key == key; });
  return it == all.end() ? nullptr : &*it;
}

const QuvoBakSection* quvoBakSectionOfApi(std::uint8_t api) {
  const auto& all = quvoBakSections();
  auto it = std::find_if(all.begin(), all.end(), [api](const QuvoBakSection& s) { return s.api == api; });
  return it == all.end() ? nullptr : &*it;
}

// ---- Reading a device -----------------------------------------------------------------------------

Future<std::optional<QuvoBak>> QuvoBak::fromDevice(const QuvoDevice& device, const std::vector<std::uint8_t>& selection,
                                                   DevicePresence present) {
  // Throws rather than returning a flag: then_future and each_in_turn catch the exception and turn
  // it into the failure of the backup's future.
  const auto check_present = [present] {
    if (present && !present()) throw std::runtime_error(kDeviceLeftReason);
  };
  return then_future(device.getDeviceInfo(), [device, selection, check_present](const std::optional<DeviceInfo>& info) {
    check_present();
    const auto apis = info ? info->apiList() : std::nullopt;
    // An unreadable API list ends in an empty optional, which callers can tell apart from a failed
    // future.
    if (!apis) return Future<std::optional<QuvoBak>>::ready(std::nullopt);
    std::vector<const QuvoBakSection*> chosen;
    // Looping over the table and not over the selection makes the order and repeats of the
    // selection irrelevant: {0x17, 0x10, 0x17} reads "Keys", then "Texts", each once.
    for (const auto& section : quvoBakSections()) {
      const bool announced = apis->contains(static_cast<char>(section.api));
      const bool selected = std::find(selection.begin(), selection.end(), section.api) != selection.end();
      if (announced && selected) chosen.push_back(&section);
    }
    QuvoBak bak;
    bak.productId = device.pid();
    // The device and the chosen sections are captured by value, since the later reads run after
    // this callback has returned.
    auto parts = each_in_turn<std::vector<QuvoBakSegment>>(
        chosen.size(), [device, chosen](std::size_t i) { return chosen[i]->read(device); }, check_present);
    return then_value(parts, [bak](const std::vector<std::vector<QuvoBakSegment>>& read) mutable {
      // Flattening the parts loses nothing, as each segment carries its own key.
      for (const auto& part : read) bak.segments.insert(bak.segments.end(), part.begin(), part.end());
      return std::optional<QuvoBak>(std::move(bak));
    });
  });
}

// ---- File bytes -----------------------------------------------------------------------------------

std::optional<QuvoBak> QuvoBak::fromBytes(std::span<const std::uint8_t> bytes) {
  auto parsed = QuvoBakFile::parse(bytes);
  if (!parsed.file) return std::nullopt;
  return QuvoBak(std::move(*parsed.file));
}

std::optional<QuvoBak> QuvoBak::fromBytes(const QByteArray& bytes) {
  return fromBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                 static_cast<std::size_t>(bytes.size())));
}

QByteArray QuvoBak::fileBytes() const {
  // The QByteArray constructor used below makes a deep copy, so the result does not point into
  // this local buffer.
  const BakBytes out = bytes();
  return QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(out.size()));
}

// ---- Writing to a device --------------------------------------------------------------------------

namespace {

// Chooses the word by number: "1 record", but "0 records" and "2 records".
QString counted(std::size_t n, const char* one, const char* many) {
  return QString("%1 %2").arg(n).arg(n == 1 ? one : many);
}

}  // namespace

// With 3 records written in 2 sections and 1 of them turned down: "Restore done: 3 records of 2
// sections written, 1 record not accepted by the device".
QString RestoreReport::message() const {
  const QString what = written == 0 ? QString("nothing written")
                                    : counted(written, "record", "records") + " of " +
                                          counted(sectionsWritten, "section", "sections") + " written";
  const QString refusals =
      notAccepted == 0 ? QString() : ", " + counted(notAccepted, "record", "records") + " not accepted by the device";
  switch (end) {
    case End::done: return "Restore done: " + what + refusals;
    case End::refused: return QString("Restore refused: %1").arg(QString::fromStdString(reason));
    case End::stopped:
      // The texts go into a single arg() call, which replaces the markers in one pass; a "%1"
      // inside a reason is then left as it stands.
      return QString("Restore stopped at %1: %2%3, %4")
          .arg(QString::fromStdString(stoppedAt), what, refusals, QString::fromStdString(reason));
  }
  return {};
}

namespace {

// One restore run: a pump that handles the segments in order. Segments handled at once (skipped
// keys) loop here instead of recursing, so a file of many such segments cannot exhaust the stack.
struct RestoreRun : std::enable_shared_from_this<RestoreRun> {
  QuvoDevice device;
  std::vector<QuvoBakSegment> segments;
  RestoreHooks hooks;
  // report.handled doubles as the position of the segment to process next.
  RestoreReport report;
  Future<RestoreReport> out;
  // True while the loop in pump() runs; `again` then asks that loop for one more step.
  bool pumping = false;
  bool again = false;
  bool finished = false;
  // A set, so many segments with the same key count as one written section.
  std::set<std::uint8_t> keysWritten;

  explicit RestoreRun(QuvoDevice d) : device(d) {}

  void finish(RestoreReport::End end, std::string reason = {}) {
    finished = true;
    report.end = end;
    report.reason = std::move(reason);
    if (end == RestoreReport::End::stopped) {
      // The index is in range because a stop happens before the current segment is counted as
      // handled, and step() has already ruled out the end of the list. The lookup can still give
      // null: presence is checked before the key, so the next segment may have an unknown one.
      const QuvoBakSection* at = quvoBakSectionOfKey(segments[report.handled].key());
      report.stoppedAt = at != nullptr ? at->name : "a section this program does not know";
    }
    report.sectionsWritten = keysWritten.size();
    out.complete(report);
  }

  // Called to start the run and again after each answered write. If the answer comes while step()
  // is still on the stack, the nested call just sets `again` and returns. If it comes later, the
  // loop has ended and the call starts a new one.
  void pump() {
    if (pumping) {
      again = true;
      return;
    }
    pumping = true;
    do {
      // Cleared before the step, because the step itself or an answer arriving during it may set
      // it.
      again = false;
      step();
    } while (again && !finished);
    pumping = false;
  }

  void step() {
    // Tested before presence, so a device that leaves after its last segment was answered still
    // gives "done". A backup without segments also ends here.
    if (report.handled == segments.size()) return finish(RestoreReport::End::done);
    if (hooks.present && !hooks.present()) return finish(RestoreReport::End::stopped, kDeviceLeftReason);
    const QuvoBakSegment& segment = segments[report.handled];
    const QuvoBakSection* section = quvoBakSectionOfKey(segment.key());
    if (section == nullptr) {
      ++report.handled;
      again = true;
      return;
    }
    try {
      // The captured pointer keeps the run alive while the write is pending; writeToDevice gives
      // up its own reference when it returns.
      section->write(device, segment).then([self = shared_from_this()](const Future<SegmentWrite>& done) {
        try {
          const SegmentWrite result = done.result();
          // A record the device did not accept still counts as written, since it was sent. Two
          // sent and one turned down give written 2, notAccepted 1.
          if (result != SegmentWrite::skipped) {
            ++self->report.written;
            self->keysWritten.insert(self->segments[self->report.handled].key());
          }
          if (result == SegmentWrite::notAccepted) ++self->report.notAccepted;
        } catch (const std::exception& e) {
          // Returns before `handled` goes up, so the report names the section of the segment whose
          // write failed.
          return self->finish(RestoreReport::End::stopped, e.what());
        }
        // Must precede pump(), whose next step reads this position; otherwise the same segment
        // would be written again.
        ++self->report.handled;
        self->pump();
      });
    } catch (const std::exception& e) {
      // Reached when the write fails before it gives a future, for instance when making the record
      // from the segment's data throws.
      finish(RestoreReport::End::stopped, e.what());
    }
  }
};

}  // namespace

Future<RestoreReport> QuvoBak::writeToDevice(const QuvoDevice& device, RestoreHooks hooks) const {
  RestoreReport report;
  report.total = segments.size();
  // The whole list is checked first, so a bad segment at the end cannot leave a half-written
  // device. A text with 0 data bytes is below its minimum of 1 and refuses the restore. Segments
  // with unknown keys pass here and are skipped during the run.
  for (const auto& segment : segments) {
    const QuvoBakSection* section = quvoBakSectionOfKey(segment.key());
    if (section != nullptr && segment.data().size() < section->minDataLength) {
      report.end = RestoreReport::End::refused;
      report.reason = std::string("section ") + section->name + ", index " + std::to_string(segment.index()) + " is empty";
      return Future<RestoreReport>::ready(report);
    }
  }
  // Placed after the check, so a refused restore does not mark the configuration as changed.
  if (hooks.configChanged) hooks.configChanged();
  auto run = std::make_shared<RestoreRun>(device);
  // The run gets its own copy, because it can go on after this backup object is gone.
  run->segments = segments;
  run->hooks = std::move(hooks);
  run->report = report;
  run->pump();
  return run->out;
}

}  // namespace quvo::app
