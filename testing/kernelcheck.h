// The kernel check: every kernel family (DV, Motion-JPEG, video encoder, scaler and colour
// conversions, ...) registers how it picks its forms from a processor feature word and a check
// that compares the form picked for a word with its reference (the plain form, word 0). One test
// program (test_kernels) runs every family under every forced feature word, on random, extreme
// and edge-size data; a difference names the family, the form, the case, the size and the first
// differing index. Families that may differ from the reference state their bound.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vmcheck {

// A processor feature word as VM_CPU_FEATURES forces it.
struct FeatureWord {
    const char* name;
    uint32_t word;
};
// Every word the check forces: plain, MMX, MMX with CMOV, 3DNow!, SSE integer, SSE2, SSE2 + SSE3.
const std::vector<FeatureWord>& featureWords();

class Check;

struct Family {
    const char* name;
    // Name of the form the family picks for a feature word; "plain" is the reference.
    const char* (*formFor)(uint32_t word);
    // Compares the form picked for check.word() with the reference.
    void (*run)(Check& check);
};

// Registers a family (at start-up, through VM_KERNEL_FAMILY).
bool addFamily(const Family& family);
const std::vector<Family>& families();

// VM_KERNEL_FAMILY(Id, "name", formFor) { ... check body using c ... }
#define VM_KERNEL_FAMILY(id, name, formFor)                                                                           \
    static void id##KernelCheck(::vmcheck::Check& c);                                                                 \
    [[maybe_unused]] static const bool id##KernelCheckAdded = ::vmcheck::addFamily({name, formFor, id##KernelCheck}); \
    static void id##KernelCheck(::vmcheck::Check& c)

// Forces VM_CPU_FEATURES to a word while in scope, for code that reads the setting itself.
class ForcedWord {
public:
    explicit ForcedWord(uint32_t word)
    {
        const char* old = std::getenv("VM_CPU_FEATURES");
        had_ = old != nullptr;
        saved_ = old ? old : "";
        setenv("VM_CPU_FEATURES", std::to_string(word).c_str(), 1);
    }
    ~ForcedWord()
    {
        if (had_)
            setenv("VM_CPU_FEATURES", saved_.c_str(), 1);
        else
            unsetenv("VM_CPU_FEATURES");
    }
    ForcedWord(const ForcedWord&) = delete;
    ForcedWord& operator=(const ForcedWord&) = delete;

private:
    std::string saved_;
    bool had_;
};

// A case description built like a stream: describe() << "idct block " << i.
struct describe {
    std::ostringstream s;
    template <class T>
    describe& operator<<(const T& v)
    {
        s << v;
        return *this;
    }
    operator std::string() const { return s.str(); }
};

// Extreme patterns of a block of n values between lo and hi: all hi, all lo, checkerboard (with
// a row width of 8), alternating values, alternating rows, hi at the first place only.
enum { kExtremePatterns = 6 };

// Test data of kernels: random, extreme and sparse blocks, edge sizes.
class Data {
public:
    explicit Data(uint32_t seed) : rng_(seed) {}
    std::mt19937& rng() { return rng_; }

    // Uniform random values in lo..hi.
    template <class T>
    std::vector<T> random(size_t n, long lo, long hi)
    {
        std::uniform_int_distribution<long> d(lo, hi);
        std::vector<T> v(n);
        for (auto& x : v) x = T(d(rng_));
        return v;
    }
    // Extreme pattern k (0 .. kExtremePatterns-1) of n values.
    template <class T>
    static std::vector<T> extreme(int k, size_t n, long lo, long hi)
    {
        std::vector<T> v(n);
        for (size_t i = 0; i < n; ++i) {
            bool high = false;
            switch (k % kExtremePatterns) {
                case 0:
                    high = true;
                    break;
                case 1:
                    high = false;
                    break;
                case 2:
                    high = ((i + i / 8) & 1) != 0;
                    break;
                case 3:
                    high = (i & 1) != 0;
                    break;
                case 4:
                    high = ((i / 8) & 1) == 0;
                    break;
                default:
                    high = i == 0;
                    break;
            }
            v[i] = T(high ? hi : lo);
        }
        return v;
    }
    // The extreme patterns, then `randomCount` random blocks, then sparse blocks (a few random
    // values among zeros, as after quantisation), each of n values.
    template <class T>
    std::vector<std::vector<T>> blocks(size_t n, long lo, long hi, int randomCount = 200, int sparseCount = 50)
    {
        std::vector<std::vector<T>> out;
        for (int k = 0; k < kExtremePatterns; ++k) out.push_back(extreme<T>(k, n, lo, hi));
        for (int i = 0; i < randomCount; ++i) out.push_back(random<T>(n, lo, hi));
        std::uniform_int_distribution<long> d(lo, hi);
        for (int i = 0; i < sparseCount; ++i) {
            std::vector<T> b(n, T(lo <= 0 && hi >= 0 ? 0 : lo));
            for (int j = 0; j < 4; ++j) b[rng_() % n] = T(d(rng_));
            out.push_back(b);
        }
        return out;
    }
    // Lengths around the multiples of a kernel's step up to `largest`: 0, 1, step-1, step,
    // step+1, 2 step-1, 2 step, 2 step+1, ..., and `largest` itself.
    static std::vector<int> edgeSizes(int step, int largest)
    {
        std::vector<int> v = {0, 1};
        for (int m = step; m <= largest && m <= 8 * step; m += step)
            for (int d : {m - 1, m, m + 1})
                if (d > v.back() && d <= largest) v.push_back(d);
        if (largest > v.back()) v.push_back(largest);
        return v;
    }

protected:
    std::mt19937 rng_;
};

class Check : public Data {
public:
    Check(const Family& family, uint32_t word);

    uint32_t word() const { return word_; }
    const char* family() const { return family_.name; }
    const std::string& form() const { return form_; }
    bool isReference() const { return form_ == "plain"; }
    // True when got equals ref (within `bound`, the family's stated allowed difference); else a
    // test failure names family, form, what, size and the first differing index. After a few
    // failures the check stops reporting (the count still shows in the summary).
    template <class T>
    bool same(const std::string& what, size_t size, const T* ref, const T* got, size_t n, long bound = 0)
    {
        for (size_t i = 0; i < n; ++i) {
            const long a = long(ref[i]), b = long(got[i]);
            if (std::labs(a - b) > bound) {
                std::ostringstream s;
                s << "reference " << a << ", form " << b;
                fail(what, size, i, s.str(), bound);
                return false;
            }
        }
        return true;
    }
    template <class T>
    bool same(const std::string& what, const std::vector<T>& ref, const std::vector<T>& got, long bound = 0)
    {
        if (ref.size() != got.size()) {
            fail(what, ref.size(), 0, "lengths " + std::to_string(ref.size()) + " and " + std::to_string(got.size()),
                 bound);
            return false;
        }
        return same(what, ref.size(), ref.data(), got.data(), ref.size(), bound);
    }
    bool sameValue(const std::string& what, size_t size, long ref, long got, long bound = 0)
    {
        return same(what, size, &ref, &got, 1, bound);
    }
    int failures() const { return failures_; }

private:
    void fail(const std::string& what, size_t size, size_t index, const std::string& detail, long bound);

    const Family& family_;
    uint32_t word_;
    std::string form_;
    int failures_ = 0;
};

} // namespace vmcheck
