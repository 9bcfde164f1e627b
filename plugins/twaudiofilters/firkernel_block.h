// The SIMD forms of the FIR convolution as one template over a small policy of vector
// operations (V: the vector type, its lane count, set1, load, store, add, mul), included by each
// form's own file, which the compiler builds for that form's instructions.
#pragma once

namespace firsimd {

// M vectors of V::lanes samples from x on: their sums over the taps, times the gain.
template <class V, int M>
inline void block(const float* x, const float* h, int n, int stride, typename V::type g, float* out)
{
    const typename V::type h0 = V::set1(h[0]);
    typename V::type a[M];
    for (int m = 0; m < M; ++m) a[m] = V::mul(h0, V::load(x + V::lanes * m));
    const float* up = x + stride;
    const float* down = x - stride;
    for (int k = 1; k < n; ++k, up += stride, down -= stride) {
        const typename V::type hk = V::set1(h[k]);
        for (int m = 0; m < M; ++m)
            a[m] = V::add(a[m], V::mul(hk, V::add(V::load(up + V::lanes * m), V::load(down + V::lanes * m))));
    }
    for (int m = 0; m < M; ++m) V::store(out + V::lanes * m, V::mul(a[m], g));
}

// Eight vectors a pass over the taps, then one; returns the samples done (the rest is left over).
template <class V>
inline int run(const float* x, const float* h, int n, int stride, float gain, float* out, int count)
{
    const typename V::type g = V::set1(gain);
    int i = 0;
    for (; i + 8 * V::lanes <= count; i += 8 * V::lanes) block<V, 8>(x + i, h, n, stride, g, out + i);
    for (; i + V::lanes <= count; i += V::lanes) block<V, 1>(x + i, h, n, stride, g, out + i);
    return i;
}

} // namespace firsimd
