// Makes the completion sound "Complete.wav": a short, soft two-note chime
// (a rising fifth, each note a small bell of a few partials that die away),
// about 1.3 seconds, 16-bit PCM mono at 44.1 kHz. The desktop program plays
// it when a conversion run has ended. Output is the same on every run.
//
// Usage: stampel-make-chime OUTPUT
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 1.3;
constexpr double kPi = 3.14159265358979323846;

struct Partial {
    double ratio; // of the note's frequency
    double level; // relative loudness
    double decay; // seconds to fall to 1/e
};

// A soft bell: the fundamental, a slightly inharmonic upper partial and a
// faint high shimmer that fades first.
constexpr Partial kPartials[] = {
    {1.0, 1.00, 0.42},
    {2.01, 0.32, 0.26},
    {3.0, 0.12, 0.16},
    {4.2, 0.05, 0.08},
};

struct Note {
    double start;     // seconds
    double frequency; // Hz
    double level;
};

constexpr Note kNotes[] = {
    {0.00, 880.0, 0.9},  // A5
    {0.16, 1318.5, 0.8}, // E6
};

void putLe16(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t((v >> 8) & 0xFF));
}

void putLe32(std::vector<uint8_t> &out, uint32_t v)
{
    putLe16(out, v & 0xFFFF);
    putLe16(out, v >> 16);
}

void putTag(std::vector<uint8_t> &out, const char *tag) { out.insert(out.end(), tag, tag + 4); }

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }

    const int frames = int(kSeconds * kRate);
    std::vector<double> mix(size_t(frames), 0.0);
    for (const Note &note : kNotes) {
        const int first = int(note.start * kRate);
        for (int i = first; i < frames; ++i) {
            const double t = double(i - first) / kRate;
            const double attack = std::min(1.0, t / 0.004); // no click at the onset
            double v = 0;
            for (const Partial &p : kPartials)
                v += p.level * std::exp(-t / p.decay) * std::sin(2 * kPi * note.frequency * p.ratio * t);
            mix[size_t(i)] += note.level * attack * v;
        }
    }
    // The last 80 ms fade to silence so that the file ends quietly.
    const int fade = int(0.08 * kRate);
    for (int i = 0; i < fade; ++i)
        mix[size_t(frames - 1 - i)] *= double(i) / fade;
    double peak = 0;
    for (double v : mix)
        peak = std::max(peak, std::fabs(v));
    const double gain = peak > 0 ? 0.5 / peak : 0; // half of full scale: a gentle sound

    std::vector<uint8_t> file;
    const uint32_t dataBytes = uint32_t(frames) * 2;
    putTag(file, "RIFF");
    putLe32(file, 36 + dataBytes);
    putTag(file, "WAVE");
    putTag(file, "fmt ");
    putLe32(file, 16);
    putLe16(file, 1); // PCM
    putLe16(file, 1); // mono
    putLe32(file, kRate);
    putLe32(file, kRate * 2);
    putLe16(file, 2);
    putLe16(file, 16);
    putTag(file, "data");
    putLe32(file, dataBytes);
    for (double v : mix) {
        const long s = std::lround(std::clamp(v * gain, -1.0, 1.0) * 32767);
        putLe16(file, uint32_t(uint16_t(int16_t(s))));
    }

    std::FILE *out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    if (std::fclose(out) != 0 || !ok) {
        std::fprintf(stderr, "%s: could not write the sound\n", argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
