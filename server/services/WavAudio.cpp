/*
 * Reads RIFF/WAVE bytes into mono 16-bit PcmAudio, converts sample rates with soxr, writes mono
 * PCM back out as a 44-byte-header WAV, and cuts long sample runs at quiet spots. parse walks the
 * chunks, takes its format from "fmt " and decodes the first "data" chunk after it. resample wraps
 * resampleInto, which appends to a caller's vector and leaves it unchanged on failure.
 * splitAtPauses returns views into the caller's samples, so those samples must outlive the pieces.
 */
#include "server/services/WavAudio.h"

#include <algorithm>
#include <cstring>
#include <soxr.h>

namespace zaz::server::wav {
namespace {

// Assembles the value byte by byte, so neither host byte order nor alignment matters. The caller
// must have checked that four bytes exist at `at`.
std::uint32_t le32(std::string_view bytes, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t le16(std::string_view bytes, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void put32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void put16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>(value >> 8));
}

Failure notWav(const std::string& why) {
    return {Failure::Kind::BadRequest, "Audio is not a usable WAV file: " + why};
}

} // namespace

Result<PcmAudio> parse(std::string_view bytes) {
    // A header has 12 bytes: "RIFF", a size that is not read, and "WAVE".
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
        return notWav("no RIFF/WAVE header");

    bool haveFormat = false;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::size_t pos = 12;
    // Each chunk starts with an 8-byte header: a 4-byte id and a 4-byte little-endian body size.
    while (pos + 8 <= bytes.size()) {
        const std::string_view id = bytes.substr(pos, 4);
        std::size_t size = le32(bytes, pos + 4);
        const std::size_t body = pos + 8;
        if (id == "fmt ") {
            // 16 bytes is the basic PCM format body; the bits per sample value sits at offset 14.
            if (size < 16 || body + 16 > bytes.size())
                return notWav("format chunk too short");
            std::uint16_t format = le16(bytes, body);
            channels = le16(bytes, body + 2);
            rate = le32(bytes, body + 4);
            const std::uint16_t bits = le16(bytes, body + 14);
            // The format code is taken from the first two bytes of the extensible sub-format at
            // offset 24.
            if (format == 0xFFFE && size >= 40 && body + 26 <= bytes.size())
                format = le16(bytes, body + 24); // sub-format of WAVE_FORMAT_EXTENSIBLE
            if (format != 1)
                return notWav("only PCM is supported");
            if (bits != 16)
                return notWav("only 16-bit samples are supported");
            if (channels != 1 && channels != 2)
                return notWav("only mono or stereo is supported");
            if (rate < kMinSampleRate || rate > kMaxSampleRate)
                return notWav("sample rate " + std::to_string(rate) + " Hz is not between " +
                              std::to_string(kMinSampleRate) + " and " + std::to_string(kMaxSampleRate));
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat)
                return notWav("data before format");
            // Writers that stream set an unknown length; a cut-off file keeps what arrived.
            size = std::min(size, bytes.size() - body);
            const std::size_t frameBytes = 2u * channels;
            const std::size_t frames = size / frameBytes;
            // Checked before allocating: at 16000 Hz the limit is 16000 × 600 = 9,600,000 frames.
            if (frames > std::size_t(rate) * kMaxSeconds)
                return Failure{Failure::Kind::TooLarge,
                               "Audio is " + std::to_string(frames / rate) + " s long; at most " +
                                   std::to_string(kMaxSeconds) + " s can be transcribed at once"};
            PcmAudio audio;
            audio.sampleRate = static_cast<int>(rate);
            audio.samples.resize(frames);
            for (std::size_t i = 0; i < frames; ++i) {
                const std::size_t at = body + i * frameBytes;
                if (channels == 1) {
                    audio.samples[i] = static_cast<std::int16_t>(le16(bytes, at));
                } else {
                    const int left = static_cast<std::int16_t>(le16(bytes, at));
                    const int right = static_cast<std::int16_t>(le16(bytes, at + 2));
                    // The sum is taken in int, so 32767 + 32767 cannot overflow. The division
                    // truncates toward zero.
                    audio.samples[i] = static_cast<std::int16_t>((left + right) / 2);
                }
            }
            return audio;
        }
        // Chunk bodies are padded to even length: a size of 5 advances 6 bytes.
        pos = body + size + (size & 1u);
    }
    return notWav(haveFormat ? "no data chunk" : "no format chunk");
}

