// One press of the button, drawn without a window: into a recorder (the subdivision alone) and
// into the 503 x 463 raster, beside the cost of filling those pixels once with std::fill.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "carpet/carpet.h"
#include "paint/raster.h"

namespace {

struct Counter {
  std::int64_t sum = 0;
  void Rectangle(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    sum += l + t + r + b;
  }
};

void PressIntoRecorder(benchmark::State& state) {
  for (auto _ : state) {
    Counter counter;
    carpet::DrawPress(counter);
    benchmark::DoNotOptimize(counter.sum);
  }
}
BENCHMARK(PressIntoRecorder);

void PressIntoRaster(benchmark::State& state) {
  TRaster raster(503, 463, kButtonFace);
  TRasterCanvas canvas(raster);
  for (auto _ : state) {
    carpet::DrawPress(canvas);
    benchmark::DoNotOptimize(raster.Pixels().data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(PressIntoRaster);

// The floor for the raster: every pixel of the paint area written once.
void FillPaintAreaOnce(benchmark::State& state) {
  TRaster raster(503, 463, kButtonFace);
  std::uint32_t colour = 0;
  for (auto _ : state) {
    std::fill(raster.Pixels().begin(), raster.Pixels().end(), ++colour);
    benchmark::DoNotOptimize(raster.Pixels().data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(FillPaintAreaOnce);

}  // namespace

BENCHMARK_MAIN();
