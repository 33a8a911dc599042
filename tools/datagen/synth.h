// Small synthesiser of the data generator: oscillators, envelopes and filters.
#pragma once

#include "datagen.h"

#include <cmath>
#include <vector>

namespace datagen {

const int RATE = 44100;
const double PI = 3.14159265358979323846;

using Buffer = std::vector<float>;

// RBJ biquad (direct form I).
class Biquad
{
public:
    static Biquad lowpass(double freq, double q);
    static Biquad highpass(double freq, double q);
    static Biquad bandpass(double freq, double q); // 0 dB peak gain
    Biquad(double b0, double b1, double b2, double a0, double a1, double a2)
        : b0(b0 / a0), b1(b1 / a0), b2(b2 / a0), a1(a1 / a0), a2(a2 / a0)
    { }
    float process(float x)
    {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return (float)y;
    }

private:
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

inline double note_freq(double midi)
{
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// Scales every sample so that the loudest one has the given magnitude.
void normalize(Buffer& b, float peak);
// Makes the buffer loop without a click: its last `fade` seconds are blended into its start.
// The buffer must hold the loop plus `fade` seconds; it is cut to the loop length.
void make_loop(Buffer& b, double loop_seconds, double fade_seconds);
// Short fade-in and fade-out against clicks at the ends of one-shot sounds.
void soften_ends(Buffer& b, double seconds);

} // namespace datagen
