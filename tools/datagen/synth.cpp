// Small synthesiser of the data generator.
#include "synth.h"

#include <algorithm>

namespace datagen {

static Biquad make(double b0, double b1, double b2, double a0, double a1, double a2)
{
    return Biquad(b0, b1, b2, a0, a1, a2);
}

Biquad Biquad::lowpass(double freq, double q)
{
    // The frequency is capped at 0.45 × RATE (19845 Hz) so that w stays below pi. alpha sets the
    // bandwidth from q. For example, freq 1000 gives w ≈ 0.1425, and q 0.707 gives alpha ≈ 0.1004.
    double w = 2 * PI * std::min(freq, RATE * 0.45) / RATE, alpha = std::sin(w) / (2 * q);
    double c = std::cos(w);
    // These coefficients are not normalised; the Biquad constructor divides them all by a0.
    return make((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

Biquad Biquad::highpass(double freq, double q)
{
    double w = 2 * PI * std::min(freq, RATE * 0.45) / RATE, alpha = std::sin(w) / (2 * q);
    double c = std::cos(w);
    return make((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

Biquad Biquad::bandpass(double freq, double q)
{
    double w = 2 * PI * std::min(freq, RATE * 0.45) / RATE, alpha = std::sin(w) / (2 * q);
    double c = std::cos(w);
    return make(alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha);
}

void normalize(Buffer& b, float peak)
{
    float m = 0;
    for (float v : b)
        m = std::max(m, std::fabs(v));
    // A silent buffer (m == 0) is left unchanged instead of dividing by zero.
    if (m > 0)
        for (float& v : b)
            v *= peak / m;
}

void make_loop(Buffer& b, double loop_seconds, double fade_seconds)
{
    size_t loop = (size_t)(loop_seconds * RATE), fade = (size_t)(fade_seconds * RATE);
    // If the buffer is shorter than loop plus fade, the zero padding makes the start blend with
    // silence.
    b.resize(loop + fade, 0.0f);
    for (size_t i = 0; i < fade; i++) {
        double t = (double)i / fade;
        // At i = 0, t is 0, so the first sample becomes b[loop], the sample just past the cut.
        // This makes the wrap seamless.
        b[i] = (float)(b[i] * t + b[loop + i] * (1 - t));
    }
    b.resize(loop);
}

void soften_ends(Buffer& b, double seconds)
{
    // n is capped at half the buffer so that the fade-in and fade-out never overlap.
    size_t n = std::min(b.size() / 2, (size_t)(seconds * RATE));
    for (size_t i = 0; i < n; i++) {
        // The gain runs from 0 at the outermost sample up to (n-1)/n.
        float g = (float)i / n;
        b[i] *= g;
        b[b.size() - 1 - i] *= g;
    }
}

} // namespace datagen
