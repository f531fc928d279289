/*
 * Measures how fast the speech segmenter and the WAV encoder run on synthetic audio, using Google
 * Benchmark. The segmenter gets a fake clock that only moves when the benchmark feeds it a buffer,
 * so its timing follows the audio rather than the wall clock. Custom counters turn the work done
 * into hours of audio per CPU second and into bytes encoded.
 */
#include "speech/SpeechSegmenter.h"
#include "speech/WavEncoder.h"

#include <QLoggingCategory>
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace {

constexpr int kBufferFrames = 960; // 20 ms, as the capture delivers them

// Time advances with the audio, one buffer at a time.
class AudioClock final : public MonotonicClock {
public:
    Duration now() const override { return m_now; }
    // Returns at once, so nothing in the segmenter ever waits on real time.
    QCoro::Task<> sleep(Duration) override { co_return; }
    void advance(Duration step) { m_now += step; }

private:
    Duration m_now{};
};

// A speech-like pattern: 1.5 s of a loud tone, 1.2 s of near silence, over and over.
std::vector<std::vector<float>> conversation() {
    std::vector<std::vector<float>> buffers;
    constexpr int loud = 75, quiet = 60;
    // 75 loud and 60 quiet buffers of 20 ms each give the 1.5 s and 1.2 s of the pattern, 135
    // buffers in all.
    for (int b = 0; b < loud + quiet; ++b) {
        std::vector<float> buffer(kBufferFrames);
        const float amplitude = b < loud ? 0.2f : 0.005f;
        for (int i = 0; i < kBufferFrames; ++i)
            buffer[size_t(i)] = amplitude * std::sin(float(b * kBufferFrames + i) * 0.0575f);
        buffers.push_back(std::move(buffer));
    }
    return buffers;
}

void SegmenterThroughput(benchmark::State& state) {
    const auto buffers = conversation();
    AudioClock clock;
    SpeechSegmenter segmenter(&clock);
    std::size_t fed = 0;
    // Each iteration replays all 135 buffers into the same segmenter and clock, so state carries
    // over from one iteration to the next.
    for (auto _ : state) {
        for (const auto& buffer : buffers) {
            // The clock moves before each buffer is fed, so the segmenter sees time matching the
            // audio it has received.
            clock.advance(std::chrono::milliseconds(20));
            auto utterance = segmenter.addSamples(buffer);
            benchmark::DoNotOptimize(utterance);
        }
        fed += buffers.size();
    }
    // For one iteration, 135 buffers × 960 frames / 48000 gives 2.7 s of audio.
    const double audioSeconds = double(fed) * kBufferFrames / 48000.0;
    state.counters["audio_hours_per_cpu_second"] =
        benchmark::Counter(audioSeconds / 3600.0, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(int64_t(fed) * kBufferFrames);
}
BENCHMARK(SegmenterThroughput);

void WavEncoding30Seconds(benchmark::State& state) {
    std::vector<float> utterance(30 * 48000);
    for (size_t i = 0; i < utterance.size(); ++i)
        utterance[i] = 0.3f * std::sin(float(i) * 0.0575f);
    for (auto _ : state) {
        auto wav = WavEncoder::encode(utterance);
        benchmark::DoNotOptimize(wav);
    }
    // Counted as 2 bytes per sample plus a 44-byte header, so one pass is 1,440,000 × 2 + 44 =
    // 2,880,044 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(utterance.size() * 2 + 44));
}
BENCHMARK(WavEncoding30Seconds)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The segmenter logs every utterance; the measurement is of the work, not of the console.
    QLoggingCategory::setFilterRules(QStringLiteral("zaz.*=false"));
    // Benchmark arguments are parsed here, and any left over stop the run with exit code 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
