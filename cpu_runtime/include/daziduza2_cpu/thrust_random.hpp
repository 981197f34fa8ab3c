// thrust::random on the cpu backend: the engines and distributions of
// <thrust/random.h>, with Thrust's names and interfaces (an engine's min and
// max are constants, not functions, as in Thrust). Included by the stand-in's
// <thrust/random.h> and <thrust/random/...>.
//
// The engines are the standard's algorithms and seedings: the linear
// congruential engines (minstd_rand0, minstd_rand, default_random_engine =
// minstd_rand), subtract-with-carry (ranlux24_base, ranlux48_base, each word
// seeded with one draw of the LCG 40014 mod 2147483563, as Thrust's are, where
// the standard takes two 32-bit draws for a 48-bit word), the
// discard-block engines (ranlux24, ranlux48), and taus88, L'Ecuyer's three
// Tausworthe generators combined by xor. discard(n) of a linear
// congruential engine jumps (a^n mod m); the others step.
//
// The distributions, as nvcc compiles Thrust's for a GPU (so a kernel draws
// the GPU's numbers): with u = (x - min) / (max - min + 1) of a draw x,
// computed in the result type (double for uniform_int_distribution),
// uniform_real_distribution gives fma(u, b - a, a) and
// uniform_int_distribution the integer part of fma(u, b - a + 1, a);
// normal_distribution folds the draw about the middle of the engine's range
// and gives mean +- stddev * sqrt(2) * erfcinv(2u) with u the folded draw's
// cell centre, the sign that of the half, one draw per number. erfcinv is
// the stand-in's (within an ulp), so normal numbers may differ from a GPU's
// in the last bits; the uniform ones are a GPU's bit for bit.
#pragma once

#include <daziduza2_cpu/cuda_api.hpp>
#include <daziduza2_cpu/math_functions.hpp>

#include <cmath>
#include <cstdint>
#include <istream>
#include <limits>
#include <ostream>
#include <type_traits>
#include <utility>

namespace thrust {
namespace random {

template <class UIntType, UIntType a, UIntType c, UIntType m>
class linear_congruential_engine {
public:
    using result_type = UIntType;
    static const result_type multiplier = a;
    static const result_type increment = c;
    static const result_type modulus = m;
    static const result_type min = c == 0u ? 1u : 0u;
    static const result_type max = m - 1u;
    static const result_type default_seed = 1u;

    explicit linear_congruential_engine(result_type s = default_seed) { seed(s); }
    void seed(result_type s = default_seed)
    {
        x_ = result_type(std::uint64_t(s) % m);
        if (c % m == 0u && x_ == 0u) x_ = 1u;
    }
    result_type operator()()
    {
        x_ = step(x_, a, c);
        return x_;
    }
    // a^z x + c (a^z - 1) / (a - 1), by squaring the map x -> a x + c.
    void discard(unsigned long long z)
    {
        std::uint64_t mul = a % m, add = c % m, total_mul = 1, total_add = 0;
        for (; z != 0; z >>= 1) {
            if (z & 1u) {
                total_mul = mulmod(total_mul, mul);
                total_add = (mulmod(total_add, mul) + add) % m;
            }
            add = (mulmod(add, mul) + add) % m;
            mul = mulmod(mul, mul);
        }
        x_ = result_type((mulmod(x_, total_mul) + total_add) % m);
    }

    friend bool operator==(const linear_congruential_engine& l, const linear_congruential_engine& r) { return l.x_ == r.x_; }
    friend bool operator!=(const linear_congruential_engine& l, const linear_congruential_engine& r) { return l.x_ != r.x_; }
    template <class C, class Tr>
    friend std::basic_ostream<C, Tr>& operator<<(std::basic_ostream<C, Tr>& os, const linear_congruential_engine& e)
    {
        return os << e.x_;
    }
    template <class C, class Tr>
    friend std::basic_istream<C, Tr>& operator>>(std::basic_istream<C, Tr>& is, linear_congruential_engine& e)
    {
        return is >> e.x_;
    }

private:
    static std::uint64_t mulmod(std::uint64_t x, std::uint64_t y)
    {
        return std::uint64_t((unsigned __int128)x * y % m);
    }
    static result_type step(result_type x, std::uint64_t mul, std::uint64_t add) { return result_type((mulmod(x, mul) + add) % m); }

