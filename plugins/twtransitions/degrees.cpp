/*
 * Answers sine and cosine of whole degrees from tables rounded to six decimals and built once, on
 * the first call.
 */
#include <array>
#include <cmath>

#include "shared.h"

namespace tw {

namespace {

struct Tables {
    std::array<double, 360> cosine{}, sine{};
    Tables()
    {
        const double pi = 3.14159265358979323846;
        for (int d = 0; d < 360; ++d) {
            // Adding 0.0 turns a negative zero into a plain zero.
            cosine[size_t(d)] = std::round(std::cos(d * pi / 180.0) * 1e6) / 1e6 + 0.0;
            sine[size_t(d)] = std::round(std::sin(d * pi / 180.0) * 1e6) / 1e6 + 0.0;
        }
        cosine[90] = cosine[270] = sine[0] = sine[180] = 0.0;
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

int reduce(int degree)
{
    degree %= 360;
    // For example, -90 keeps the remainder -90 and becomes 270.
    return degree < 0 ? degree + 360 : degree;
}

} // namespace

double degCos(int degree) { return tables().cosine[size_t(reduce(degree))]; }

double degSin(int degree) { return tables().sine[size_t(reduce(degree))]; }

} // namespace tw
