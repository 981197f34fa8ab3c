// Inline PTX in kernels. In a .cu source, asm("..." : outputs : inputs)
// whose text is PTX becomes a static inline_ptx, parsed once, which each
// kernel thread that reaches the statement runs over its operands' values.
// The operands are checked as nvcc checks them: "h", "r" and "l" take 16-,
// 32- and 64-bit integers (and "l" pointers), "f" a float, "d" a double, and
// "n" an integral constant; an operand's bits are the register's.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace daziduza2_cpu {

namespace ptx {
struct program_code;
}

class inline_ptx {
public:
    // `constraints`: each operand's, outputs first, comma-separated ("=r,+l,r,n").
    // A text that does not parse fails the launch that first runs it, with
    // cudaErrorIllegalInstruction and a message naming file and line.
    inline_ptx(const char* text, const char* constraints, const char* file, unsigned line);
    ~inline_ptx();
    inline_ptx(const inline_ptx&) = delete;
    inline_ptx& operator=(const inline_ptx&) = delete;

    // Runs the statement on the operands' bits: inputs read, outputs written.
    void run(std::uint64_t* operands) const;

private:
    ptx::program_code* code_;
    const char* file_;
    unsigned line_;
};

namespace detail {
template <char C, class T>
constexpr bool ptx_operand_fits()
{
    using U = std::remove_cv_t<std::remove_reference_t<T>>;
    if constexpr (C == 'f') return std::is_same_v<U, float>;
    else if constexpr (C == 'd') return std::is_same_v<U, double>;
    else if constexpr (C == 'l') return (std::is_integral_v<U> && sizeof(U) == 8) || std::is_pointer_v<U>;
    else if constexpr (C == 'r') return std::is_integral_v<U> && !std::is_same_v<U, bool> && sizeof(U) == 4;
    else if constexpr (C == 'h') return std::is_integral_v<U> && sizeof(U) == 2;
    else return false;
}
}  // namespace detail

template <char C, class T>
inline std::uint64_t ptx_in(const T& value)
{
    static_assert(detail::ptx_operand_fits<C, T>(), "asm operand type does not match its constraint");
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    return bits;
}

template <char C, class T>
inline void ptx_out(T& lvalue, std::uint64_t bits)
{
    static_assert(!std::is_const_v<T>, "an asm output must be a modifiable lvalue");
    static_assert(detail::ptx_operand_fits<C, T>(), "asm operand type does not match its constraint");
    std::memcpy(&lvalue, &bits, sizeof lvalue);
}

template <auto Value>
inline std::uint64_t ptx_constant()
{
    static_assert(std::is_integral_v<decltype(Value)>, "an \"n\" operand must be an integral constant");
    return std::uint64_t(static_cast<long long>(Value));
}

}  // namespace daziduza2_cpu
