// The effect chain on a 1920 x 1080 frame: each effect alone at a typical
// value, and the whole chain with every value set (once with the values of
// the player benchmark). The frame is refilled from a clean copy outside the
// timed part, so every iteration sees the same picture. The old film uses the
// overlay made by the build (bin/data).
//
// Every case runs with the filters on one thread (threads:1) and on as many
// as they choose (threads:0). Time is wall-clock time (the CPU time shown is
// the calling thread's only).
#include "output/EffectRandom.h"
#include "output/EffectRenderer.h"
#include "output/EffectThreads.h"

#include <QCoreApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cstring>

using namespace output;

namespace {

const QImage &cleanFrame()
{
    static const QImage frame = [] {
        QImage img(1920, 1080, QImage::Format_RGB32);
        EffectRandom rng(42);
        for (int y = 0; y < img.height(); ++y) {
            auto *row = reinterpret_cast<uint32_t *>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                // A smooth gradient with a little texture, like a video frame.
                const uint32_t r = uint32_t((x * 255) / 1919), g = uint32_t((y * 255) / 1079);
                const uint32_t b = uint32_t((x + y) & 0xFF) ^ (rng.below(16));
                row[x] = 0xFF000000u | r << 16 | g << 8 | b;
            }
        }
        return img;
    }();
    return frame;
}

void runEffect(benchmark::State &state, EffectRenderer &renderer, const TEffectSettings &settings)
{
    const QImage &clean = cleanFrame();
    QImage frame = clean.copy();
    renderer.seed(1);
    setEffectThreads(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(frame.bits(), clean.constBits(), size_t(clean.sizeInBytes()));
        state.ResumeTiming();
        renderer.ApplyEffects(frame, true, settings);
        benchmark::DoNotOptimize(frame.constBits());
    }
    setEffectThreads(0);
}

void runEffect(benchmark::State &state, const TEffectSettings &settings)
{
    EffectRenderer renderer(1);
    runEffect(state, renderer, settings);
}

TEffectSettings with(int index, int value)
{
    TEffectSettings s;
    setEffectValue(s, index, value);
    return s;
}

void BM_Mirror(benchmark::State &s) { runEffect(s, with(0, 1)); }
void BM_Flip(benchmark::State &s) { runEffect(s, with(1, 1)); }
void BM_Brightness(benchmark::State &s) { runEffect(s, with(2, 60)); }
void BM_Contrast(benchmark::State &s) { runEffect(s, with(3, 60)); }
void BM_Saturation(benchmark::State &s) { runEffect(s, with(4, 80)); }
void BM_Mosaic10(benchmark::State &s) { runEffect(s, with(5, 10)); }
void BM_Blur3(benchmark::State &s) { runEffect(s, with(6, 3)); }
void BM_Sharpen3(benchmark::State &s) { runEffect(s, with(7, 3)); }
void BM_Emboss(benchmark::State &s) { runEffect(s, with(8, 1)); }
void BM_Noise50(benchmark::State &s) { runEffect(s, with(9, 50)); }
void BM_OldFilm5(benchmark::State &s)
{
    EffectRenderer renderer(1);
    if (!renderer.openOldFilmOverlay()) {
        s.SkipWithError("no data/oldfilm.dat beside the benchmark");
        return;
    }
    runEffect(s, renderer, with(10, 5));
}
void BM_AllZero(benchmark::State &s) { runEffect(s, {}); }
void BM_WholeChain(benchmark::State &s)
{
    EffectRenderer renderer(1);
    renderer.openOldFilmOverlay();
    runEffect(s, renderer, TEffectSettings{1, 1, 40, 40, 60, 10, 3, 3, 1, 50, 5});
}
void BM_WholeChainPlayer(benchmark::State &s)
{
    EffectRenderer renderer(1);
    renderer.openOldFilmOverlay();
    runEffect(s, renderer, TEffectSettings{1, 1, 30, 30, 30, 4, 2, 2, 1, 30, 5});
}

} // namespace

BENCHMARK(BM_Mirror)->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flip)->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Brightness)->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Contrast)->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Saturation)->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mosaic10)->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blur3)->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sharpen3)->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Emboss)->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Noise50)->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OldFilm5)->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllZero)->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeChain)->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeChainPlayer)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The overlay is looked for beside the program.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