std::size_t resampledSize(const PcmAudio& audio, int targetRate) {
    // Rounds up (samples × target / source) in 64 bits. For example, 3 samples going from 44100 to
    // 16000 give (48000 + 44099) / 44100 = 2.
    return static_cast<std::size_t>(
        (static_cast<std::uint64_t>(audio.samples.size()) * static_cast<std::uint64_t>(targetRate) +
         static_cast<std::uint64_t>(audio.sampleRate) - 1) /
        static_cast<std::uint64_t>(audio.sampleRate));
}

bool resampleInto(const PcmAudio& audio, int targetRate, std::vector<std::int16_t>& out) {
    // A plain copy needs no resampler and gives the same samples.
    if (audio.sampleRate == targetRate || audio.samples.empty()) {
        out.insert(out.end(), audio.samples.begin(), audio.samples.end());
        return true;
    }
    const std::size_t start = out.size();
    const std::size_t room = resampledSize(audio, targetRate);
    // Grows to the upper bound first so soxr writes in place. The vector is then shrunk to what
    // soxr wrote.
    out.resize(start + room);
    // Without dither: silence stays digital silence, and the same input gives the same output.
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    std::size_t written = 0;
    const soxr_error_t error =
        soxr_oneshot(audio.sampleRate, targetRate, 1, audio.samples.data(), audio.samples.size(), nullptr,
                     out.data() + start, room, &written, &io, &quality, nullptr);
    // On error, the vector is cut back to its old size, so `out` holds what it held before.
    out.resize(error ? start : start + written);
    return !error;
}

PcmAudio resample(const PcmAudio& audio, int targetRate) {
    PcmAudio out;
    out.sampleRate = targetRate;
    if (!resampleInto(audio, targetRate, out.samples))
        out.samples.clear();
    return out;
}

std::string encode(const PcmAudio& audio) {
    // Two bytes per mono sample. The count is truncated to 32 bits, as the RIFF size fields
    // require.
    const auto dataBytes = static_cast<std::uint32_t>(audio.samples.size() * 2);
    std::string out;
    out.reserve(44 + dataBytes);
    out += "RIFF";
    // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the data.
    put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    put32(out, 16);
    // Writes format 1 (PCM) and one channel, then the rate, the byte rate (rate × 2), a block
    // align of 2 and 16 bits.
    put16(out, 1);
    put16(out, 1);
    put32(out, static_cast<std::uint32_t>(audio.sampleRate));
    put32(out, static_cast<std::uint32_t>(audio.sampleRate) * 2);
    put16(out, 2);
    put16(out, 16);
    out += "data";
    put32(out, dataBytes);
    for (std::int16_t sample : audio.samples)
        put16(out, static_cast<std::uint16_t>(sample));
    return out;
}

std::vector<std::span<const std::int16_t>> splitAtPauses(std::span<const std::int16_t> samples,
                                                         std::size_t maxSamples, std::size_t window) {
    // Keeps the window within the last third. With maxSamples 16000, a window of 8000 becomes
    // 5333.
    window = std::clamp<std::size_t>(window, 1, std::max<std::size_t>(1, maxSamples / 3));
    std::vector<std::span<const std::int16_t>> pieces;
    while (samples.size() > maxSamples) {
        const auto energy = [&samples, window](std::size_t from) {
            std::uint64_t sum = 0;
            for (std::size_t i = from; i < from + window; ++i)
                sum += static_cast<std::uint64_t>(samples[i] * samples[i]);
            return sum;
        };
        // Starts from the window that ends exactly at maxSamples, then scans from two-thirds in,
        // stepping half a window plus one.
        std::size_t quietest = maxSamples - window;
        std::uint64_t least = energy(quietest);
        for (std::size_t from = maxSamples - maxSamples / 3; from + window <= maxSamples;
             from += window / 2 + 1) {
            if (const std::uint64_t e = energy(from); e < least) {
                least = e;
                quietest = from;
            }
        }
        // Cuts in the middle of the quietest window. Since quietest + window <= maxSamples, the
        // cut is between 1 and maxSamples, so each pass makes progress.
        const std::size_t cut = quietest + window / 2 + 1;
        pieces.push_back(samples.first(cut));
        samples = samples.subspan(cut);
    }
    // The remainder, which may be empty when `samples` was empty.
    pieces.push_back(samples);
    return pieces;
}

} // namespace zaz::server::wav
