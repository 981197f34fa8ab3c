// cuFFT on the cpu backend (see cufft.hpp): a plan holds each length's
// tables in device memory; an execution queues one kernel per dimension on
// the plan's stream, each block transforming whole lines along it.
#include <daziduza2_cpu/cufft.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

namespace daziduza2_cpu::cufft_detail {
namespace {

// The kernels cast the caller's untyped buffers straight to this type, so it must stay two
// adjacent R values, real part first, like cuFFT's interleaved complex types.
template <class R>
struct cx {
    R re, im;
};
template <class R>
inline cx<R> add(cx<R> a, cx<R> b)
{
    return {a.re + b.re, a.im + b.im};
}
template <class R>
inline cx<R> mul(cx<R> a, cx<R> b)
{
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
template <class R>
inline cx<R> conj(cx<R> a)
{
    return {a.re, -a.im};
}

constexpr int kMaxRadix = 61;  // lengths with a larger prime factor go through Bluestein's convolution
// Enough for any long long: each factor is at least 2 and the product stays below 2^63, so there
// are at most 62 of them.
constexpr int kMaxFactors = 64;
// Complex lines this long, when a pass has fewer than kSplitLines of them, are
// transformed in two steps over many blocks rather than one line a block.
constexpr long long kSplitLength = 16384;
constexpr long long kSplitLines = 64;

// exp(-2 pi i j / n) in double, exact at the quarter turns and computed from
// the nearer axis within each quadrant.
cx<double> unit_root(long long j, long long n)
{
    // Bringing j below n puts the quadrant in 0..3, which the switch below relies on. For j = 3, n
    // = 8: quadrant = 12 / 8 = 1 and rest = 4, so the angle is one quarter turn plus half of
    // another.
    j %= n;
    const long long quadrant = 4 * j / n, rest = 4 * j - quadrant * n;  // angle = quadrant pi/2 + (pi/2) rest / n
    double c, s;
    // Past the middle of the quadrant the angle is measured back from the next axis and sine and
    // cosine trade places, so neither is evaluated beyond pi/4.
    if (2 * rest <= n) {
        const double a = M_PI / 2 * double(rest) / double(n);
        c = std::cos(a), s = std::sin(a);
    } else {
        const double a = M_PI / 2 * double(n - rest) / double(n);
        c = std::sin(a), s = std::cos(a);
    }
    // Each quadrant multiplies c - i s by another -i, which is just a swap and sign changes and
    // adds no rounding. The example 3/8 gives {-s, -c}, about (-0.707, -0.707).
    switch (quadrant) {
    case 0: return {c, -s};
    case 1: return {-s, -c};
    case 2: return {-c, s};
    default: return {s, c};
    }
}

// One length's forward transform, its tables in device memory. Bluestein's
// lengths keep the factors and twiddles of their power of two m.
template <class R>
struct length_tables {
    long long n = 0;
    // In the order radix_transform peels them off: the first is the outermost split, whose
    // butterflies run last.
    int factors[kMaxFactors] = {};
    int factor_count = 0;
    const cx<R>* twiddles = nullptr;  // exp(-2 pi i j / N), j < N, N = n (direct) or m
    long long m = 0;                  // 0: a direct transform
    const cx<R>* chirp = nullptr;     // exp(-pi i j^2 / n), j < n
    const cx<R>* filter = nullptr;    // the length-m transform of the conjugate chirp, wrapped around
    // A direct transform needs one output line, since radix_transform cannot work in place.
    // Bluestein's needs two buffers of length m, the padded line and its transform.
    long long scratch() const { return m == 0 ? n : 2 * m; }
};

// Factors of 4 first, then 2 and the odd primes; false if one is above kMaxRadix.
bool factor(long long n, int* factors, int& count)
{
    // Resetting the count lets make_tables call this again on the same array after a false return,
    // which leaves a partial list behind. For 360 the result is 4, 2, 3, 3, 5.
    count = 0;
    while (n % 4 == 0) factors[count++] = 4, n /= 4;
    while (n % 2 == 0) factors[count++] = 2, n /= 2;
    // Once p * p exceeds n, what remains is 1 or a prime. If the loop stops at kMaxRadix instead,
    // the rest has only larger prime factors. Either way a remainder above kMaxRadix means the
    // length cannot be done directly.
    for (long long p = 3; p * p <= n && p <= kMaxRadix; p += 2)
        while (n % p == 0) factors[count++] = int(p), n /= p;
    if (n > kMaxRadix) return false;
    // The last prime is still in n when p * p passed it, as the 5 of 360 is. Length 1 adds nothing
    // and keeps an empty list.
    if (n > 1) factors[count++] = int(n);
    return true;
}

// The butterfly of radix p on t (twiddled already), into out at stride m.
template <class R>
inline void butterfly(cx<R>* t, int p, cx<R>* out, long long m, const cx<R>* w, long long root)
{
    // Radices 2 and 4 need no table lookups, because their roots are 1, -1, i and -i. Each case
    // reads all its inputs from t, so out may be the memory that t was loaded from.
    switch (p) {
    case 2:
        out[0] = add(t[0], t[1]);
        out[m] = {t[0].re - t[1].re, t[0].im - t[1].im};
        return;
    case 4: {
        // w_4 = -i: X_1 = t0 - i t1 - t2 + i t3, X_3 = t0 + i t1 - t2 - i t3.
        const cx<R> s02 = add(t[0], t[2]), d02 = {t[0].re - t[2].re, t[0].im - t[2].im};
        const cx<R> s13 = add(t[1], t[3]), d13 = {t[1].re - t[3].re, t[1].im - t[3].im};
        out[0] = add(s02, s13);
        out[m] = {d02.re + d13.im, d02.im - d13.re};
        out[2 * m] = {s02.re - s13.re, s02.im - s13.im};
        out[3 * m] = {d02.re - d13.im, d02.im + d13.re};
        return;
    }
    default:
        // A plain p by p sum for the odd primes. w[root] is the p-th root of unity, and reducing q
        // * r modulo p keeps the index below N.
        for (int r = 0; r < p; ++r) {
            cx<R> s = t[0];
            for (int q = 1; q < p; ++q) s = add(s, mul(t[q], w[(long long)(q * r % p) * root]));
            out[r * m] = s;
        }
    }
}

// The mixed-radix forward transform of n elements of `in` (stride apart)
// into `out`, decimated in time; w holds the N-th roots of unity.
template <class R>
void radix_transform(const cx<R>* in, long long stride, cx<R>* out, long long n, const int* factors, const cx<R>* w, long long N)
{
    // Length 1 has no factors, so factors[0] would be 0 and N / p a division by zero. Longer
    // lengths stop at n == p below and do not recurse down to here.
    if (n == 1) {
        out[0] = in[0];
        return;
    }
    // Holds one butterfly's inputs, so its size must cover the largest radix that factor() can
    // return. It is on the stack at every level of the recursion.
    cx<R> t[kMaxRadix + 3];
    const int p = factors[0];
    const long long root = N / p;
    // Stopping when n equals the current factor means that later entries of the list are not
    // looked at. The split kernels depend on this: they pass a list whose first entries alone
    // multiply to n.
    if (n == p) {  // the last factor: straight from the input
        for (int q = 0; q < p; ++q) t[q] = in[q * stride];
        butterfly(t, p, out, 1, w, root);
        return;
    }
    const long long m = n / p;
    // Sub-transform q takes the elements q, q + p, q + 2p, ... and leaves its m results at out + q
    // m. With n = 8 and factors 4, 2, sub-transform 1 reads elements 1 and 5 and fills out[2] and
    // out[3]. The input is read throughout the recursion while out is being written, so the two
    // must not overlap.
    for (int q = 0; q < p; ++q) radix_transform(in + q * stride, stride * p, out + q * m, m, factors + 1, w, N);
    // The table is for the full length N at every depth, so a sub-transform of length n uses each
    // step-th root.
    const long long step = N / n;
    // Column k is loaded into t before the butterfly overwrites the same p slots, so combining
    // needs no second buffer.
    for (long long k = 0; k < m; ++k) {
        t[0] = out[k];
        // q k is at most (p - 1)(m - 1), which is below n, so the index stays below N without a
        // modulo.
        for (int q = 1; q < p; ++q) t[q] = mul(out[q * m + k], w[q * k * step]);
        butterfly(t, p, out + k, m, w, root);
    }
}

// The forward transform of one line, in place; scratch holds t.scratch().
template <class R>
void forward_line(const length_tables<R>& t, cx<R>* line, cx<R>* scratch)
{
    if (t.m == 0) {
        radix_transform(line, 1, scratch, t.n, t.factors, t.twiddles, t.n);
        std::copy(scratch, scratch + t.n, line);
        return;
    }
    // X_k = w_k sum_j (x_j w_j) conj(w_(k - j)), the sum a circular
    // convolution of length m through two transforms.
    cx<R>* a = scratch;
    cx<R>* work = scratch + t.m;
    // Since 2jk = j^2 + k^2 - (k - j)^2, the transform becomes a convolution with the conjugate
    // chirp between two multiplications by the chirp. Elements from n up to m are zero, and the
    // test on j keeps line and chirp from being read past their n entries.
    for (long long j = 0; j < t.m; ++j) a[j] = j < t.n ? mul(line[j], t.chirp[j]) : cx<R>{0, 0};
    radix_transform(a, 1, work, t.m, t.factors, t.twiddles, t.m);
    // The product of the two spectra is the spectrum of the convolution. Conjugating it lets a
    // second forward transform stand in for the inverse one, so one set of twiddles serves both
    // directions.
    for (long long j = 0; j < t.m; ++j) work[j] = conj(mul(work[j], t.filter[j]));
    radix_transform(work, 1, a, t.m, t.factors, t.twiddles, t.m);  // conj(m x the inverse)
    // Neither transform is scaled, so the pair multiplies by m. Dividing here undoes that and
    // nothing else; the line's own transform stays unscaled.
    const R inverse_m = R(1) / R(t.m);
    for (long long k = 0; k < t.n; ++k) {
        const cx<R> c = conj(a[k]);
        line[k] = mul(t.chirp[k], cx<R>{c.re * inverse_m, c.im * inverse_m});
    }
}

// sign -1: forward; 1: inverse, as the conjugate of the forward transform
// of the conjugate.
template <class R>
void transform_line(const length_tables<R>& t, cx<R>* line, cx<R>* scratch, int sign)
{
    // The inverse is not divided by n, as in cuFFT: a forward transform followed by an inverse one
    // gives n times the input.
    if (sign > 0)
        for (long long j = 0; j < t.n; ++j) line[j] = conj(line[j]);
    forward_line(t, line, scratch);
    if (sign > 0)
        for (long long j = 0; j < t.n; ++j) line[j] = conj(line[j]);
}

// Where element (b, i_0, ..., i_rank-1) of a batch is:
// b dist + stride (((i_0 embed_1 + i_1) embed_2) + i_2 ...).
struct layout {
    // Distances and strides count elements of the side's own type, real or complex, not bytes.
    // embed[0] does not enter the address, because i_0 is the outermost index. With embed_1 = 6
    // and stride 1, element (2, 3) is at offset 15.
    long long dist = 0, stride = 1, embed[3] = {1, 1, 1};
};

// Tells which element types the untyped buffers hold and how many numbers a line has on each side:
// the complex side of r2c and c2r stores n / 2 + 1, while the transform itself has length n.
enum class pass_kind { c2c, r2c, c2r };

// All that a kernel needs for one axis, handed over by value. The tables are pointers into memory
// the plan owns, so the plan must outlive the queued pass.
template <class R>
struct pass {
    pass_kind kind;
    int sign;
    int rank, axis;
    // For the complex passes of a real transform the last entry is n / 2 + 1, as only that many
    // columns are stored.
    long long dims[3];  // the lines' index space; dims[axis] is the transform's length
    const void* in;
    layout in_layout;
    void* out;
    layout out_layout;
    length_tables<R> tables;
    // lines counts the whole batch: batch times the dims other than the axis.
    long long lines, lines_per_block;
};

// The offset of the line through `index` (its axis entry 0) and its step.
inline void line_place(const layout& l, int rank, int axis, long long b, const long long* index, long long& base, long long& step)
{
    long long offset = 0;
    // Builds the offset from the outermost index inwards. With embed {3, 4, 5} and index (0, 2, 3)
    // it is (0 * 4 + 2) * 5 + 3 = 13.
    for (int e = 0; e < rank; ++e) offset = offset * (e == 0 ? 1 : l.embed[e]) + index[e];
    base = b * l.dist + offset * l.stride;
    step = l.stride;
    // Moving by one along the axis skips everything nested inside it: for axis 0 of embed {3, 4,
    // 5} the step is 20 strides.
    for (int e = axis + 1; e < rank; ++e) step *= l.embed[e];
}

// Where line l of a pass starts, and its steps, on both sides.
template <class R>
void locate(const pass<R>& p, long long l, long long& in_base, long long& in_step, long long& out_base, long long& out_step)
{
    // Lines are numbered with the batch outermost, then the dimensions other than the axis in
    // row-major order. With dims {3, 4}, axis 1 and l = 7: others = 3, so b = 2 and rest = 1,
    // which is row 1 of the third batch member. Both sides get the same index and differ only in
    // layout.
    long long others = 1;
    for (int e = 0; e < p.rank; ++e)
        if (e != p.axis) others *= p.dims[e];
    const long long b = l / others;
    long long rest = l % others, index[3] = {0, 0, 0};
    for (int e = p.rank - 1; e >= 0; --e)
        if (e != p.axis) index[e] = rest % p.dims[e], rest /= p.dims[e];
    line_place(p.in_layout, p.rank, p.axis, b, index, in_base, in_step);
    line_place(p.out_layout, p.rank, p.axis, b, index, out_base, out_step);
}

template <class R>
__global__ void pass_kernel(pass<R> p)
{
    const long long n = p.dims[p.axis];
    const long long half = n / 2 + 1;
    // A block's lines share these buffers, one after another. Each line is gathered in full before
    // any of it is written back, which is what lets a pass run with the same memory and layout on
    // both sides.
    std::vector<cx<R>> line(static_cast<std::size_t>(n)), scratch(static_cast<std::size_t>(p.tables.scratch()));
    const long long first = (long long)blockIdx.x * p.lines_per_block, last = std::min(p.lines, first + p.lines_per_block);
    for (long long l = first; l < last; ++l) {
        long long in_base, in_step, out_base, out_step;
        locate(p, l, in_base, in_step, out_base, out_step);
        switch (p.kind) {
        case pass_kind::c2c: {
            const auto* in = static_cast<const cx<R>*>(p.in) + in_base;
            for (long long j = 0; j < n; ++j) line[std::size_t(j)] = in[j * in_step];
            break;
        }
        case pass_kind::r2c: {
            const auto* in = static_cast<const R*>(p.in) + in_base;
            for (long long j = 0; j < n; ++j) line[std::size_t(j)] = {in[j * in_step], R(0)};
            break;
        }
        case pass_kind::c2r: {
            // The Hermitian line the half holds; the imaginary parts it
            // cannot have (of the first and, for even n, the middle number)
            // drop out with the result's imaginary part.
            const auto* in = static_cast<const cx<R>*>(p.in) + in_base;
            for (long long j = 0; j < half && j < n; ++j) line[std::size_t(j)] = in[j * in_step];
            // The missing upper numbers mirror the stored ones. For n = 5, half is 3, and line[3]
            // and line[4] are the conjugates of in[2] and in[1].
            for (long long j = half; j < n; ++j) line[std::size_t(j)] = conj(in[(n - j) * in_step]);
            break;
        }
        }
        transform_line(p.tables, line.data(), scratch.data(), p.sign);
        switch (p.kind) {
        case pass_kind::c2c: {
            auto* out = static_cast<cx<R>*>(p.out) + out_base;
            for (long long j = 0; j < n; ++j) out[j * out_step] = line[std::size_t(j)];
            break;
        }
        case pass_kind::r2c: {
            auto* out = static_cast<cx<R>*>(p.out) + out_base;
            // The spectrum of a real line is Hermitian, so the numbers from half on would repeat
            // these as conjugates and are left out. The output layout has room for half of them in
            // a row.
            for (long long j = 0; j < half; ++j) out[j * out_step] = line[std::size_t(j)];
            break;
        }
        case pass_kind::c2r: {
            auto* out = static_cast<R*>(p.out) + out_base;
            for (long long j = 0; j < n; ++j) out[j * out_step] = line[std::size_t(j)].re;
            break;
        }
        }
    }
}

// A long complex line in two steps, so that its work spreads over blocks:
// with n = n1 n2, the n2 columns x[j1 n2 + j2] are transformed (length
// n1), multiplied by w_n^(j2 k1) into the work rows, and the n1 rows then
// transformed (length n2) into X[k1 + n1 k2]. The sub-lengths use the
// line's own roots and factors (the first `count1` of them make n1).
template <class R>
struct split {
    // n1 is a product of leading factors and n2 = n / n1 the product of the rest, so n1 n2 is
    // exactly n.
    long long n1, n2;
    int count1;
    cx<R>* work;  // lines x n
    // These count columns in the first kernel and rows in the second; queue_pass sets them anew
    // between the two launches.
    long long per_block, blocks_per_line;
};

template <class R>
__global__ void split_columns_kernel(pass<R> p, split<R> s)
{
    const length_tables<R>& t = p.tables;
    const long long n = t.n, line = blockIdx.x / s.blocks_per_line;
    const long long c0 = blockIdx.x % s.blocks_per_line * s.per_block, c1 = std::min(s.n2, c0 + s.per_block);
    long long in_base, in_step, out_base, out_step;
    locate(p, line, in_base, in_step, out_base, out_step);
    const auto* in = static_cast<const cx<R>*>(p.in) + in_base;
    cx<R>* work = s.work + line * n;
    std::vector<cx<R>> columns(static_cast<std::size_t>((c1 - c0) * s.n1)), scratch(static_cast<std::size_t>(s.n1));
    // The strip is gathered row by row, which follows the input's order in memory, and stored with
    // each column contiguous for radix_transform. For an inverse the conjugation happens here, and
    // the rows kernel conjugates back at the end.
    for (long long j1 = 0; j1 < s.n1; ++j1)
        for (long long c = c0; c < c1; ++c) {
            const cx<R> v = in[(j1 * s.n2 + c) * in_step];
            columns[std::size_t((c - c0) * s.n1 + j1)] = p.sign > 0 ? conj(v) : v;
        }
    for (long long c = c0; c < c1; ++c) {
        // With N = n and the sub-length n1, the roots of n1 are found as every n2-th entry of the
        // line's own table. The recursion ends after the first count1 factors.
        radix_transform(columns.data() + (c - c0) * s.n1, 1, scratch.data(), s.n1, t.factors, t.twiddles, n);
        // c k1 is at most (n2 - 1)(n1 - 1), below n, so the table needs no modulo. Each block
        // writes its own columns of work, so blocks of a line do not touch the same elements.
        for (long long k1 = 0; k1 < s.n1; ++k1) work[k1 * s.n2 + c] = mul(scratch[std::size_t(k1)], t.twiddles[c * k1]);
    }
}

template <class R>
__global__ void split_rows_kernel(pass<R> p, split<R> s)
{
    const length_tables<R>& t = p.tables;
    const long long n = t.n, line = blockIdx.x / s.blocks_per_line;
    const long long r0 = blockIdx.x % s.blocks_per_line * s.per_block, r1 = std::min(s.n1, r0 + s.per_block);
    long long in_base, in_step, out_base, out_step;
    locate(p, line, in_base, in_step, out_base, out_step);
    auto* out = static_cast<cx<R>*>(p.out) + out_base;
    const cx<R>* work = s.work + line * n;
    std::vector<cx<R>> scratch(static_cast<std::size_t>(s.n2));
    // Row k1 is complete only when every block of the columns kernel has run, so this kernel has
    // to follow it on the same stream. That order also allows in-place use: the input has been
    // read in full before anything is written to out.
    for (long long k1 = r0; k1 < r1; ++k1) {
        radix_transform(work + k1 * s.n2, 1, scratch.data(), s.n2, t.factors + s.count1, t.twiddles, n);
        for (long long k2 = 0; k2 < s.n2; ++k2) {
            const cx<R> v = scratch[std::size_t(k2)];
            // The results of one row land n1 apart, which puts the numbers in natural order
            // without a separate reordering step.
            out[(k1 + s.n1 * k2) * out_step] = p.sign > 0 ? conj(v) : v;
        }
    }
}

// What a handle stands for. It is created empty, filled once by make_plan and then read by each
// execution; the stream can be changed at any time through cufftSetStream.
struct plan {
    // Set last, once all tables exist. Executions refuse a plan without it, and make_plan refuses
    // one that has it.
    bool made = false;
    cufftType type = CUFFT_C2C;
    int rank = 0;
    long long n[3] = {1, 1, 1};
    long long batch = 1;
    bool advanced = false;
    layout in_layout, out_layout;  // advanced layouts as given
    cudaStream_t stream = nullptr;
    // Only the vector matching the type's precision is filled, and it is indexed by axis.
    std::vector<length_tables<float>> float_tables;    // one per dimension
    std::vector<length_tables<double>> double_tables;  // one per dimension
    // Every table the plan uploaded, including those of failed attempts to make it; they are
    // released together with the plan.
    std::vector<void*> allocations;

    // Queued kernels read these tables, so the stream must have finished with them first;
    // cufftDestroy sees to that.
    ~plan()
    {
        for (void* p : allocations) cudaFree(p);
    }
};

// Guards the map and next_handle, not the plans themselves.
std::mutex registry_mutex;
// Plans sit behind pointers, so their addresses hold while other handles come and go.
std::map<cufftHandle, std::unique_ptr<plan>> registry;
// Handles count up and a destroyed one is not given out again, so a stale handle is reported as
// invalid rather than reaching a newer plan.
cufftHandle next_handle = 1;

// The lock covers the lookup alone. The pointer is good until cufftDestroy removes the handle, so
// a caller must not destroy a plan while another call is using it.
plan* find(cufftHandle h)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    const auto it = registry.find(h);
    return it == registry.end() ? nullptr : it->second.get();
}

bool is_double(cufftType t) { return t == CUFFT_Z2Z || t == CUFFT_D2Z || t == CUFFT_Z2D; }
bool is_real_input(cufftType t) { return t == CUFFT_R2C || t == CUFFT_D2Z; }
bool is_real_output(cufftType t) { return t == CUFFT_C2R || t == CUFFT_Z2D; }
bool valid_type(cufftType t)
{
    return t == CUFFT_R2C || t == CUFFT_C2R || t == CUFFT_C2C || t == CUFFT_D2Z || t == CUFFT_Z2D || t == CUFFT_Z2Z;
}

// Copies a table into new device memory the plan owns.
template <class R>
const cx<R>* upload(plan& p, const std::vector<cx<double>>& values)
{
    // Tables are computed in double and rounded once here, so float plans get twiddles close to
    // the nearest float.
    std::vector<cx<R>> narrowed(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) narrowed[i] = {R(values[i].re), R(values[i].im)};
    void* d = nullptr;
    if (cudaMalloc(&d, std::max<std::size_t>(1, narrowed.size()) * sizeof(cx<R>)) != cudaSuccess) return nullptr;
    // Recorded before the copy, so that a failed copy still leaves the memory with an owner.
    p.allocations.push_back(d);
    if (cudaMemcpy(d, narrowed.data(), narrowed.size() * sizeof(cx<R>), cudaMemcpyHostToDevice) != cudaSuccess) return nullptr;
    return static_cast<const cx<R>*>(d);
}

// Each root is computed on its own rather than by repeated multiplication, so rounding errors do
// not build up along the table.
std::vector<cx<double>> roots(long long N)
{
    std::vector<cx<double>> w(static_cast<std::size_t>(N));
    for (long long j = 0; j < N; ++j) w[std::size_t(j)] = unit_root(j, N);
    return w;
}

template <class R>
bool make_tables(plan& p, long long n, length_tables<R>& t)
{
    t.n = n;
    // A direct transform leaves m at 0, which is how forward_line and queue_pass recognise it.
    if (factor(n, t.factors, t.factor_count)) {
        t.twiddles = upload<R>(p, roots(n));
        return t.twiddles != nullptr;
    }
    // The differences k - j run from -(n - 1) to n - 1, which is 2n - 1 values. With m at least
    // that large they fall on distinct slots and the circular convolution equals the plain one.
    // For n = 67, 2n - 1 = 133 and m = 256.
    long long m = 1;
    while (m < 2 * n - 1) m *= 2;
    t.m = m;
    // Replaces the partial factors of n. A power of two always factors, so the result needs no
    // check.
    factor(m, t.factors, t.factor_count);
    t.twiddles = upload<R>(p, roots(m));
    std::vector<cx<double>> chirp(static_cast<std::size_t>(n)), wrapped(static_cast<std::size_t>(m), cx<double>{0, 0});
    for (long long j = 0; j < n; ++j) {
        // The chirp repeats when j^2 grows by 2n, so the square is reduced exactly as an integer
        // before it becomes an angle; large j then lose no precision. For n = 67 and j = 20, 400 %
        // 134 = 132.
        const long long square = (long long)((unsigned long long)j * (unsigned long long)j % (unsigned long long)(2 * n));
        chirp[std::size_t(j)] = unit_root(square, 2 * n);
        wrapped[std::size_t(j)] = conj(chirp[std::size_t(j)]);
        // Slot m - j stands for the offset -j, and the chirp is even in j. Zero has no mirror
        // image, and m - 0 would lie past the end.
        if (j > 0) wrapped[std::size_t(m - j)] = conj(chirp[std::size_t(j)]);
    }
    // The filter is the forward transform of the wrapped conjugate chirp,
    // made in double.
    length_tables<double> inner;
    // inner.m stays 0, so forward_line takes the direct path. Its twiddles point into the host
    // vector w, which has to live until that call returns.
    inner.n = m;
    std::copy(t.factors, t.factors + t.factor_count, inner.factors);
    inner.factor_count = t.factor_count;
    const std::vector<cx<double>> w = roots(m);
    inner.twiddles = w.data();
    std::vector<cx<double>> scratch(static_cast<std::size_t>(m));
    forward_line(inner, wrapped.data(), scratch.data());
    t.chirp = upload<R>(p, chirp);
    t.filter = upload<R>(p, wrapped);
    // The uploads are checked together; those that succeeded already belong to the plan and are
    // freed with it.
    return t.twiddles != nullptr && t.chirp != nullptr && t.filter != nullptr;
}

cufftResult make_plan(cufftHandle handle, int rank, const int* n, const int* inembed, int istride, int idist, const int* onembed, int ostride,
                      int odist, cufftType type, int batch, std::size_t* work_size)
{
    plan* p = find(handle);
    // A made plan cannot be made again, but one whose making failed can be retried with the same
    // handle.
    if (p == nullptr || p->made) return CUFFT_INVALID_PLAN;
    if (!valid_type(type)) return CUFFT_INVALID_TYPE;
    if (rank < 1 || rank > 3 || n == nullptr || batch < 1) return CUFFT_INVALID_SIZE;
    for (int d = 0; d < rank; ++d)
        if (n[d] < 1) return CUFFT_INVALID_SIZE;
    p->float_tables.clear();  // of an earlier attempt that failed
    p->double_tables.clear();
    p->type = type;
    p->rank = rank;
    for (int d = 0; d < rank; ++d) p->n[d] = n[d];
    p->batch = batch;
    // Both embeds are needed. If either is null the basic layout is used, and the strides and
    // distances passed in are ignored.
    p->advanced = inembed != nullptr && onembed != nullptr;
    if (p->advanced) {
        if (istride < 1 || ostride < 1 || idist < 1 || odist < 1) return CUFFT_INVALID_VALUE;
        // The complex side of a real transform stores n / 2 + 1 numbers in its last dimension. For
        // an R2C plan of 4 by 6, inembed[1] must be at least 6 and onembed[1] at least 4. The
        // check starts at dimension 1 because embed[0] is not used in addressing.
        const long long half = p->n[rank - 1] / 2 + 1;
        for (int d = 1; d < rank; ++d) {
            const bool last = d == rank - 1;
            const long long in_extent = last && is_real_output(type) ? half : p->n[d];
            const long long out_extent = last && is_real_input(type) ? half : p->n[d];
            if (inembed[d] < in_extent || onembed[d] < out_extent) return CUFFT_INVALID_VALUE;
            p->in_layout.embed[d] = inembed[d];
            p->out_layout.embed[d] = onembed[d];
        }
        p->in_layout.stride = istride, p->in_layout.dist = idist;
        p->out_layout.stride = ostride, p->out_layout.dist = odist;
    }
    // One table set per dimension, in order, even when lengths repeat, since queue_pass picks the
    // set by axis.
    for (int d = 0; d < rank; ++d) {
        bool ok;
        if (is_double(type)) {
            p->double_tables.emplace_back();
            ok = make_tables(*p, p->n[d], p->double_tables.back());
        } else {
            p->float_tables.emplace_back();
            ok = make_tables(*p, p->n[d], p->float_tables.back());
        }
        if (!ok) return CUFFT_ALLOC_FAILED;
    }
    p->made = true;
    // The caller is asked for no work area: line buffers are made inside the kernels, and larger
    // ones are allocated on the stream during an execution.
    if (work_size != nullptr) *work_size = 0;
    return CUFFT_SUCCESS;
}

// The basic layout of a side whose last dimension holds `last` elements.
layout basic_layout(const plan& p, long long last)
{
    // The stride keeps its default of 1. For a 4 by 6 plan with last = 4, embed is {4, 4} and dist
    // is 16, so batch members follow one another without gaps.
    layout l;
    long long total = 1;
    for (int d = 0; d < p.rank; ++d) {
        const long long extent = d == p.rank - 1 ? last : p.n[d];
        l.embed[d] = extent;
        total *= extent;
    }
    l.dist = total;
    return l;
}

template <class R>
cufftResult queue_pass(const plan& p, pass_kind kind, int sign, int axis, const long long* dims, const void* in, const layout& in_layout,
                       void* out, const layout& out_layout)
{
    pass<R> s{};
    s.kind = kind, s.sign = sign, s.rank = p.rank, s.axis = axis;
    std::copy(dims, dims + 3, s.dims);
    s.in = in, s.in_layout = in_layout, s.out = out, s.out_layout = out_layout;
    // The two vectors hold different types, so the branch not taken must be discarded at compile
    // time.
    if constexpr (std::is_same_v<R, double>)
        s.tables = p.double_tables[std::size_t(axis)];
    else
        s.tables = p.float_tables[std::size_t(axis)];
    s.lines = p.batch;
    for (int e = 0; e < p.rank; ++e)
        if (e != axis) s.lines *= dims[e];
    // Gives a block about 32768 elements, and at least one line: length 1000 makes 32 lines a
    // block, length 100000 makes one.
    s.lines_per_block = std::max<long long>(1, 32768 / std::max<long long>(1, dims[axis]));
    cudaLaunchConfig_t config{};
    config.blockDim = dim3(1);
    config.stream = p.stream;
    const long long n = dims[axis];
    // Bluestein lengths are excluded because their factors and twiddles describe m rather than n,
    // and the real kinds because the split kernels read and write complex numbers on both sides.
    if (kind == pass_kind::c2c && s.tables.m == 0 && n >= kSplitLength && s.lines < kSplitLines) {
        // Few long lines: each in two steps over many blocks.
        split<R> sp{1, n, 0, nullptr, 0, 0};
        while (sp.n1 * sp.n1 < n) sp.n1 *= s.tables.factors[sp.count1++];
        // n1 has taken leading factors until its square reached n. For 100000 = 4 4 2 5 5 5 5 5,
        // it stops at n1 = 800 with count1 = 5, leaving n2 = 125.
        sp.n2 = n / sp.n1;
        if (cudaMallocAsync(&sp.work, std::size_t(s.lines * n) * sizeof(cx<R>), p.stream) != cudaSuccess) return CUFFT_ALLOC_FAILED;
        sp.per_block = std::max<long long>(1, 32768 / sp.n1);
        // Rounded up so that a short last strip gets its block: 125 columns at 40 a block make 4.
        sp.blocks_per_line = (sp.n2 + sp.per_block - 1) / sp.per_block;
        config.gridDim = dim3(unsigned(s.lines * sp.blocks_per_line));
        cudaError_t e = daziduza2_cpu::launch_kernel(split_columns_kernel<R>, config, s, sp);
        // The second step hands out the n1 rows of length n2 instead: 800 rows at 262 a block
        // again make 4 blocks.
        sp.per_block = std::max<long long>(1, 32768 / sp.n2);
        sp.blocks_per_line = (sp.n1 + sp.per_block - 1) / sp.per_block;
        config.gridDim = dim3(unsigned(s.lines * sp.blocks_per_line));
        if (e == cudaSuccess) e = daziduza2_cpu::launch_kernel(split_rows_kernel<R>, config, s, sp);
        // The release is ordered on the stream behind the kernels queued above, so it need not
        // wait for them here. It is also reached when a launch failed.
        cudaFreeAsync(sp.work, p.stream);
        return e == cudaSuccess ? CUFFT_SUCCESS : CUFFT_EXEC_FAILED;
    }
    config.gridDim = dim3(unsigned((s.lines + s.lines_per_block - 1) / s.lines_per_block));
    return daziduza2_cpu::launch_kernel(pass_kernel<R>, config, s) == cudaSuccess ? CUFFT_SUCCESS : CUFFT_EXEC_FAILED;
}

template <class R>
cufftResult execute(cufftHandle handle, cufftType expected, const void* in, void* out, int sign)
{
    plan* found = find(handle);
    // Matching the type also guarantees that R is the precision whose tables were filled.
    if (found == nullptr || !found->made || found->type != expected) return CUFFT_INVALID_PLAN;
    if (in == nullptr || out == nullptr || (sign != CUFFT_FORWARD && sign != CUFFT_INVERSE)) return CUFFT_INVALID_VALUE;
    const plan& p = *found;
    const int last = p.rank - 1;
    const long long n_last = p.n[last], half = n_last / 2 + 1;
    const bool in_place = in == out;
    long long dims[3] = {1, 1, 1};
    std::copy(p.n, p.n + p.rank, dims);
    if (expected == CUFFT_C2C || expected == CUFFT_Z2Z) {
        const layout in_layout = p.advanced ? p.in_layout : basic_layout(p, n_last);
        const layout out_layout = p.advanced ? p.out_layout : basic_layout(p, n_last);
        // The first pass carries the data from in to out; the others work within out and use its
        // layout on both sides. The input therefore keeps its contents unless the caller passed
        // the same pointer twice.
        cufftResult r = queue_pass<R>(p, pass_kind::c2c, sign, last, dims, in, in_layout, out, out_layout);
        for (int d = last - 1; d >= 0 && r == CUFFT_SUCCESS; --d) r = queue_pass<R>(p, pass_kind::c2c, sign, d, dims, out, out_layout, out, out_layout);
        return r;
    }
    // A real side of the basic layout is padded in place, as cuFFT's is.
    const layout real_layout = basic_layout(p, in_place ? 2 * half : n_last);
    const layout complex_layout = basic_layout(p, half);
    long long half_dims[3];
    std::copy(dims, dims + 3, half_dims);
    // Once the last axis is halved, the other axes have only n / 2 + 1 columns to transform: a 4
    // by 6 by 8 plan runs them over {4, 6, 5}.
    half_dims[last] = half;
    if (is_real_input(expected)) {
        const layout in_layout = p.advanced ? p.in_layout : real_layout;
        const layout out_layout = p.advanced ? p.out_layout : complex_layout;
        // The last axis has to go first, while the data is still real; the remaining axes are then
        // ordinary complex passes over the half spectrum.
        cufftResult r = queue_pass<R>(p, pass_kind::r2c, CUFFT_FORWARD, last, dims, in, in_layout, out, out_layout);
        for (int d = last - 1; d >= 0 && r == CUFFT_SUCCESS; --d)
            r = queue_pass<R>(p, pass_kind::c2c, CUFFT_FORWARD, d, half_dims, out, out_layout, out, out_layout);
        return r;
    }
    const layout in_layout = p.advanced ? p.in_layout : complex_layout;
    const layout out_layout = p.advanced ? p.out_layout : real_layout;
    // A single dimension has no leading passes, so it reads the input directly and needs no work
    // buffer.
    if (p.rank == 1) return queue_pass<R>(p, pass_kind::c2r, CUFFT_INVERSE, last, dims, in, in_layout, out, out_layout);
    // The leading dimensions' inverse transforms go to a work buffer, so that
    // the input stays as it was.
    long long count = p.batch;
    for (int d = 0; d < p.rank; ++d) count *= half_dims[d];
    void* work = nullptr;
    if (cudaMallocAsync(&work, std::size_t(count) * sizeof(cx<R>), p.stream) != cudaSuccess) return CUFFT_ALLOC_FAILED;
    const layout& work_layout = complex_layout;  // the work buffer is compact
    // Axis 0 also carries the data from the caller's layout to the compact one. With rank 3, the
    // loop below then handles axis 1.
    cufftResult r = queue_pass<R>(p, pass_kind::c2c, CUFFT_INVERSE, 0, half_dims, in, in_layout, work, work_layout);
    for (int d = 1; d < last && r == CUFFT_SUCCESS; ++d)
        r = queue_pass<R>(p, pass_kind::c2c, CUFFT_INVERSE, d, half_dims, work, work_layout, work, work_layout);
    // The real pass must come last: a line along the last axis is Hermitian only after the leading
    // axes are inverted. It takes dims rather than half_dims, because its length is the real n,
    // not the stored half.
    if (r == CUFFT_SUCCESS) r = queue_pass<R>(p, pass_kind::c2r, CUFFT_INVERSE, last, dims, work, work_layout, out, out_layout);
    cudaFreeAsync(work, p.stream);
    return r;
}

}  // namespace
}  // namespace daziduza2_cpu::cufft_detail