    result_type x_;
};

// x_i = x_{i-s} - x_{i-r} - carry mod 2^w.
template <class UIntType, std::size_t w, std::size_t s, std::size_t r>
class subtract_with_carry_engine {
    static constexpr UIntType kMask = w == std::numeric_limits<UIntType>::digits ? UIntType(~UIntType(0)) : UIntType((UIntType(1) << w) - 1u);

public:
    using result_type = UIntType;
    static const std::size_t word_size = w;
    static const std::size_t short_lag = s;
    static const std::size_t long_lag = r;
    static const result_type min = 0;
    static const result_type max = kMask;
    static const result_type default_seed = 19780503u;

    explicit subtract_with_carry_engine(result_type value = default_seed) { seed(value); }
    void seed(result_type value = default_seed)
    {
        linear_congruential_engine<std::uint32_t, 40014u, 0u, 2147483563u> e(value == 0u ? std::uint32_t(default_seed) : std::uint32_t(value));
        for (std::size_t j = 0; j < r; ++j) x_[j] = result_type(e() & kMask);
        carry_ = x_[r - 1] == 0 ? 1 : 0;
        k_ = 0;
    }
    result_type operator()()
    {
        // x_[k_] holds x_{i-r}; x_{i-s} is s places before the newest.
        const std::size_t short_index = (k_ + r - s) % r;
        const result_type xs = x_[short_index], xr = x_[k_];
        const result_type y = result_type((xs - xr - carry_) & kMask);
        carry_ = xs < xr || result_type(xs - xr) < carry_ ? 1 : 0;
        x_[k_] = y;
        k_ = (k_ + 1) % r;
        return y;
    }
    void discard(unsigned long long z)
    {
        for (; z != 0; --z) (*this)();
    }
    friend bool operator==(const subtract_with_carry_engine& a, const subtract_with_carry_engine& b)
    {
        if (a.carry_ != b.carry_) return false;
        for (std::size_t j = 0; j < r; ++j)
            if (a.x_[(a.k_ + j) % r] != b.x_[(b.k_ + j) % r]) return false;
        return true;
    }
    friend bool operator!=(const subtract_with_carry_engine& a, const subtract_with_carry_engine& b) { return !(a == b); }

private:
    result_type x_[r];
    result_type carry_;
    std::size_t k_;
};

// Of each block of p draws, the first r are kept.
template <class Engine, std::size_t p, std::size_t r>
class discard_block_engine {
public:
    using base_type = Engine;
    using result_type = typename Engine::result_type;
    static const std::size_t block_size = p;
    static const std::size_t used_block = r;
    static const result_type min = Engine::min;
    static const result_type max = Engine::max;

    discard_block_engine() = default;
    explicit discard_block_engine(result_type s) : e_(s) {}
    explicit discard_block_engine(const Engine& e) : e_(e) {}
    void seed() { e_.seed(), n_ = 0; }
    void seed(result_type s) { e_.seed(s), n_ = 0; }
    result_type operator()()
    {
        if (n_ >= r) {
            e_.discard(p - n_);
            n_ = 0;
        }
        ++n_;
        return e_();
    }
    void discard(unsigned long long z)
    {
        for (; z != 0; --z) (*this)();
    }
    const base_type& base() const { return e_; }
    friend bool operator==(const discard_block_engine& a, const discard_block_engine& b) { return a.n_ == b.n_ && a.e_ == b.e_; }
    friend bool operator!=(const discard_block_engine& a, const discard_block_engine& b) { return !(a == b); }

private:
    Engine e_{};
    std::size_t n_ = 0;
};

// A Tausworthe generator: z's top k bits shifted by s, xor the feedback.
template <class UIntType, std::size_t w, std::size_t k, std::size_t q, std::size_t s>
class linear_feedback_shift_engine {
    static constexpr UIntType kWordMask = w == std::numeric_limits<UIntType>::digits ? UIntType(~UIntType(0)) : UIntType((UIntType(1) << w) - 1u);

public:
    using result_type = UIntType;
    static const std::size_t word_size = w;
    static const std::size_t exponent1 = k;
    static const std::size_t exponent2 = q;
    static const std::size_t step_size = s;
    static const result_type min = 0;
    static const result_type max = kWordMask;
    static const result_type default_seed = 341u;

