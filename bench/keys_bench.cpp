// The keyboard view of the 104-key simulated keyboard: a full repaint into an image, a device
// feedback tick with no change, and the binding names of every key; the key page's argument panel
// for a selected key and one redraw of the key picker with the 222 cells of "Linux/Mac".
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "l10n/app_l10n.h"
#include "support/sim_keyboard.h"
#include "utilitys/keys/key_names.h"
#include "utilitys/keys/keyboard_geometry.h"
#include "widgets/configuration/key/key_options/key_option_list.h"
#include "widgets/configuration/key/key_options/keyboard_key_options.h"
#include "widgets/keyboard/keyboard.h"

using namespace quvo::app;
namespace hidsim = quvo::hidsim;

namespace {

// Each member's initializer reads members declared above it: the context and keys need the
// simulated keyboard, and the cells are laid out from the keys. Reordering the declarations would
// therefore read members that are not built yet.
struct Fixture {
  test::SimKeyboard sim{"KEYS-BENCH"};
  DeviceContextOf context{sim.device()};
  std::vector<KeyInfo> keys = test::await(sim.device().getKeyInfos());
  KeyCells cells = makeKeyCells(KeyLayoutsBuilder::fromKeyInfos(keys));
  l10n::AppL10n texts{l10n::makeAppLocalizations(l10n::Language::en)};
  std::unique_ptr<Keyboard> view;

  Fixture() {
    // The names go in before the view is built from the same cells; the show and event pass below
    // then keep first-time layout out of the timings.
    KeyboardUtility::setKeyNames(0, keys, cells, texts, {});
    view = std::make_unique<Keyboard>(cells, nullptr, KeyboardOptions{}, &context);
    view->resize(1200, 450);
    view->show();
    QCoreApplication::processEvents();
  }
};

Fixture& fixture() {
  // Built on the first call and shared afterwards, so a change one benchmark makes to the view or
  // device is seen by the next.
  static Fixture f;
  return f;
}

void BM_FullRepaint104Keys(benchmark::State& state) {
  Fixture& f = fixture();
  QImage image(f.view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // Clearing is part of the timed work; without it each pass would blend over the previous
    // picture.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    f.view->scene()->render(&painter, QRectF(QPointF(0, 0), image.size()), f.view->scene()->sceneRect());
  }
}
BENCHMARK(BM_FullRepaint104Keys)->Unit(benchmark::kMillisecond);

void BM_FeedbackTickWithoutChange(benchmark::State& state) {
  Fixture& f = fixture();
  // No events are processed between ticks, so a repaint that a tick merely schedules is not
  // counted.
  for (auto _ : state) f.view->feedbackTick();
}
BENCHMARK(BM_FeedbackTickWithoutChange)->Unit(benchmark::kMicrosecond);

void BM_BuildKeyNames104Keys(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // The list is rebuilt in every pass, so collecting the layer 0 bindings is timed along with
    // the naming.
    std::vector<KeyData> bindings;
    bindings.reserve(f.keys.size());
    for (const KeyInfo& k : f.keys) bindings.push_back(k.keyFn()->at(0));
    benchmark::DoNotOptimize(KeyNames::buildKeyNames(f.texts, bindings));
  }
}
BENCHMARK(BM_BuildKeyNames104Keys)->Unit(benchmark::kMillisecond);

void BM_BuildKeyOptionList(benchmark::State& state) {
  Fixture& f = fixture();
  SingleDeviceHost host(f.sim.device());
  host.apiList = hidsim::KeyboardModel::api_list();
  // Index 59 is unchecked: the simulated keyboard must report at least 60 keys.
  const SelectedKeyList selected{{59, f.keys[59].keyFn()->at(1)}};  // a plain key on layer 1
  for (auto _ : state) {
    // The panel dies at the end of each pass, so its destruction is timed too.
    KeyOptionList list(selected, {}, {}, host, f.sim.device());
    benchmark::DoNotOptimize(list.editors().size());
  }
}
BENCHMARK(BM_BuildKeyOptionList)->Unit(benchmark::kMillisecond);

void BM_KeyPickerRedraw222Cells(benchmark::State& state) {
  SelectedOsKeyLayout::select(OsVariant::linuxMac);
  KeyboardKeyOptions field("Key", "mg", {0x01, 0x04}, {});
  KeyPickerDialog* dialog = field.openDialog();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    dialog->redraw();
    // No event loop runs here, so objects left to deleteLater would pile up from pass to pass
    // unless flushed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  state.counters["cells"] = static_cast<double>(dialog->keyboard()->keyLayouts().size());
  dialog->reject();
  SelectedOsKeyLayout::select(OsVariant::win);
}
BENCHMARK(BM_KeyPickerRedraw222Cells)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The final 0 keeps a value already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QUVO_CORE_LIB_DIR", QUVO_BUILD_LIB_DIR, 0);
  setenv("QUVO_HIDAPI_LIBRARY", QUVO_BUILD_LIB_DIR "/libquvo_hidsim.so", 0);
  benchmark::Initialize(&argc, argv);
  test::ensureLibrary();
  // Builds the fixture before any timing starts.
  fixture();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::_Exit(0);  // library threads may still post at exit
}
