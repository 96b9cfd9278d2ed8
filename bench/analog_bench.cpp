// The analog trigger page's live travel: one 60 Hz tick on the 104-key simulated keyboard (decode a
// 200-byte micrometre reading, publish 100 travel values, repaint the keyboard with every bar),
// and the travel record's plot of the 1600 samples the device keeps.
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "app_bench_main.h"
#include "l10n/app_l10n.h"
#include "support/sim_keyboard.h"
#include "utilitys/keys/key_style.h"
#include "utilitys/keys/keyboard_geometry.h"
#include "widgets/configuration/device_analog_key/analog_key_config_model.h"
#include "widgets/configuration/trigger_options/travel_display_model.h"
#include "widgets/keyboard/keyboard.h"

using namespace quvo::app;

namespace {

constexpr std::size_t kAnalogKeys = 100;

struct Fixture {
  test::SimKeyboard sim{"ANALOG-BENCH"};
  DeviceContextOf context{sim.device()};
  std::vector<KeyInfo> keys = test::await(sim.device().getKeyInfos());
  KeyCells cells = makeKeyCells(KeyLayoutsBuilder::fromKeyInfos(keys));
  l10n::AppL10n texts{l10n::makeAppLocalizations(l10n::Language::en)};
  std::vector<std::shared_ptr<StateData<double>>> travel;
  std::unique_ptr<Keyboard> view;
  QByteArray readings[2];

  Fixture() {
    KeyboardUtility::setKeyNames(0, keys, cells, texts, {});
    auto pressed = std::make_shared<const std::map<std::uint8_t, bool>>();
    for (std::size_t i = 0; i < kAnalogKeys; ++i) {
      travel.push_back(std::make_shared<StateData<double>>(0.0));
      auto bar = std::make_shared<TravelBarOverlay>(travel.back(), 4.0, static_cast<int>(i), pressed);
      bar->follow();
      (*cells[i]->value())->overlays.push_back(bar);
    }
    view = std::make_unique<Keyboard>(cells, nullptr, KeyboardOptions{}, &context);
    view->resize(1200, 450);
    view->show();
    QCoreApplication::processEvents();
    // Two readings that differ for every key, so each tick moves every bar.
    for (int r = 0; r < 2; ++r) {
      for (std::size_t i = 0; i < kAnalogKeys; ++i) {
        const int um = static_cast<int>((i * 37 + r * 1500) % 4000);
        readings[r].append(static_cast<char>(um & 0xFF));
        readings[r].append(static_cast<char>(um >> 8));
      }
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_TravelTick104Keys(benchmark::State& state) {
  Fixture& f = fixture();
  int r = 0;
  for (auto _ : state) {
    const std::vector<double> mm = decodeTravel(f.readings[r ^= 1], true, kAnalogKeys);
    for (std::size_t i = 0; i < mm.size(); ++i) f.travel[i]->set(mm[i]);
    // The view paints what changed, as the event loop has it do after a tick.
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_TravelTick104Keys)->Unit(benchmark::kMillisecond);

void BM_PaintRecord1600Samples(benchmark::State& state) {
  std::vector<std::uint16_t> samples(1600);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const int um = static_cast<int>(2000 + 1800 * std::sin(static_cast<double>(i) / 40));
    samples[i] = static_cast<std::uint16_t>(um | ((i / 200) % 2) << 14 | (i % 97 == 0 ? 1 << 13 : 0));
  }
  const RecordColors colors = RecordColors::of(KeyboardTheme::current());
  QImage image(1080, 160, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintTravelRecord(painter, image.size(), samples, 700, 4.0, colors);
  }
}
BENCHMARK(BM_PaintRecord1600Samples)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return quvo::app::bench::runAppBenchmarks(argc, argv, [] { fixture(); });
}