    explicit linear_feedback_shift_engine(result_type value = default_seed) { seed(value); }
    void seed(result_type value = default_seed) { z_ = value; }
    result_type operator()()
    {
        const UIntType top = UIntType(kWordMask << (w - k)) & kWordMask;
        const UIntType b = UIntType((((z_ << q) ^ z_) & kWordMask) >> (k - s));
        z_ = UIntType((((z_ & top) << s) ^ b) & kWordMask);
        return z_;
    }
    void discard(unsigned long long z)
    {
        for (; z != 0; --z) (*this)();
    }
    friend bool operator==(const linear_feedback_shift_engine& a, const linear_feedback_shift_engine& b) { return a.z_ == b.z_; }
    friend bool operator!=(const linear_feedback_shift_engine& a, const linear_feedback_shift_engine& b) { return a.z_ != b.z_; }

private:
    result_type z_;
};

// (e1() << shift1) ^ (e2() << shift2), both engines seeded alike.
template <class Engine1, std::size_t shift1, class Engine2, std::size_t shift2>
class xor_combine_engine {
public:
    using base1_type = Engine1;
    using base2_type = Engine2;
    using result_type = std::common_type_t<typename Engine1::result_type, typename Engine2::result_type>;
    static const std::size_t shift1_value = shift1;
    static const std::size_t shift2_value = shift2;
    static const result_type min = 0;
    static const result_type max = std::numeric_limits<result_type>::max();

    xor_combine_engine() = default;
    explicit xor_combine_engine(result_type s) : e1_(typename Engine1::result_type(s)), e2_(typename Engine2::result_type(s)) {}
    void seed() { e1_.seed(), e2_.seed(); }
    void seed(result_type s) { e1_.seed(typename Engine1::result_type(s)), e2_.seed(typename Engine2::result_type(s)); }
    result_type operator()() { return result_type((result_type(e1_()) << shift1) ^ (result_type(e2_()) << shift2)); }
    void discard(unsigned long long z)
    {
        for (; z != 0; --z) (*this)();
    }
    const base1_type& base1() const { return e1_; }
    const base2_type& base2() const { return e2_; }
    friend bool operator==(const xor_combine_engine& a, const xor_combine_engine& b) { return a.e1_ == b.e1_ && a.e2_ == b.e2_; }
    friend bool operator!=(const xor_combine_engine& a, const xor_combine_engine& b) { return !(a == b); }

private:
    Engine1 e1_{};
    Engine2 e2_{};
};

using minstd_rand0 = linear_congruential_engine<std::uint32_t, 16807u, 0u, 2147483647u>;
using minstd_rand = linear_congruential_engine<std::uint32_t, 48271u, 0u, 2147483647u>;
using default_random_engine = minstd_rand;
using ranlux24_base = subtract_with_carry_engine<std::uint32_t, 24, 10, 24>;
using ranlux48_base = subtract_with_carry_engine<std::uint64_t, 48, 5, 12>;
using ranlux24 = discard_block_engine<ranlux24_base, 223, 23>;
using ranlux48 = discard_block_engine<ranlux48_base, 389, 11>;
using taus88 = xor_combine_engine<linear_feedback_shift_engine<std::uint32_t, 32, 31, 13, 12>, 0,
                                  xor_combine_engine<linear_feedback_shift_engine<std::uint32_t, 32, 29, 2, 4>, 0,
                                                     linear_feedback_shift_engine<std::uint32_t, 32, 28, 3, 17>, 0>,
                                  0>;

namespace stand_in {
// (x - min) / (max - min + 1) of a draw, in R: in [0, 1).
template <class R, class Engine>
R unit(Engine& urng)
{
    const auto x = urng();
    return R(x - Engine::min) / (R(Engine::max) - R(Engine::min) + R(1));
}
}  // namespace stand_in

namespace stand_in {
// What the distributions share: two parameters, kept as a pair, and a draw
// with the distribution's own parameters.
template <class Derived, class T>
class two_parameters {
public:
    using result_type = T;
    using param_type = std::pair<T, T>;

