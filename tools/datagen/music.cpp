// The game's music: three synthesised stereo pieces, each an exact loop of whole bars.
#include "datagen.h"
#include "ogg.h"
#include "synth.h"

#include <algorithm>

namespace datagen {

namespace {

// One cycle of a soft band-limited sawtooth, read with a phase in [0, 1).
class Wave
{
public:
    Wave(int harmonics, double rolloff) : table(4096)
    {
        for (size_t i = 0; i < table.size(); i++) {
            double p = 2 * PI * i / table.size(), v = 0;
            for (int k = 1; k <= harmonics; k++)
                v += std::sin(k * p) / std::pow(k, rolloff);
            table[i] = (float)v;
        }
        float m = 0;
        for (float v : table)
            m = std::max(m, std::fabs(v));
        for (float& v : table)
            v /= m;
    }
    float at(double phase) const { return table[(size_t)(phase * table.size()) & (table.size() - 1)]; }

private:
    std::vector<float> table;
};

// The stereo loop: every note is added modulo the loop length, so tails ring on into the
// start. Pan runs from -1 (left) to 1 (right) at constant power.
class Loop
{
public:
    explicit Loop(size_t length) : left(length, 0.0f), right(length, 0.0f) { }
    void add(size_t at, const Buffer& note, double gain, double pan = 0)
    {
        double angle = (pan + 1) * PI / 4;
        double gl = gain * std::cos(angle) * std::sqrt(2.0), gr = gain * std::sin(angle) * std::sqrt(2.0);
        for (size_t i = 0; i < note.size(); i++) {
            size_t k = (at + i) % left.size();
            left[k] += (float)(note[i] * gl);
            right[k] += (float)(note[i] * gr);
        }
    }
    // Ping-pong echo that wraps round the loop (a few passes reach the steady state).
    void echo(double seconds, double feedback)
    {
        size_t d = (size_t)(seconds * RATE), n = left.size();
        Buffer wet_l(n, 0.0f), wet_r(n, 0.0f);
        for (int pass = 0; pass < 6; pass++)
            for (size_t i = 0; i < n; i++) {
                size_t j = (i + n - d) % n;
                wet_l[i] = (float)((right[j] + wet_r[j]) * feedback);
                wet_r[i] = (float)((left[j] + wet_l[j]) * feedback);
            }
        for (size_t i = 0; i < n; i++) {
            left[i] += wet_l[i];
            right[i] += wet_r[i];
        }
    }
    Buffer interleaved(float peak) const
    {
        float m = 0;
        for (size_t i = 0; i < left.size(); i++)
            m = std::max({m, std::fabs(left[i]), std::fabs(right[i])});
        Buffer out(left.size() * 2);
        for (size_t i = 0; i < left.size(); i++) {
            out[2 * i] = m > 0 ? left[i] * peak / m : 0;
            out[2 * i + 1] = m > 0 ? right[i] * peak / m : 0;
        }
        return out;
    }

private:
    Buffer left, right;
};

double adsr(double t, double length, double attack, double release)
{
    double a = std::min(1.0, t / attack);
    double r = t > length ? std::max(0.0, 1 - (t - length) / release) : 1.0;
    return a * r;
}

Buffer pad_note(const Wave& w, double midi, double seconds)
{
    double f = note_freq(midi);
    double p[3] = {0, 0.3, 0.6};
    const double detune[3] = {1.0, 1.004, 0.996};
    double y = 0;
    Buffer b((size_t)((seconds + 0.6) * RATE));
    for (size_t i = 0; i < b.size(); i++) {
        double t = (double)i / RATE, v = 0;
        for (int k = 0; k < 3; k++) {
            p[k] += f * detune[k] / RATE;
            p[k] -= std::floor(p[k]);
            v += w.at(p[k]);
        }
        y += 0.08 * (v / 3 - y); // gentle low-pass
        b[i] = (float)(y * adsr(t, seconds, 0.35, 0.6));
    }
    return b;
}

Buffer bass_note(double midi, double seconds)
{
    double f = note_freq(midi), p = 0;
    Buffer b((size_t)((seconds + 0.1) * RATE));
    for (size_t i = 0; i < b.size(); i++) {
        double t = (double)i / RATE;
        p += f / RATE;
        double v = std::sin(2 * PI * p) + 0.3 * std::sin(4 * PI * p) + 0.1 * std::sin(6 * PI * p);
        b[i] = (float)(v * adsr(t, seconds, 0.01, 0.1) * (0.7 + 0.3 * std::exp(-t * 6)));
    }
    return b;
}

// Plucked string (Karplus-Strong); the seed makes each pluck's noise different but fixed.
// The loop is tuned exactly: delay line + half a sample of averaging + an all-pass for the
// remaining fraction.
Buffer pluck_note(double midi, double seconds, uint64_t seed)
{
    Rng rng(seed);
    double delay = RATE / note_freq(midi) - 0.5;
    size_t period = std::max<size_t>(2, (size_t)(delay - 0.1));
    double frac = delay - period, a = (1 - frac) / (1 + frac);
    std::vector<float> line(period);
    for (float& v : line)
        v = (float)rng.range(-1, 1);
    Buffer b((size_t)(seconds * RATE));
    size_t idx = 0;
    double prev = 0, ap_x = 0, ap_y = 0;
    for (size_t i = 0; i < b.size(); i++) {
        double cur = line[idx];
        double avg = 0.5 * (cur + prev);
        prev = cur;
        double ap = a * avg + ap_x - a * ap_y;
        ap_x = avg;
        ap_y = ap;
        line[idx] = (float)(ap * 0.996);
        b[i] = (float)cur;
        idx = (idx + 1) % period;
    }
    soften_ends(b, 0.003);
    return b;
}

Buffer bell_note(double midi, double seconds)
{
    double f = note_freq(midi), pc = 0, pm = 0;
    Buffer b((size_t)((seconds + 0.8) * RATE));
    for (size_t i = 0; i < b.size(); i++) {
        double t = (double)i / RATE;
        pm += f * 2 / RATE;
        pc += f / RATE;
        double index = 1.6 * std::exp(-t * 4);
        double v = std::sin(2 * PI * pc + index * std::sin(2 * PI * pm));
        b[i]
            = (float)(v * std::exp(-t * 2.2) * std::min(1.0, t / 0.004) * adsr(t, seconds + 0.3, 0.004, 0.5));
    }
    return b;
}

Buffer kick()
{
    double p = 0;
    Buffer b((size_t)(0.35 * RATE));
    for (size_t i = 0; i < b.size(); i++) {
        double t = (double)i / RATE;
        p += (45 + 90 * std::exp(-t * 30)) / RATE;
        b[i] = (float)(std::sin(2 * PI * p) * std::exp(-t * 9));
    }
    return b;
}

Buffer snare(uint64_t seed)
{
    Rng rng(seed);
    Biquad hp = Biquad::highpass(1200, 0.7);
    double p = 0;
    Buffer b((size_t)(0.25 * RATE));
    for (size_t i = 0; i < b.size(); i++) {
        double t = (double)i / RATE;
        p += 190.0 / RATE;
        b[i] = (float)(hp.process((float)rng.range(-1, 1)) * std::exp(-t * 18)
            + 0.5 * std::sin(2 * PI * p) * std::exp(-t * 25));
    }
    return b;
}

Buffer hat(uint64_t seed, double decay)
{
    Rng rng(seed);
    Biquad hp = Biquad::highpass(7000, 0.7);
    Buffer b((size_t)(decay * 6 * RATE));
    for (size_t i = 0; i < b.size(); i++)
        b[i] = (float)(hp.process((float)rng.range(-1, 1)) * std::exp(-(double)i / RATE / decay));
    return b;
}

struct Piece
{
    const char* name;
    double bpm;
    int root;      // MIDI note of the key's tonic
    int chords[4]; // scale degrees (0-based, major scale) of the two-bar chords
    bool drums, snare_on;
    bool bells; // bell melody (else plucked melody)
    uint64_t seed;
};

const int MAJOR[7] = {0, 2, 4, 5, 7, 9, 11};

int scale_note(int root, int degree)
{
    int octave = (degree >= 0 ? degree / 7 : (degree - 6) / 7);
    int d = degree - octave * 7;
    return root + 12 * octave + MAJOR[d];
}

Buffer compose(const Piece& pc)
{
    const double beat = 60.0 / pc.bpm;
    const int bars = 16;
    const size_t beat_samples = (size_t)std::lround(beat * RATE);
    Loop loop(beat_samples * 4 * bars);
    Rng rng(pc.seed);
    Wave soft(10, 1.3);
    auto at = [&](double beats) { return (size_t)std::lround(beats * beat_samples); };

    // A two-bar melodic motif over the pentatonic notes of the key, reused with variations.
    const int penta[5] = {0, 1, 2, 4, 5}; // degrees 1 2 3 5 6
    struct Note
    {
        double start, length;
        int degree;
    };
    std::vector<Note> motif;
    double pos = 0;
    int step = 2;
    const double rhythms[][4] = {{1, 0.5, 0.5, 2}, {0.5, 0.5, 1, 2}, {1.5, 0.5, 1, 1}, {1, 1, 0.5, 1.5}};
    for (int half = 0; half < 2; half++) {
        const double* r = rhythms[rng.below(4)];
        for (int k = 0; k < 4; k++) {
            step = std::clamp(step + rng.below(3) - 1, 0, 4);
            motif.push_back({pos, r[k], penta[step] + 7 * (rng.below(5) == 0)});
            pos += r[k];
        }
    }

    for (int bar = 0; bar < bars; bar += 2) {
        int chord = pc.chords[(bar / 2) % 4];
        double start = bar * 4.0;
        // Pad: triad an octave below the melody, held for two bars.
        for (int k = 0; k < 3; k++)
            loop.add(at(start), pad_note(soft, scale_note(pc.root - 12, chord + 2 * k), 8 * beat - 0.1), 0.16,
                0.5 * (k - 1));
        // Bass on the beats, root and fifth.
        for (int b = 0; b < 8; b++) {
            int degree = chord + ((b % 4 == 3) ? 4 : 0);
            loop.add(at(start + b), bass_note(scale_note(pc.root - 24, degree), beat * 0.8), 0.32);
        }
        // Arpeggio in eighths.
        for (int e = 0; e < 16; e++) {
            int degree = chord + 2 * ((e * 3 / 2) % 3) + (e % 8 == 7 ? 7 : 0);
            loop.add(at(start + e * 0.5),
                pluck_note(scale_note(pc.root, degree), beat * 1.5, pc.seed * 131 + bar * 16 + e), 0.12,
                (e % 2) ? 0.35 : -0.35);
        }
        // Melody: the motif in bars 4-15 (pentatonic, so it fits every chord of the key),
        // a third higher in the last four bars.
        if (bar >= 4) {
            int lift = bar >= 12 ? 2 : 0;
            for (const Note& n : motif) {
                int midi = scale_note(pc.root + 12, n.degree + lift);
                Buffer note = pc.bells
                    ? bell_note(midi, n.length * beat * 0.9)
                    : pluck_note(midi, n.length * beat + 0.5, pc.seed + bar * 7 + (int)(n.start * 4));
                loop.add(at(start + n.start), note, pc.bells ? 0.22 : 0.3, 0.1);
            }
        }
        // Drums.
        if (pc.drums)
            for (int b = 0; b < 8; b++) {
                if (b % 4 == 0 || (b % 4 == 2 && bar % 4 == 2))
                    loop.add(at(start + b), kick(), 0.5);
                if (pc.snare_on && b % 2 == 1)
                    loop.add(at(start + b), snare(pc.seed + bar * 8 + b), 0.22, -0.1);
                loop.add(at(start + b + 0.5), hat(pc.seed + 999 + bar * 8 + b, 0.03), 0.08, 0.4);
            }
    }
    loop.echo(beat * 0.75, 0.28);
    return loop.interleaved(0.8f);
}

// C is MIDI 60: roots chosen for a comfortable melody range.
const Piece PIECES[] = {
    {"Brackenfall", 92, 62, {0, 4, 5, 3}, true, false, true, 101}, // D: I V vi IV
    {"Republic", 112, 60, {5, 3, 0, 4}, true, true, false, 202},   // C: vi IV I V
    {"Riverside", 84, 65, {0, 5, 3, 4}, false, false, true, 303},  // F: I vi IV V
};

} // namespace

bool generate_music(const std::string& game)
{
    bool ok = true;
    int serial = 5000;
    for (const Piece& p : PIECES)
        ok = write_ogg(game + "/data/music/" + p.name + ".ogg", compose(p), 2, RATE, 0.3f, serial++) && ok;
    return ok;
}

} // namespace datagen
