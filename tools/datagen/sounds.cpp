// The game's sound effects, synthesised: mono, 44.1 kHz, each far below 1 MiB.
#include "datagen.h"
#include "ogg.h"
#include "synth.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace datagen {

namespace {

// Samples fn at each sample time in seconds, so t runs from 0 up to just under seconds.
Buffer render(double seconds, const std::function<double(double t)>& fn)
{
    Buffer b((size_t)(seconds * RATE));
    for (size_t i = 0; i < b.size(); i++)
        b[i] = (float)fn((double)i / RATE);
    return b;
}

// Rises linearly to 1 over attack, then decays exponentially with time constant decay; at t =
// attack + decay it is 1/e, about 0.37.
double env(double t, double attack, double decay)
{
    if (t < attack)
        return t / attack;
    return std::exp(-(t - attack) / decay);
}

// A phase accumulator, so that swept tones stay continuous.
struct Osc
{
    double phase = 0;
    double sine(double freq)
    {
        phase += freq / RATE;
        // Wrapping the phase into [0, 1) keeps precision over long sounds, and the square and tri
        // shapes need it in that range.
        phase -= std::floor(phase);
        return std::sin(2 * PI * phase);
    }
    double tri(double freq)
    {
        phase += freq / RATE;
        phase -= std::floor(phase);
        // Maps phase 0 to 1, phase 0.5 to -1 and phase 1 back to 1, a triangle with its peak at
        // the cycle start.
        return 4 * std::fabs(phase - 0.5) - 1;
    }
    double square(double freq, double duty = 0.5)
    {
        phase += freq / RATE;
        phase -= std::floor(phase);
        return phase < duty ? 1 : -1;
    }
};

Buffer noise_burst(double seconds, double decay, double lp, double hp, uint64_t seed)
{
    Rng rng(seed);
    Biquad low = Biquad::lowpass(lp, 0.7), high = Biquad::highpass(hp, 0.7);
    // Noise goes through the low-pass first, then the high-pass, giving a band from hp to lp; the
    // 2 ms attack avoids a click at the start.
    return render(seconds,
        [&](double t) { return high.process(low.process((float)rng.range(-1, 1))) * env(t, 0.002, decay); });
}

void add(Buffer& a, const Buffer& b, double gain, double at = 0)
{
    // Grows a as needed so b always fits, which lets callers start from an empty Buffer and mix
    // layers at any offset.
    size_t start = (size_t)(at * RATE);
    if (a.size() < start + b.size())
        a.resize(start + b.size(), 0.0f);
    for (size_t i = 0; i < b.size(); i++)
        a[start + i] += (float)(b[i] * gain);
}

Buffer tone(double seconds, double freq, double attack, double decay, double harmonics = 0)
{
    Osc o, o2;
    return render(seconds,
        [&](double t) { return (o.sine(freq) + harmonics * o2.sine(freq * 2.01)) * env(t, attack, decay); });
}

// --------------------------------------------------------------- effects

Buffer select_sound()
{
    Osc o;
    return render(
        0.09, [&](double t) { return o.square(t < 0.04 ? 880 : 1320, 0.3) * 0.4 * env(t, 0.002, 0.03); });
}

Buffer heal_sound()
{
    Buffer b;
    const double notes[] = {72, 76, 79, 84};
    for (int i = 0; i < 4; i++)
        add(b, tone(0.5, note_freq(notes[i]), 0.01, 0.15, 0.3), 0.5, i * 0.07);
    Osc o;
    add(b,
        render(0.6,
            [&](double t) {
                // A rising whistle from 2000 Hz, with amplitude wobbling at 90 radians per second,
                // about 14 Hz.
                return o.sine(2000 + 1500 * t) * 0.15 * env(t, 0.1, 0.15) * (0.5 + 0.5 * std::sin(t * 90));
            }),
        1);
    return b;
}

Buffer build_sound()
{
    Buffer b = noise_burst(0.18, 0.03, 1800, 80, 11);
    add(b, tone(0.18, 180, 0.001, 0.04), 0.8);
    return b;
}

Buffer blockdestroy_sound()
{
    Rng rng(12);
    Buffer b = noise_burst(0.5, 0.12, 2500, 60, 13);
    // Crumbling: a few late small knocks.
    for (int i = 0; i < 6; i++)
        add(b, noise_burst(0.08, 0.015, 3000 + rng.range(0, 2000), 300, 20 + i), 0.5,
            0.05 + rng.range(0, 0.3));
    add(b, tone(0.3, 90, 0.002, 0.06), 0.7);
    return b;
}

Buffer hit2_sound()
{
    Osc o;
    return render(0.1, [&](double t) {
        return o.sine(1800) * env(t, 0.001, 0.025) + o.square(3600, 0.5) * 0.1 * env(t, 0.001, 0.01);
    });
}

Buffer hit_sound()
{
    Osc o;
    // The pitch falls linearly, from 160 Hz to 85 Hz at the 0.25 s end.
    Buffer b = render(0.25, [&](double t) { return o.sine(160 - 300 * t) * env(t, 0.002, 0.06); });
    add(b, noise_burst(0.12, 0.02, 1500, 100, 14), 0.6);
    return b;
}

Buffer blockhit_sound()
{
    Buffer b = noise_burst(0.15, 0.025, 5000, 600, 15);
    Osc o;
    add(b, render(0.15, [&](double t) { return o.sine(2400 - 3000 * t) * 0.25 * env(t, 0.001, 0.04); }), 1);
    return b;
}

Buffer jump_sound()
{
    Osc o;
    // A triangle rising from 220 Hz to about 418 Hz at 0.22 s gives the upward sweep.
    Buffer b = render(0.22, [&](double t) { return o.tri(220 + 900 * t) * 0.4 * env(t, 0.005, 0.07); });
    add(b, noise_burst(0.2, 0.05, 1200, 200, 16), 0.3);
    return b;
}

Buffer land_sound()
{
    Buffer b = noise_burst(0.2, 0.04, 600, 40, 17);
    add(b, tone(0.2, 70, 0.002, 0.05), 0.8);
    return b;
}

Buffer step_sound(uint64_t seed, double pitch)
{
    // pitch scales both the noise cutoff and the thump, so walk1 and walk2 (1.0 and 1.15) sound
    // like two different feet.
    Buffer b = noise_burst(0.12, 0.018, 900 * pitch, 100, seed);
    add(b, tone(0.08, 110 * pitch, 0.001, 0.015), 0.4);
    return b;
}

Buffer pickaxe_sound()
{
    Buffer b = noise_burst(0.12, 0.05, 2500, 800, 18); // swing
    Buffer clink;
    for (double f : {1320.0, 2210.0, 3570.0})
        add(clink, tone(0.35, f, 0.001, 0.08), 0.3);
    add(b, clink, 1, 0.06);
    add(b, noise_burst(0.1, 0.01, 6000, 1500, 19), 0.4, 0.06);
    return b;
}

Buffer shoot1_sound()
{
    Buffer b = noise_burst(0.3, 0.04, 4000, 100, 21);
    Osc o;
    add(b, render(0.2, [&](double t) { return o.sine(220 - 500 * t) * env(t, 0.001, 0.04); }), 0.9);
    return b;
}

Buffer shoot2_sound()
{
    Rng rng(22);
    Biquad bp = Biquad::bandpass(400, 1.0);
    Buffer b = render(
        0.7, [&](double t) { return bp.process((float)rng.range(-1, 1)) * 2.5 * env(t, 0.05, 0.2); });
    add(b, noise_burst(0.15, 0.03, 3000, 200, 23), 0.6);
    add(b, tone(0.3, 80, 0.002, 0.08), 0.6);
    return b;
}

Buffer shoot3_sound()
{
    Osc o, m;
    return render(0.35, [&](double t) {
        // The carrier sweeps from 2450 Hz down toward 250 Hz, about 344 Hz by 0.35 s, while a
        // modulator at 1.5 times the carrier adds a metallic edge.
        double f = 2200 * std::exp(-t * 9) + 250;
        return o.sine(f + 300 * m.sine(f * 1.5)) * env(t, 0.002, 0.1) * 0.8;
    });
}

Buffer rocket_loop()
{
    // Roaring hiss; the loop point is blended so it can repeat for the whole flight.
    Rng rng(24);
    Biquad low = Biquad::lowpass(1200, 0.8), band = Biquad::bandpass(180, 2.0);
    Osc wob;
    // Rendering runs 0.25 s past the 1.0 s passed to make_loop, the same length as its last
    // argument.
    Buffer b = render(1.25, [&](double) {
        float n = (float)rng.range(-1, 1);
        return low.process(n) * 0.6 + band.process(n) * 1.5 * (0.8 + 0.2 * wob.sine(13));
    });
    make_loop(b, 1.0, 0.25);
    return b;
}

Buffer crash_sound()
{
    Rng rng(25);
    Buffer b = render(1.6, [&](double t) { return rng.range(-1, 1) * env(t, 0.003, 0.35); });
    // Sweep the noise down with a chain of one-pole filters (cheap, smooth).
    double y = 0, y2 = 0;
    for (size_t i = 0; i < b.size(); i++) {
        double t = (double)i / RATE;
        // One-pole coefficient for a cutoff that falls from 3620 Hz at t = 0 to about 226 Hz at t
        // = 1; two such stages in series make a steeper slope.
        double a = 1 - std::exp(-2 * PI * (3500 * std::exp(-t * 3.5) + 120) / RATE);
        y += a * (b[i] - y);
        y2 += a * (y - y2);
        b[i] = (float)y2;
    }
    Osc o;
    add(b, render(1.0, [&](double t) { return o.sine(60 - 25 * t) * env(t, 0.003, 0.3); }), 0.8);
    add(b, noise_burst(0.1, 0.02, 8000, 1000, 26), 0.4);
    return b;
}

Buffer die_sound()
{
    Osc o, v;
    return render(0.8, [&](double t) {
        // Falls from 420 Hz to about 72 Hz at 0.8 s, with a 7 Hz vibrato of plus or minus 3%.
        double f = 420 * std::exp(-t * 2.2) * (1 + 0.03 * v.sine(7));
        return (o.tri(f) * 0.7) * env(t, 0.01, 0.3);
    });
}

Buffer train_loop()
{
    // Four chugs a second over a low rumble; one second repeats exactly.
    Rng rng(27);
    Biquad low = Biquad::lowpass(700, 0.7), rumble = Biquad::lowpass(90, 0.7);
    Buffer b = render(1.3, [&](double t) {
        float n = (float)rng.range(-1, 1);
        double beat = std::fmod(t, 0.25);
        // A chug starts every 0.25 s, and every second one is at 0.7 level; the half-second
        // pattern divides 1 s exactly, so one second repeats.
        double chug = std::exp(-beat / 0.05) * (std::fmod(t, 0.5) < 0.25 ? 1.0 : 0.7);
        return low.process(n) * chug * 1.4 + rumble.process(n) * 3.0;
    });
    make_loop(b, 1.0, 0.3);
    return b;
}

// --------------------------------------------------------------- voices

// A tiny formant voice: a buzzing source through three vowel resonances. Good enough
// for the quick-chat lines, which come out as short friendly robot phrases.
struct Vowel
{
    double f1, f2, f3;
};

// The first three formant frequencies in Hz for each vowel, which set the three band-pass centres
// in speak.
const Vowel VOWEL_A = {730, 1090, 2440}, VOWEL_E = {530, 1840, 2480}, VOWEL_I = {390, 1990, 2550},
            VOWEL_O = {570, 840, 2410}, VOWEL_U = {440, 1020, 2240}, VOWEL_EE = {270, 2290, 3010};

struct Syllable
{
    Vowel vowel;
    double seconds, pitch; // pitch in Hz at the syllable's start
    double pitch_end;
    bool breath; // starts with an h / s like hiss
};

Buffer speak(const std::vector<Syllable>& syllables)
{
    Buffer out;
    Rng rng(31);
    Osc src;
    double at = 0;
    for (const Syllable& s : syllables) {
        size_t n = (size_t)(s.seconds * RATE);
        Buffer b(n);
        for (size_t i = 0; i < n; i++) {
            // Here t is the fraction of the syllable from 0 to 1, not seconds, so the glide and
            // envelope stretch with the syllable length.
            double t = (double)i / n;
            double f0 = s.pitch + (s.pitch_end - s.pitch) * t;
            double p = src.phase;
            // The phase is read before tri advances it; the pulse over the first tenth of each
            // cycle adds the harmonics the formant filters shape.
            double buzz = src.tri(f0) * 0.3 + (p < 0.1 ? 1.0 : 0.0); // pulse-rich source
            // Ramps in over the first twelfth of the syllable and out over the last eighth.
            double amp = std::min(1.0, t * 12) * std::min(1.0, (1 - t) * 8);
            double x = buzz * amp;
            if (s.breath && t < 0.18)
                x = rng.range(-1, 1) * 0.5 * (0.18 - t) / 0.18 + x * t / 0.18;
            b[i] = (float)x;
        }
        // Each syllable rings through the three resonances of its vowel.
        Biquad r1 = Biquad::bandpass(s.vowel.f1, 6), r2 = Biquad::bandpass(s.vowel.f2, 8),
               r3 = Biquad::bandpass(s.vowel.f3, 10);
        for (float& x : b)
            x = r1.process(x) * 1.0f + r2.process(x) * 0.6f + r3.process(x) * 0.3f;
        // Syllables sit back to back, and new filters per syllable mean each one starts without
        // the previous one's ringing.
        add(out, b, 1, at);
        at += s.seconds;
    }
    return out;
}

Buffer hello_sound()
{
    return speak({{VOWEL_E, 0.22, 190, 210, true}, {VOWEL_O, 0.34, 230, 170, false}});
}

Buffer only_a_game_sound()
{
    // "it is only a game"
    return speak({{VOWEL_I, 0.12, 200, 205, false}, {VOWEL_I, 0.14, 205, 200, true},
        {VOWEL_O, 0.16, 220, 215, false}, {VOWEL_EE, 0.12, 210, 200, false}, {VOWEL_A, 0.10, 190, 190, false},
        {VOWEL_E, 0.36, 230, 160, false}});
}

// --------------------------------------------------------------- jingles for the server script

Buffer jingle(const std::vector<std::pair<double, double>>& notes, double step, double decay)
{
    Buffer b;
    for (size_t i = 0; i < notes.size(); i++) {
        double f = note_freq(notes[i].first);
        Osc a, c;
        // Each note lasts its length plus three decay time constants, so its tail fades to about
        // 5% and overlaps the notes that follow it step seconds later.
        Buffer n = render(notes[i].second + decay * 3, [&](double t) {
            return (a.square(f, 0.25) * 0.3 + c.sine(f * 0.5) * 0.5) * env(t, 0.005, decay);
        });
        add(b, n, 0.6, i * step);
    }
    return b;
}

struct Sound
{
    const char* name;
    Buffer (*make)();
};

Buffer walk1()
{
    return step_sound(41, 1.0);
}
Buffer walk2()
{
    return step_sound(42, 1.15);
}
Buffer pickup_sound()
{
    return jingle({{67, 0.1}, {74, 0.2}}, 0.1, 0.12);
}
Buffer capture_sound()
{
    return jingle({{60, 0.1}, {64, 0.1}, {67, 0.1}, {72, 0.4}}, 0.12, 0.25);
}
Buffer drop_sound()
{
    return jingle({{71, 0.1}, {64, 0.2}}, 0.12, 0.15);
}
Buffer return_sound()
{
    return jingle({{64, 0.1}, {67, 0.1}, {64, 0.2}}, 0.1, 0.15);
}
Buffer start_sound()
{
    return jingle({{55, 0.2}, {60, 0.2}, {67, 0.5}}, 0.18, 0.3);
}
Buffer roundend_sound()
{
    return jingle({{60, 0.1}, {64, 0.1}, {67, 0.1}, {72, 0.3}, {67, 0.1}, {72, 0.6}}, 0.15, 0.35);
}

// Looping sounds are marked by name: they must not be softened at their ends.
const Sound SOUNDS[] = {
    {"select", select_sound},
    {"heal", heal_sound},
    {"build", build_sound},
    {"blockdestroy", blockdestroy_sound},
    {"hit2", hit2_sound},
    {"hit", hit_sound},
    {"blockhit", blockhit_sound},
    {"jump", jump_sound},
    {"land", land_sound},
    {"walk1", walk1},
    {"walk2", walk2},
    {"pickaxe", pickaxe_sound},
    {"shoot1", shoot1_sound},
    {"shoot2", shoot2_sound},
    {"shoot3", shoot3_sound},
    {"rocket", rocket_loop},
    {"crash", crash_sound},
    {"die", die_sound},
    {"train", train_loop},
    {"hello", hello_sound},
    {"it is only a game", only_a_game_sound},
    // Played by the bundled server script.
    {"pickup", pickup_sound},
    {"capture", capture_sound},
    {"drop", drop_sound},
    {"return", return_sound},
    {"start", start_sound},
    {"roundend", roundend_sound},
};

} // namespace

const std::vector<std::string>& sound_names()
{
    // Built once on first call, in the same order as SOUNDS.
    static std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const Sound& s : SOUNDS)
            v.push_back(s.name);
        return v;
    }();
    return names;
}

bool generate_sounds(const std::string& game)
{
    bool ok = true;
    // Serials count up from 1000, one per sound, so each file gets its own stream serial and the
    // same output on every run.
    int serial = 1000;
    for (const Sound& s : SOUNDS) {
        Buffer b = s.make();
        std::string name = s.name;
        // The two loops are matched by name and keep their ends intact, so their last and first
        // samples still join smoothly.
        if (name != "rocket" && name != "train")
            soften_ends(b, 0.004);
        normalize(b, 0.8f); // headroom: the encoder overshoots on hard edges
        // The write comes before && ok, so a failed sound does not stop the remaining sounds from
        // being written.
        ok = write_ogg(game + "/data/sounds/" + name + ".ogg", b, 1, RATE, 0.4f, serial++) && ok;
    }
    return ok;
}

} // namespace datagen