    void reset() {}
    param_type param() const { return p_; }
    void param(const param_type& p) { p_ = p; }
    template <class Engine>
    result_type operator()(Engine& urng)
    {
        return static_cast<Derived&>(*this)(urng, p_);
    }

protected:
    two_parameters(T first, T second) : p_(first, second) {}
    explicit two_parameters(const param_type& p) : p_(p) {}
    param_type p_;
};
}  // namespace stand_in

template <class RealType = double>
class uniform_real_distribution : public stand_in::two_parameters<uniform_real_distribution<RealType>, RealType> {
    using base = stand_in::two_parameters<uniform_real_distribution<RealType>, RealType>;

public:
    using typename base::param_type;
    using typename base::result_type;
    using base::operator();

    explicit uniform_real_distribution(RealType a = 0, RealType b = 1) : base(a, b) {}
    explicit uniform_real_distribution(const param_type& p) : base(p) {}
    template <class Engine>
    result_type operator()(Engine& urng, const param_type& p)
    {
        return std::fma(stand_in::unit<RealType>(urng), p.second - p.first, p.first);
    }
    result_type a() const { return this->p_.first; }
    result_type b() const { return this->p_.second; }
    result_type min() const { return a(); }
    result_type max() const { return b(); }
};

template <class IntType = int>
class uniform_int_distribution : public stand_in::two_parameters<uniform_int_distribution<IntType>, IntType> {
    using base = stand_in::two_parameters<uniform_int_distribution<IntType>, IntType>;

public:
    using typename base::param_type;
    using typename base::result_type;
    using base::operator();

    explicit uniform_int_distribution(IntType a = 0, IntType b = std::numeric_limits<IntType>::max()) : base(a, b) {}
    explicit uniform_int_distribution(const param_type& p) : base(p) {}
    template <class Engine>
    result_type operator()(Engine& urng, const param_type& p)
    {
        const double span = double(p.second) - double(p.first) + 1.0;
        return IntType(std::fma(stand_in::unit<double>(urng), span, double(p.first)));
    }
    result_type a() const { return this->p_.first; }
    result_type b() const { return this->p_.second; }
    result_type min() const { return a(); }
    result_type max() const { return b(); }
};

template <class RealType = double>
class normal_distribution : public stand_in::two_parameters<normal_distribution<RealType>, RealType> {
    using base = stand_in::two_parameters<normal_distribution<RealType>, RealType>;

public:
    using typename base::param_type;
    using typename base::result_type;
    using base::operator();

    explicit normal_distribution(RealType mean = 0, RealType stddev = 1) : base(mean, stddev) {}
    explicit normal_distribution(const param_type& p) : base(p) {}
    // The lower half of the range gives the lower tail; the upper half is
    // folded onto it, so that neither tail loses precision.
    template <class Engine>
    result_type operator()(Engine& urng, const param_type& p)
    {
        using U = typename Engine::result_type;
        const U x = urng();
        const U below = U(x - Engine::min), half = U(U(Engine::max - Engine::min) / 2u);
        const bool upper = below > half;
        const U folded = upper ? U(Engine::max - x) : below;
        const RealType cell = RealType(1) / (RealType(Engine::max) - RealType(Engine::min) + RealType(1));
        const RealType u = std::fma(RealType(folded), cell, cell / 2);
        const RealType tail = erfcinv_of(u + u);
        const RealType sqrt2 = RealType(1.41421356237309504880L);
        return std::fma(upper ? sqrt2 * p.second : -(sqrt2 * p.second), tail, p.first);
    }
    result_type mean() const { return this->p_.first; }
    result_type stddev() const { return this->p_.second; }
    result_type min() const { return -std::numeric_limits<RealType>::infinity(); }
    result_type max() const { return std::numeric_limits<RealType>::infinity(); }

private:
    static float erfcinv_of(float z) { return ::erfcinvf(z); }
    static double erfcinv_of(double z) { return ::erfcinv(z); }
};

}  // namespace random

using random::default_random_engine;
using random::minstd_rand;
using random::minstd_rand0;
using random::normal_distribution;
using random::ranlux24;
using random::ranlux24_base;
using random::ranlux48;
using random::ranlux48_base;
using random::taus88;
using random::uniform_int_distribution;
using random::uniform_real_distribution;

}  // namespace thrust