using namespace daziduza2_cpu::cufft_detail;

extern "C" {

cufftResult cufftCreate(cufftHandle* handle)
{
    if (handle == nullptr) return CUFFT_INVALID_VALUE;
    int count = 0;
    if (cudaGetDeviceCount(&count) != cudaSuccess || count == 0) return CUFFT_INVALID_DEVICE;
    // Taken before the handle is drawn, so that the number and its map entry are made as one step.
    std::lock_guard<std::mutex> lock(registry_mutex);
    *handle = next_handle++;
    registry[*handle] = std::make_unique<plan>();
    return CUFFT_SUCCESS;
}

// Waits for the plan's queued work, whose tables it frees.
cufftResult cufftDestroy(cufftHandle plan)
{
    // Declared outside the locked scope, so that waiting for the stream and freeing the tables do
    // not hold up calls on other handles.
    std::unique_ptr<daziduza2_cpu::cufft_detail::plan> owned;
    {
        std::lock_guard<std::mutex> lock(registry_mutex);
        const auto it = registry.find(plan);
        if (it == registry.end()) return CUFFT_INVALID_PLAN;
        owned = std::move(it->second);
        registry.erase(it);
    }
    // Must come before owned goes out of scope at the return, as its destructor frees the tables.
    // It waits on the stream the plan has at this moment.
    cudaStreamSynchronize(owned->stream);
    return CUFFT_SUCCESS;
}

cufftResult cufftMakePlan1d(cufftHandle plan, int nx, cufftType type, int batch, std::size_t* workSize)
{
    // Null embeds select the basic layout, so the stride of 1 and distance of 0 are placeholders
    // that are not read.
    return make_plan(plan, 1, &nx, nullptr, 1, 0, nullptr, 1, 0, type, batch, workSize);
}
cufftResult cufftMakePlan2d(cufftHandle plan, int nx, int ny, cufftType type, std::size_t* workSize)
{
    const int n[2] = {nx, ny};
    return make_plan(plan, 2, n, nullptr, 1, 0, nullptr, 1, 0, type, 1, workSize);
}
cufftResult cufftMakePlan3d(cufftHandle plan, int nx, int ny, int nz, cufftType type, std::size_t* workSize)
{
    const int n[3] = {nx, ny, nz};
    return make_plan(plan, 3, n, nullptr, 1, 0, nullptr, 1, 0, type, 1, workSize);
}
cufftResult cufftMakePlanMany(cufftHandle plan, int rank, int* n, int* inembed, int istride, int idist, int* onembed, int ostride, int odist,
                              cufftType type, int batch, std::size_t* workSize)
{
    return make_plan(plan, rank, n, inembed, istride, idist, onembed, ostride, odist, type, batch, workSize);
}

// Creates the handle and makes its plan; a plan that cannot be made is
// destroyed again.
static cufftResult create_and_make(cufftHandle* plan, int rank, const int* n, int* inembed, int istride, int idist, int* onembed, int ostride,
                                   int odist, cufftType type, int batch)
{
    if (plan == nullptr) return CUFFT_INVALID_VALUE;
    cufftResult r = cufftCreate(plan);
    if (r != CUFFT_SUCCESS) return r;
    r = make_plan(*plan, rank, n, inembed, istride, idist, onembed, ostride, odist, type, batch, nullptr);
    // The number stays in the caller's variable, but it no longer names a plan and later calls
    // with it return CUFFT_INVALID_PLAN.
    if (r != CUFFT_SUCCESS) cufftDestroy(*plan);
    return r;
}

cufftResult cufftPlan1d(cufftHandle* plan, int nx, cufftType type, int batch)
{
    return create_and_make(plan, 1, &nx, nullptr, 1, 0, nullptr, 1, 0, type, batch);
}
cufftResult cufftPlan2d(cufftHandle* plan, int nx, int ny, cufftType type)
{
    const int n[2] = {nx, ny};
    return create_and_make(plan, 2, n, nullptr, 1, 0, nullptr, 1, 0, type, 1);
}
cufftResult cufftPlan3d(cufftHandle* plan, int nx, int ny, int nz, cufftType type)
{
    const int n[3] = {nx, ny, nz};
    return create_and_make(plan, 3, n, nullptr, 1, 0, nullptr, 1, 0, type, 1);
}
cufftResult cufftPlanMany(cufftHandle* plan, int rank, int* n, int* inembed, int istride, int idist, int* onembed, int ostride, int odist,
                          cufftType type, int batch)
{
    return create_and_make(plan, rank, n, inembed, istride, idist, onembed, ostride, odist, type, batch);
}

cufftResult cufftEstimate1d(int nx, cufftType type, int batch, std::size_t* workSize)
{
    if (workSize == nullptr) return CUFFT_INVALID_VALUE;
    if (!valid_type(type)) return CUFFT_INVALID_TYPE;
    if (nx < 1 || batch < 1) return CUFFT_INVALID_SIZE;
    *workSize = 0;
    return CUFFT_SUCCESS;
}

// The checks make_plan makes of a size, a type and a batch.
static cufftResult check_sizes(int rank, const int* n, cufftType type, long long batch, std::size_t* workSize)
{
    // Here the size pointer is required, whereas make_plan accepts null for it.
    if (workSize == nullptr) return CUFFT_INVALID_VALUE;
    if (!valid_type(type)) return CUFFT_INVALID_TYPE;
    if (rank < 1 || rank > 3 || n == nullptr || batch < 1) return CUFFT_INVALID_SIZE;
    for (int d = 0; d < rank; ++d)
        if (n[d] < 1) return CUFFT_INVALID_SIZE;
    *workSize = 0;
    return CUFFT_SUCCESS;
}
cufftResult cufftEstimate2d(int nx, int ny, cufftType type, std::size_t* workSize)
{
    const int n[2] = {nx, ny};
    return check_sizes(2, n, type, 1, workSize);
}
cufftResult cufftEstimate3d(int nx, int ny, int nz, cufftType type, std::size_t* workSize)
{
    const int n[3] = {nx, ny, nz};
    return check_sizes(3, n, type, 1, workSize);
}
// The layout arguments are unnamed because they do not affect the answer, which is 0 for all valid
// sizes.
cufftResult cufftEstimateMany(int rank, int* n, int*, int, int, int*, int, int, cufftType type, int batch, std::size_t* workSize)
{
    return check_sizes(rank, n, type, batch, workSize);
}
// The work a plan of these sizes would need, for a handle not yet made.
cufftResult cufftGetSize1d(cufftHandle handle, int nx, cufftType type, int batch, std::size_t* workSize)
{
    // The handle only has to exist; whether its plan has been made makes no difference.
    if (find(handle) == nullptr) return CUFFT_INVALID_PLAN;
    return check_sizes(1, &nx, type, batch, workSize);
}
cufftResult cufftGetSize2d(cufftHandle handle, int nx, int ny, cufftType type, std::size_t* workSize)
{
    if (find(handle) == nullptr) return CUFFT_INVALID_PLAN;
    const int n[2] = {nx, ny};
    return check_sizes(2, n, type, 1, workSize);
}
cufftResult cufftGetSize3d(cufftHandle handle, int nx, int ny, int nz, cufftType type, std::size_t* workSize)
{
    if (find(handle) == nullptr) return CUFFT_INVALID_PLAN;
    const int n[3] = {nx, ny, nz};
    return check_sizes(3, n, type, 1, workSize);
}
cufftResult cufftGetSizeMany(cufftHandle handle, int rank, int* n, int*, int, int, int*, int, int, cufftType type, int batch, std::size_t* workSize)
{
    if (find(handle) == nullptr) return CUFFT_INVALID_PLAN;
    return check_sizes(rank, n, type, batch, workSize);
}

// The 64-bit forms: sizes, strides, distances and batches that fit in an int
// make the same plans; larger ones are CUFFT_NOT_SUPPORTED on the stand-in.
static bool narrow_plan(int rank, const long long* n, const long long* inembed, long long istride, long long idist, const long long* onembed,
                        long long ostride, long long odist, long long batch, int* n32, int* in32, int* out32)
{
    const auto fits = [](long long v) { return v >= -2147483647LL - 1 && v <= 2147483647LL; };
    if (!fits(istride) || !fits(idist) || !fits(ostride) || !fits(odist) || !fits(batch)) return false;
    // The bound of 3 matches the callers' arrays. Null embeds are skipped, leaving their narrowed
    // copies as they were.
    for (int d = 0; d < rank && d < 3; ++d) {
        if (!fits(n[d]) || (inembed != nullptr && !fits(inembed[d])) || (onembed != nullptr && !fits(onembed[d]))) return false;
        n32[d] = int(n[d]);
        if (inembed != nullptr) in32[d] = int(inembed[d]);
        if (onembed != nullptr) out32[d] = int(onembed[d]);
    }
    return true;
}
cufftResult cufftMakePlanMany64(cufftHandle plan, int rank, long long int* n, long long int* inembed, long long int istride, long long int idist,
                                long long int* onembed, long long int ostride, long long int odist, cufftType type, long long int batch,
                                std::size_t* workSize)
{
    // The rank has to be checked before narrow_plan reads the arrays. An unknown handle still
    // takes precedence over a bad size.
    if (n == nullptr || rank < 1 || rank > 3) return find(plan) == nullptr ? CUFFT_INVALID_PLAN : CUFFT_INVALID_SIZE;
    int n32[3] = {0, 0, 0}, in32[3] = {0, 0, 0}, out32[3] = {0, 0, 0};
    if (!narrow_plan(rank, n, inembed, istride, idist, onembed, ostride, odist, batch, n32, in32, out32)) return CUFFT_NOT_SUPPORTED;
    // A null embed must be passed on as null rather than as the zeroed copy, because null is what
    // selects the basic layout.
    return make_plan(plan, rank, n32, inembed != nullptr ? in32 : nullptr, int(istride), int(idist), onembed != nullptr ? out32 : nullptr,
                     int(ostride), int(odist), type, int(batch), workSize);
}
cufftResult cufftGetSizeMany64(cufftHandle plan, int rank, long long int* n, long long int* inembed, long long int istride, long long int idist,
                               long long int* onembed, long long int ostride, long long int odist, cufftType type, long long int batch,
                               std::size_t* workSize)
{
    if (find(plan) == nullptr) return CUFFT_INVALID_PLAN;
    if (n == nullptr || rank < 1 || rank > 3) return CUFFT_INVALID_SIZE;
    int n32[3] = {0, 0, 0}, in32[3] = {0, 0, 0}, out32[3] = {0, 0, 0};
    if (!narrow_plan(rank, n, inembed, istride, idist, onembed, ostride, odist, batch, n32, in32, out32)) return CUFFT_NOT_SUPPORTED;
    return check_sizes(rank, n32, type, batch, workSize);
}

cufftResult cufftGetSize(cufftHandle handle, std::size_t* workSize)
{
    if (find(handle) == nullptr) return CUFFT_INVALID_PLAN;
    if (workSize == nullptr) return CUFFT_INVALID_VALUE;
    *workSize = 0;
    return CUFFT_SUCCESS;
}

// The setting is accepted and ignored, as is the area in cufftSetWorkArea: executions allocate
// their own buffers.
cufftResult cufftSetAutoAllocation(cufftHandle plan, int) { return find(plan) != nullptr ? CUFFT_SUCCESS : CUFFT_INVALID_PLAN; }
cufftResult cufftSetWorkArea(cufftHandle plan, void*) { return find(plan) != nullptr ? CUFFT_SUCCESS : CUFFT_INVALID_PLAN; }

cufftResult cufftSetStream(cufftHandle plan, cudaStream_t stream)
{
    // The type is written out in full because the parameter named plan hides it.
    daziduza2_cpu::cufft_detail::plan* p = find(plan);
    if (p == nullptr) return CUFFT_INVALID_PLAN;
    // Takes effect from the next execution; passes already queued stay on the stream they were
    // launched on.
    p->stream = stream;
    return CUFFT_SUCCESS;
}

cufftResult cufftGetVersion(int* version)
{
    if (version == nullptr) return CUFFT_INVALID_VALUE;
    *version = CUFFT_VERSION;
    return CUFFT_SUCCESS;
}

cufftResult cufftGetProperty(libraryPropertyType type, int* value)
{
    if (value == nullptr) return CUFFT_INVALID_VALUE;
    switch (type) {
    case MAJOR_VERSION: *value = CUFFT_VER_MAJOR; return CUFFT_SUCCESS;
    case MINOR_VERSION: *value = CUFFT_VER_MINOR; return CUFFT_SUCCESS;
    case PATCH_LEVEL: *value = CUFFT_VER_PATCH; return CUFFT_SUCCESS;
    }
    return CUFFT_INVALID_TYPE;
}

cufftResult cufftExecC2C(cufftHandle plan, cufftComplex* idata, cufftComplex* odata, int direction)
{
    // The template argument must agree with the type constant, as it decides both the element size
    // and which of the plan's tables are used.
    return execute<float>(plan, CUFFT_C2C, idata, odata, direction);
}
cufftResult cufftExecR2C(cufftHandle plan, cufftReal* idata, cufftComplex* odata)
{
    // The direction is implied by the type, so the real transforms take none from the caller.
    return execute<float>(plan, CUFFT_R2C, idata, odata, CUFFT_FORWARD);
}
cufftResult cufftExecC2R(cufftHandle plan, cufftComplex* idata, cufftReal* odata)
{
    return execute<float>(plan, CUFFT_C2R, idata, odata, CUFFT_INVERSE);
}
cufftResult cufftExecZ2Z(cufftHandle plan, cufftDoubleComplex* idata, cufftDoubleComplex* odata, int direction)
{
    return execute<double>(plan, CUFFT_Z2Z, idata, odata, direction);
}
cufftResult cufftExecD2Z(cufftHandle plan, cufftDoubleReal* idata, cufftDoubleComplex* odata)
{
    return execute<double>(plan, CUFFT_D2Z, idata, odata, CUFFT_FORWARD);
}
cufftResult cufftExecZ2D(cufftHandle plan, cufftDoubleComplex* idata, cufftDoubleReal* odata)
{
    return execute<double>(plan, CUFFT_Z2D, idata, odata, CUFFT_INVERSE);
}

}  // extern "C"
