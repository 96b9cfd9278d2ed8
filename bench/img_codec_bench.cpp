// Encoding and decoding one 320 x 172 screen picture: a photo-like one (every pixel its own
// colour, so the raw body wins) and a flat one (few colours, long runs). Goal: under 10 ms each.
#include <benchmark/benchmark.h>

#include <QImage>

#include <cstdint>
#include <random>

#include "utilitys/img_codec/image_assets_codec.h"

namespace {

using quvo::app::ImageAssetsCodec;
using quvo::app::RasterImage;

constexpr int kWidth = 320;
constexpr int kHeight = 172;

RasterImage photoLike() {
  QImage frame(kWidth, kHeight, QImage::Format_RGBA8888);
  std::mt19937 random(7);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // A smooth gradient with noise: many colours, short runs.
      const int noise = int(random() % 24);
      frame.setPixel(x, y, qRgb((x * 255 / kWidth + noise) % 256, (y * 255 / kHeight + noise) % 256, (x + y + noise) % 256));
    }
  RasterImage image;
  image.addFrame(frame);
  return image;
}

RasterImage flat() {
  QImage frame(kWidth, kHeight, QImage::Format_RGBA8888);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) frame.setPixel(x, y, (x / 40 + y / 43) % 2 ? qRgb(240, 80, 0) : qRgb(0, 0, 64));
  RasterImage image;
  image.addFrame(frame);
  return image;
}

void encode(benchmark::State& state, const RasterImage& image) {
  for (auto _ : state) benchmark::DoNotOptimize(ImageAssetsCodec::encodeEntry(image));
}

void decode(benchmark::State& state, const RasterImage& image) {
  const auto entry = ImageAssetsCodec::encodeEntry(image)->bytes();
  for (auto _ : state) benchmark::DoNotOptimize(ImageAssetsCodec::decodeEntry(entry));
}

void BM_EncodePhotoLike(benchmark::State& state) { encode(state, photoLike()); }
void BM_DecodePhotoLike(benchmark::State& state) { decode(state, photoLike()); }
void BM_EncodeFlat(benchmark::State& state) { encode(state, flat()); }
void BM_DecodeFlat(benchmark::State& state) { decode(state, flat()); }

BENCHMARK(BM_EncodePhotoLike)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePhotoLike)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFlat)->Unit(benchmark::kMillisecond);

}  // namespace
