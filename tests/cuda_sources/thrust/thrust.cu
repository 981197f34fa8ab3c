// Thrust as programs use it: vectors moved between host and device,
// algorithms with and without policies, on streams, with placeholders and
// device lambdas, through fancy iterators, and inside kernels with
// thrust::seq; each result is checked against a plain host loop. Sizes
// cross 65,536 so that the device's chunked reductions and scans combine
// several chunks.
#include <thrust/adjacent_difference.h>
#include <thrust/binary_search.h>
#include <thrust/copy.h>
#include <thrust/count.h>
#include <thrust/device_vector.h>
#include <thrust/equal.h>
#include <thrust/execution_policy.h>
#include <thrust/extrema.h>
#include <thrust/fill.h>
#include <thrust/find.h>
#include <thrust/functional.h>
#include <thrust/gather.h>
#include <thrust/host_vector.h>
#include <thrust/inner_product.h>
#include <thrust/iterator/constant_iterator.h>
#include <thrust/iterator/counting_iterator.h>
#include <thrust/iterator/iterator_adaptor.h>
#include <thrust/iterator/iterator_facade.h>
#include <thrust/iterator/discard_iterator.h>
#include <thrust/iterator/permutation_iterator.h>
#include <thrust/iterator/transform_iterator.h>
#include <thrust/iterator/zip_iterator.h>
#include <thrust/logical.h>
#include <thrust/iterator/transform_output_iterator.h>
#include <thrust/merge.h>
#include <thrust/mismatch.h>
#include <thrust/partition.h>
#include <thrust/reduce.h>
#include <thrust/remove.h>
#include <thrust/replace.h>
#include <thrust/reverse.h>
#include <thrust/scan.h>
#include <thrust/scatter.h>
#include <thrust/sequence.h>
#include <thrust/set_operations.h>
#include <thrust/sort.h>
#include <thrust/swap.h>
#include <thrust/system/cuda/execution_policy.h>
#include <thrust/system_error.h>
#include <thrust/tabulate.h>
#include <thrust/transform.h>
#include <thrust/transform_reduce.h>
#include <thrust/transform_scan.h>
#include <thrust/tuple.h>
#include <thrust/unique.h>
#include <thrust/universal_vector.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

#include "check.h"

using namespace thrust::placeholders;

static std::vector<int> random_ints(std::size_t n, unsigned seed, int range)
{
    std::vector<int> v(n);
    unsigned x = seed;
    for (auto& e : v) {
        x = x * 1664525u + 1013904223u;
        e = int((x >> 8) % unsigned(range)) - range / 2;
    }
    return v;
}

struct saxpy {
    float a;
    __host__ __device__ float operator()(float x, float y) const { return a * x + y; }
};

struct record {
    int key;
    int order;
};
struct by_key {
    __host__ __device__ bool operator()(const record& a, const record& b) const { return a.key < b.key; }
};

// D = A + B * C, written through the tuple's references.
struct fused_multiply_add {
    template <class Tuple>
    __host__ __device__ void operator()(Tuple t) const
    {
        thrust::get<3>(t) = thrust::get<0>(t) + thrust::get<1>(t) * thrust::get<2>(t);
    }
};

struct is_odd {
    __host__ __device__ bool operator()(int x) const { return x % 2 != 0; }
};

// Each thread sorts its own eight values and writes their sum, in device
// code, with the sequential policy.
__global__ void sort_rows(int* rows, int* sums, int count)
{
    const int row = blockIdx.x * blockDim.x + threadIdx.x;
    if (row >= count) return;
    int* first = rows + 8 * row;
    thrust::sort(thrust::seq, first, first + 8);
    sums[row] = thrust::reduce(thrust::seq, first, first + 8, 0);
}

__global__ void add_one(int* data, int n)
{
    const int i = blockIdx.x * blockDim.x + threadIdx.x;
    if (i < n) data[i] += 1;
}

static void vectors_and_transfers()
{
    const std::vector<int> host = random_ints(1000, 1, 1000);
    thrust::device_vector<int> d(host.begin(), host.end());
    EXPECT(d.size() == host.size());
    thrust::host_vector<int> back = d;
    EXPECT(std::equal(back.begin(), back.end(), host.begin()));

    // Element access from the host copies one item.
    EXPECT(d[10] == host[10]);
    d[10] = 12345;
    d[11] += 5;
    EXPECT(d[10] == 12345 && d[11] == host[11] + 5);

    thrust::device_vector<float> filled(5, 2.5f), listed{1.0f, 2.0f, 3.0f};
    thrust::host_vector<float> f = filled, l = listed;
    EXPECT(f[4] == 2.5f && l.size() == 3 && l[2] == 3.0f);

    // Growing keeps the items and fills the new ones.
    thrust::device_vector<int> g(3, 7);
    g.resize(6, 9);
    g.push_back(4);
    g.insert(g.begin() + 1, 2, -1);
    g.erase(g.begin() + 4);
    const std::vector<int> expected = {7, -1, -1, 7, 9, 9, 9, 4};
    thrust::host_vector<int> gh = g;
    EXPECT(gh.size() == expected.size() && std::equal(gh.begin(), gh.end(), expected.begin()));

    // A range of another system: counting iterators and a device-to-device copy.
    thrust::device_vector<long long> counted(thrust::make_counting_iterator(5LL), thrust::make_counting_iterator(15LL));
    thrust::device_vector<long long> copied = counted;
    EXPECT(copied.back() == 14 && copied.front() == 5);
    std::vector<long long> out(10);
    thrust::copy(copied.begin(), copied.end(), out.begin());
    EXPECT(out[9] == 14);
    thrust::device_vector<double> converted = d;  // int to double, on the device
    EXPECT(converted[10] == 12345.0);

    // A copy within one vector, shifted down by one (the output may start
    // before the input), over many chunks.
    thrust::device_vector<int> shifted(thrust::make_counting_iterator(0), thrust::make_counting_iterator(200000));
    thrust::copy(shifted.begin() + 1, shifted.end(), shifted.begin());
    thrust::host_vector<int> hs = shifted;
    bool shifted_ok = hs[199999] == 199999;
    for (int i = 0; i < 199999; ++i) shifted_ok = shifted_ok && hs[i] == i + 1;
    EXPECT(shifted_ok);

    // Vectors compare by their items; bools cross too; any output iterator
    // takes a copy from the device.
    EXPECT(d != back && thrust::device_vector<int>(back.begin(), back.end()) == back);
    EXPECT(copied == thrust::host_vector<long long>(out.begin(), out.end()));
    const std::vector<bool> flags = {true, false, true};
    thrust::device_vector<bool> dflags(flags.begin(), flags.end());
    thrust::host_vector<bool> hflags = dflags;
    EXPECT(hflags.size() == 3 && hflags[0] && !hflags[1] && hflags[2]);
    std::vector<int> pushed;
    thrust::copy(g.begin(), g.end(), std::back_inserter(pushed));
    EXPECT(pushed == expected);
}

// Managed memory: plain references on the host, algorithms on the device.
static void universal_vectors()
{
    thrust::universal_vector<int> u(1000);
    for (int i = 0; i < 1000; ++i) u[i] = i;
    thrust::transform(u.begin(), u.end(), u.begin(), _1 * 2);
    EXPECT(u[999] == 1998);
    add_one<<<4, 256>>>(thrust::raw_pointer_cast(u.data()), 1000);
    checkCudaErrors(cudaDeviceSynchronize());
    EXPECT(u[0] == 1 && thrust::reduce(u.begin(), u.end()) == 999000 + 1000);
    thrust::device_vector<int> d = u;
    thrust::host_vector<int> h = u;
    EXPECT(d == h && h[500] == 1001);
    u.push_back(5);
    EXPECT(u.size() == 1001 && u.back() == 5 && u[999] == 1999);
}

static void transforms_and_reductions()
{
    const std::size_t n = 300000;
    const std::vector<int> a = random_ints(n, 2, 2000), b = random_ints(n, 3, 2000);
    thrust::device_vector<int> da(a.begin(), a.end()), db(b.begin(), b.end()), out(n);

    // Placeholders, a functor and a device lambda.
    thrust::transform(da.begin(), da.end(), db.begin(), out.begin(), 3 * _1 - _2);
    thrust::host_vector<int> h = out;
    bool ok = true;
    for (std::size_t i = 0; i < n; ++i) ok = ok && h[i] == 3 * a[i] - b[i];
    EXPECT(ok);
    thrust::transform(thrust::device, da.begin(), da.end(), out.begin(), [] __device__(int x) { return x * x; });
    h = out;
    ok = true;
    for (std::size_t i = 0; i < n; ++i) ok = ok && h[i] == a[i] * a[i];
    EXPECT(ok);
    thrust::device_vector<float> x(n, 1.5f), y(n, 0.25f);
    thrust::transform(x.begin(), x.end(), y.begin(), y.begin(), saxpy{2.0f});
    EXPECT(y[n - 1] == 3.25f);

    // Integer reductions are exact whatever the order.
    const long long sum = std::accumulate(a.begin(), a.end(), 0LL);
    EXPECT(thrust::reduce(da.begin(), da.end(), 0LL) == sum);
    EXPECT(thrust::reduce(da.begin(), da.end()) == int(sum));
    // The sum accumulates in the type of init + item: floats summed from an
    // int init are converted once, at the end.
    thrust::device_vector<float> halves(4, 0.5f);
    EXPECT(thrust::reduce(halves.begin(), halves.end(), 0) == 2);
    EXPECT(thrust::reduce(da.begin(), da.end(), std::numeric_limits<int>::min(), thrust::maximum<int>()) ==
           *std::max_element(a.begin(), a.end()));
    long long squares = 0, dot = 0;
    for (std::size_t i = 0; i < n; ++i) squares += (long long)a[i] * a[i], dot += (long long)a[i] * b[i];
    EXPECT(thrust::transform_reduce(da.begin(), da.end(), [] __host__ __device__(int v) { return (long long)v * v; }, 0LL,
                                    thrust::plus<long long>()) == squares);
    EXPECT(thrust::inner_product(da.begin(), da.end(), db.begin(), 0LL) == dot);
    EXPECT(thrust::count(da.begin(), da.end(), a[7]) == std::count(a.begin(), a.end(), a[7]));
    EXPECT(thrust::count_if(da.begin(), da.end(), is_odd()) == std::count_if(a.begin(), a.end(), [](int v) { return v % 2 != 0; }));

    // The extremes are the first of equals, as on the host.
    const auto mm = thrust::minmax_element(da.begin(), da.end());
    EXPECT(mm.first - da.begin() == std::min_element(a.begin(), a.end()) - a.begin());
    EXPECT(mm.second - da.begin() == std::max_element(a.begin(), a.end()) - a.begin());
    EXPECT(thrust::find(da.begin(), da.end(), a[200000]) - da.begin() == std::find(a.begin(), a.end(), a[200000]) - a.begin());
    EXPECT(thrust::find(da.begin(), da.end(), 99999) == da.end());
    EXPECT(thrust::any_of(da.begin(), da.end(), _1 == a[5]) && !thrust::all_of(da.begin(), da.end(), _1 > 0));
    EXPECT(thrust::none_of(da.begin(), da.end(), _1 > 5000));

#if defined(DAZIDUZA2_BACKEND_CPU)
    // The stand-in's float sum: chunks of 65,536 in order, then the chunks'
    // sums in order from the initial value.
    thrust::device_vector<float> fx(a.begin(), a.end());
    thrust::transform(fx.begin(), fx.end(), fx.begin(), _1 * 0.001f);
    thrust::host_vector<float> hx = fx;
    float total = 0.5f;
    for (std::size_t begin = 0; begin < n; begin += 65536) {
        float chunk = hx[begin];
        for (std::size_t i = begin + 1; i < std::min(n, begin + 65536); ++i) chunk += hx[i];
        total += chunk;
    }
    const float device_total = thrust::reduce(fx.begin(), fx.end(), 0.5f);
    EXPECT(std::memcmp(&device_total, &total, sizeof total) == 0);
    float sequential = 0.5f;
    for (float v : hx) sequential += v;
    const float host_total = thrust::reduce(thrust::host, hx.begin(), hx.end(), 0.5f);
    EXPECT(std::memcmp(&host_total, &sequential, sizeof sequential) == 0);
#endif
}

static void scans()
{
    const std::size_t n = 200003;
    const std::vector<int> a = random_ints(n, 4, 100);
    thrust::device_vector<int> d(a.begin(), a.end()), out(n);
    std::vector<int> want(n);

    thrust::inclusive_scan(d.begin(), d.end(), out.begin());
    std::partial_sum(a.begin(), a.end(), want.begin());
    EXPECT(thrust::equal(out.begin(), out.end(), thrust::device_vector<int>(want.begin(), want.end()).begin()));

    thrust::exclusive_scan(d.begin(), d.end(), out.begin(), 10);
    thrust::host_vector<int> h = out;
    int acc = 10;
    bool ok = true;
    for (std::size_t i = 0; i < n; ++i) ok = ok && h[i] == acc, acc += a[i];
    EXPECT(ok);

    // In place, and with the maximum.
    thrust::device_vector<int> m = d;
    thrust::inclusive_scan(m.begin(), m.end(), m.begin(), thrust::maximum<int>());
    h = m;
    acc = a[0];
    ok = true;
    for (std::size_t i = 0; i < n; ++i) ok = ok && h[i] == (acc = std::max(acc, a[i]));
    EXPECT(ok);

    thrust::transform_inclusive_scan(d.begin(), d.end(), out.begin(), _1 * 2, thrust::plus<int>());
    EXPECT(out[n - 1] == 2 * want[n - 1]);

    // Segments of equal keys: 0,0,0,1,1,1,...
    thrust::device_vector<int> keys(n);
    thrust::transform(thrust::make_counting_iterator(0), thrust::make_counting_iterator(int(n)), keys.begin(), _1 / 3);
    thrust::inclusive_scan_by_key(keys.begin(), keys.end(), d.begin(), out.begin());
    h = out;
    ok = true;
    for (std::size_t i = 0; i < n; ++i) ok = ok && h[i] == (i % 3 == 0 ? a[i] : h[i - 1] + a[i]);
    EXPECT(ok);
    thrust::exclusive_scan_by_key(keys.begin(), keys.end(), d.begin(), out.begin(), 1);
    h = out;
    ok = true;
    for (std::size_t i = 0; i < n; ++i) ok = ok && h[i] == (i % 3 == 0 ? 1 : h[i - 1] + a[i - 1]);
    EXPECT(ok);
}

static void sorts()
{
    const std::size_t n = 100000;
    const std::vector<int> a = random_ints(n, 5, 50000);
    thrust::device_vector<int> d(a.begin(), a.end());
    thrust::sort(d.begin(), d.end());
    std::vector<int> s = a;
    std::sort(s.begin(), s.end());
    thrust::host_vector<int> h = d;
    EXPECT(std::equal(h.begin(), h.end(), s.begin()));
    EXPECT(thrust::is_sorted(d.begin(), d.end()));
    thrust::sort(d.begin(), d.end(), thrust::greater<int>());
    h = d;
    EXPECT(std::equal(h.begin(), h.end(), s.rbegin()));

    // By key, stably: equal keys keep their values' order.
    const std::vector<int> k = random_ints(n, 6, 64);
    thrust::device_vector<int> keys(k.begin(), k.end()), values(thrust::make_counting_iterator(0), thrust::make_counting_iterator(int(n)));
    thrust::stable_sort_by_key(keys.begin(), keys.end(), values.begin());
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return k[x] < k[y]; });
    thrust::host_vector<int> hv = values;
    EXPECT(std::equal(hv.begin(), hv.end(), order.begin()));

    // Structures by a comparison of one field.
    std::vector<record> r(1000);
    for (int i = 0; i < 1000; ++i) r[i] = {k[i], i};
    thrust::device_vector<record> dr(r.begin(), r.end());
    thrust::sort(dr.begin(), dr.end(), by_key());
    std::stable_sort(r.begin(), r.end(), [](const record& x, const record& y) { return x.key < y.key; });
    thrust::host_vector<record> hr = dr;
    bool ok = true;
    for (int i = 0; i < 1000; ++i) ok = ok && hr[i].key == r[i].key && hr[i].order == r[i].order;
    EXPECT(ok);

    // Floats as a radix sort orders them: NaNs at the ends by sign, -0 and +0 equal.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> f = {1.0f, nan, -0.0f, -inf, 0.0f, -nan, inf, -2.0f, -0.0f};
    thrust::device_vector<float> df(f.begin(), f.end());
    thrust::device_vector<int> pos(thrust::make_counting_iterator(0), thrust::make_counting_iterator(int(f.size())));
    thrust::sort_by_key(df.begin(), df.end(), pos.begin());
    thrust::host_vector<int> hp = pos;
    const std::vector<int> want = {5, 3, 7, 2, 4, 8, 0, 6, 1};
    EXPECT(std::equal(hp.begin(), hp.end(), want.begin()));
}

static void selections()
{
    const std::size_t n = 150000;
    const std::vector<int> a = random_ints(n, 7, 20);
    thrust::device_vector<int> d(a.begin(), a.end()), out(n);

    std::vector<int> want;
    std::copy_if(a.begin(), a.end(), std::back_inserter(want), [](int v) { return v % 2 != 0; });
    auto end = thrust::copy_if(d.begin(), d.end(), out.begin(), is_odd());
    EXPECT(std::size_t(end - out.begin()) == want.size());
    out.resize(std::size_t(end - out.begin()));
    EXPECT(thrust::equal(out.begin(), out.end(), thrust::device_vector<int>(want.begin(), want.end()).begin()));

    // The remove idiom: erase what remove_if leaves at the end.
    thrust::device_vector<int> r = d;
    r.erase(thrust::remove_if(r.begin(), r.end(), _1 < 0), r.end());
    EXPECT(r.size() == std::size_t(std::count_if(a.begin(), a.end(), [](int v) { return v >= 0; })));
    EXPECT(thrust::none_of(r.begin(), r.end(), _1 < 0));

    // unique and the runs of reduce_by_key.
    std::vector<int> u = a;
    u.erase(std::unique(u.begin(), u.end()), u.end());
    thrust::device_vector<int> du = d;
    du.erase(thrust::unique(du.begin(), du.end()), du.end());
    thrust::host_vector<int> hu = du;
    EXPECT(hu.size() == u.size() && std::equal(hu.begin(), hu.end(), u.begin()));
    EXPECT(thrust::unique_count(d.begin(), d.end()) == (long long)u.size());

    thrust::device_vector<int> run_keys(n), run_sums(n);
    auto ends = thrust::reduce_by_key(d.begin(), d.end(), thrust::make_constant_iterator(1), run_keys.begin(), run_sums.begin());
    EXPECT(std::size_t(ends.first - run_keys.begin()) == u.size());
    EXPECT(thrust::reduce(run_sums.begin(), ends.second) == int(n));
    std::vector<int> lengths;
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i;
        while (j < n && a[j] == a[i]) ++j;
        lengths.push_back(int(j - i));
        i = j;
    }
    thrust::host_vector<int> hs(run_sums.begin(), ends.second);
    EXPECT(std::equal(hs.begin(), hs.end(), lengths.begin()));
    // Keys thrown away through a discard iterator.
    auto kept = thrust::reduce_by_key(d.begin(), d.end(), d.begin(), thrust::make_discard_iterator(), run_sums.begin());
    EXPECT(std::size_t(kept.second - run_sums.begin()) == u.size());

    thrust::device_vector<int> p = d;
    auto middle = thrust::stable_partition(p.begin(), p.end(), is_odd());
    std::vector<int> sp = a;
    auto sm = std::stable_partition(sp.begin(), sp.end(), [](int v) { return v % 2 != 0; });
    thrust::host_vector<int> hp = p;
    EXPECT(middle - p.begin() == sm - sp.begin() && std::equal(hp.begin(), hp.end(), sp.begin()));

    // Copies split or changed on the way, and the positions of the first
    // difference and of a partition's end.
    thrust::device_vector<int> odd(n), even(n);
    auto split = thrust::partition_copy(d.begin(), d.end(), odd.begin(), even.begin(), is_odd());
    EXPECT(split.first - odd.begin() == middle - p.begin() && thrust::equal(odd.begin(), split.first, p.begin()) &&
           thrust::equal(even.begin(), split.second, middle));
    EXPECT(thrust::is_partitioned(p.begin(), p.end(), is_odd()) && !thrust::is_partitioned(d.begin(), d.end(), is_odd()) &&
           thrust::partition_point(p.begin(), p.end(), is_odd()) == middle);
    thrust::device_vector<int> changed(n);
    thrust::replace_copy_if(d.begin(), d.end(), changed.begin(), _1 < 0, 0);
    EXPECT(thrust::none_of(changed.begin(), changed.end(), _1 < 0) && thrust::count(changed.begin(), changed.end(), 0) ==
                                                                           std::count_if(a.begin(), a.end(), [](int v) { return v <= 0; }));
    changed[1234] = 777;
    EXPECT(thrust::mismatch(changed.begin(), changed.end(), changed.begin()).first == changed.end());
    thrust::device_vector<int> copy_of = changed;
    copy_of[4321] = -1;
    EXPECT(thrust::mismatch(changed.begin(), changed.end(), copy_of.begin()).first - changed.begin() == 4321);
    thrust::swap_ranges(changed.begin(), changed.end(), copy_of.begin());
    EXPECT(changed[4321] == -1 && copy_of[4321] != -1);
    thrust::device_vector<int> doubled(n);
    thrust::copy(d.begin(), d.end(), thrust::make_transform_output_iterator(doubled.begin(), _1 * 2));
    EXPECT(doubled[777] == 2 * a[777] && doubled[n - 1] == 2 * a[n - 1]);

    thrust::device_vector<int> rep = d;
    thrust::replace(rep.begin(), rep.end(), 3, 300);
    thrust::replace_if(rep.begin(), rep.end(), _1 < -5, -5);
    EXPECT(thrust::count(rep.begin(), rep.end(), 3) == 0 && thrust::count(rep.begin(), rep.end(), 300) == std::count(a.begin(), a.end(), 3));
    EXPECT(*thrust::min_element(rep.begin(), rep.end()) == -5);
}

// The histogram of Thrust's examples: sort, then the upper bound of each bin.
static void histogram_and_searches()
{
    const std::vector<int> a = random_ints(100000, 8, 64);
    thrust::device_vector<int> d(a.begin(), a.end());
    thrust::sort(d.begin(), d.end());
    thrust::device_vector<int> cumulative(64);
    thrust::upper_bound(d.begin(), d.end(), thrust::make_counting_iterator(-32), thrust::make_counting_iterator(32), cumulative.begin());
    thrust::device_vector<int> bins(64);
    thrust::adjacent_difference(cumulative.begin(), cumulative.end(), bins.begin());
    thrust::host_vector<int> hb = bins;
    bool ok = true;
    for (int b = 0; b < 64; ++b) ok = ok && hb[b] == std::count(a.begin(), a.end(), b - 32);
    EXPECT(ok);

    EXPECT(thrust::lower_bound(d.begin(), d.end(), 0) - d.begin() == std::count_if(a.begin(), a.end(), [](int v) { return v < 0; }));
    EXPECT(thrust::binary_search(d.begin(), d.end(), 31) && !thrust::binary_search(d.begin(), d.end(), 40));
    const auto zeros = thrust::equal_range(d.begin(), d.end(), 0);
    EXPECT(zeros.second - zeros.first == std::count(a.begin(), a.end(), 0) && *zeros.first == 0);
    EXPECT(thrust::is_sorted_until(d.begin(), d.end()) == d.end());
    thrust::device_vector<int> unsorted = d;
    unsorted[5000] = 1000;
    EXPECT(thrust::is_sorted_until(unsorted.begin(), unsorted.end()) - unsorted.begin() == 5001);
    thrust::device_vector<bool> found(3);
    const std::vector<int> probes = {-32, 5, 1000};
    thrust::device_vector<int> dp(probes.begin(), probes.end());
    thrust::binary_search(d.begin(), d.end(), dp.begin(), dp.end(), found.begin());
    EXPECT(found[0] && found[1] && !found[2]);

    thrust::device_vector<int> x(thrust::make_counting_iterator(0), thrust::make_counting_iterator(10));
    thrust::device_vector<int> y(thrust::make_counting_iterator(5), thrust::make_counting_iterator(12));
    thrust::device_vector<int> merged(17);
    thrust::merge(x.begin(), x.end(), y.begin(), y.end(), merged.begin());
    EXPECT(thrust::is_sorted(merged.begin(), merged.end()) && merged[16] == 11 && thrust::reduce(merged.begin(), merged.end()) == 45 + 56);
}

// Sorted ranges with repeated keys, as multisets: the host's std::set_*
// results; by key, a key of the first range brings its value, one only in
// the second range the second's.
static void set_operations()
{
    std::vector<int> a = random_ints(3000, 12, 200), b = random_ints(2000, 13, 200);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    thrust::device_vector<int> da(a.begin(), a.end()), db(b.begin(), b.end()), out(5000);
    std::vector<int> want(5000);
    const auto same = [&](thrust::device_vector<int>::iterator end, std::vector<int>::iterator want_end) {
        thrust::host_vector<int> got(out.begin(), end);
        return got.size() == std::size_t(want_end - want.begin()) && std::equal(got.begin(), got.end(), want.begin());
    };
    EXPECT(same(thrust::set_union(da.begin(), da.end(), db.begin(), db.end(), out.begin()),
                std::set_union(a.begin(), a.end(), b.begin(), b.end(), want.begin())));
    EXPECT(same(thrust::set_intersection(da.begin(), da.end(), db.begin(), db.end(), out.begin()),
                std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), want.begin())));
    EXPECT(same(thrust::set_difference(da.begin(), da.end(), db.begin(), db.end(), out.begin()),
                std::set_difference(a.begin(), a.end(), b.begin(), b.end(), want.begin())));
    EXPECT(same(thrust::set_symmetric_difference(thrust::device, da.begin(), da.end(), db.begin(), db.end(), out.begin(), thrust::less<int>()),
                std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), want.begin())));

    // Keys 1 2 2 5 and 2 3 5 5 with values 10.. and 20..
    const std::vector<int> k1 = {1, 2, 2, 5}, k2 = {2, 3, 5, 5}, v1 = {10, 11, 12, 13}, v2 = {20, 21, 22, 23};
    thrust::device_vector<int> dk1(k1.begin(), k1.end()), dk2(k2.begin(), k2.end()), dv1(v1.begin(), v1.end()), dv2(v2.begin(), v2.end());
    thrust::device_vector<int> ko(8), vo(8);
    auto ends = thrust::set_union_by_key(dk1.begin(), dk1.end(), dk2.begin(), dk2.end(), dv1.begin(), dv2.begin(), ko.begin(), vo.begin());
    thrust::host_vector<int> hk(ko.begin(), ends.first), hv(vo.begin(), ends.second);
    EXPECT((std::vector<int>(hk.begin(), hk.end()) == std::vector<int>{1, 2, 2, 3, 5, 5}));
    EXPECT((std::vector<int>(hv.begin(), hv.end()) == std::vector<int>{10, 11, 12, 21, 13, 23}));
    ends = thrust::set_intersection_by_key(dk1.begin(), dk1.end(), dk2.begin(), dk2.end(), dv1.begin(), ko.begin(), vo.begin());
    hk = thrust::host_vector<int>(ko.begin(), ends.first), hv = thrust::host_vector<int>(vo.begin(), ends.second);
    EXPECT((std::vector<int>(hk.begin(), hk.end()) == std::vector<int>{2, 5} && std::vector<int>(hv.begin(), hv.end()) == std::vector<int>{11, 13}));
    ends = thrust::set_symmetric_difference_by_key(dk1.begin(), dk1.end(), dk2.begin(), dk2.end(), dv1.begin(), dv2.begin(), ko.begin(), vo.begin());
    hk = thrust::host_vector<int>(ko.begin(), ends.first), hv = thrust::host_vector<int>(vo.begin(), ends.second);
    EXPECT((std::vector<int>(hk.begin(), hk.end()) == std::vector<int>{1, 2, 3, 5} && std::vector<int>(hv.begin(), hv.end()) == std::vector<int>{10, 12, 21, 23}));
    ends = thrust::set_difference_by_key(dk1.begin(), dk1.end(), dk2.begin(), dk2.end(), dv1.begin(), dv2.begin(), ko.begin(), vo.begin());
    hk = thrust::host_vector<int>(ko.begin(), ends.first), hv = thrust::host_vector<int>(vo.begin(), ends.second);
    EXPECT((std::vector<int>(hk.begin(), hk.end()) == std::vector<int>{1, 2} && std::vector<int>(hv.begin(), hv.end()) == std::vector<int>{10, 12}));
}

// Each element of a base range n times, as an adaptor that gives only its
// dereference.
template <class It>
class repeat_iterator : public thrust::iterator_adaptor<repeat_iterator<It>, It> {
public:
    using super_t = thrust::iterator_adaptor<repeat_iterator<It>, It>;
    __host__ __device__ repeat_iterator(const It& begin, const It& at, int n) : super_t(at), begin_(begin), n_(n) {}
    friend class thrust::iterator_core_access;

private:
    It begin_;
    int n_;
    __host__ __device__ typename super_t::reference dereference() const { return *(begin_ + (this->base() - begin_) / n_); }
};

// The squares 0, 1, 4, 9, ... as a facade of any system.
class square_iterator : public thrust::iterator_facade<square_iterator, long long, thrust::any_system_tag, thrust::random_access_traversal_tag,
                                                       long long> {
public:
    __host__ __device__ explicit square_iterator(long long i = 0) : i_(i) {}
    friend class thrust::iterator_core_access;

private:
    long long i_;
    __host__ __device__ long long dereference() const { return i_ * i_; }
    __host__ __device__ bool equal(const square_iterator& other) const { return i_ == other.i_; }
    __host__ __device__ void increment() { ++i_; }
    __host__ __device__ void decrement() { --i_; }
    __host__ __device__ void advance(std::ptrdiff_t n) { i_ += n; }
    __host__ __device__ std::ptrdiff_t distance_to(const square_iterator& other) const { return std::ptrdiff_t(other.i_ - i_); }
};

static void fancy_iterators()
{
    // Iterators of the caller's own: an adaptor over a device vector (its
    // algorithms run on the device), and a facade.
    {
        thrust::device_vector<int> base(5);
        thrust::sequence(base.begin(), base.end(), 10);
        using It = thrust::device_vector<int>::iterator;
        const repeat_iterator<It> first(base.begin(), base.begin(), 3), last(base.begin(), base.begin() + 5 * 3, 3);
        thrust::device_vector<int> repeated(15);
        thrust::copy(first, last, repeated.begin());
        bool ok = last - first == 15;
        for (int i = 0; i < 15; ++i) ok = ok && repeated[i] == 10 + i / 3;
        EXPECT(ok && thrust::reduce(first, last) == 3 * (10 + 11 + 12 + 13 + 14));
        EXPECT(*(first + 7) == 12 && first[14] == 14 && (first + 3 > first) && ++repeat_iterator<It>(first) != first);
        const square_iterator zero(0), end(1000);
        EXPECT(thrust::reduce(thrust::device, zero, end, 0LL) == 332833500LL && end - zero == 1000 && zero[12] == 144);
        thrust::device_vector<long long> sq(10);
        thrust::copy(zero, zero + 10, sq.begin());
        EXPECT(sq[9] == 81 && *--square_iterator(end) == 999LL * 999);
    }

    // Zipped inputs and outputs: (x, y) -> (x + y, x * y).
    thrust::device_vector<int> x(1000), y(1000), s(1000), p(1000);
    thrust::sequence(x.begin(), x.end());
    thrust::sequence(y.begin(), y.end(), 3, 2);
    auto in = thrust::make_zip_iterator(thrust::make_tuple(x.begin(), y.begin()));
    auto o = thrust::make_zip_iterator(thrust::make_tuple(s.begin(), p.begin()));
    thrust::transform(in, in + 1000, o, [] __host__ __device__(const thrust::tuple<int, int>& t) {
        return thrust::make_tuple(thrust::get<0>(t) + thrust::get<1>(t), thrust::get<0>(t) * thrust::get<1>(t));
    });
    EXPECT(s[999] == 999 + 2001 && p[10] == 10 * 23);

    // for_each over four zipped vectors, the last written.
    thrust::device_vector<float> fa(1000, 1.0f), fb(1000, 2.0f), fc(1000), fd(1000);
    thrust::sequence(fc.begin(), fc.end(), 0.0f, 0.5f);
    auto fz = thrust::make_zip_iterator(thrust::make_tuple(fa.begin(), fb.begin(), fc.begin(), fd.begin()));
    thrust::for_each(fz, fz + 1000, fused_multiply_add());
    EXPECT(fd[0] == 1.0f && fd[999] == 1.0f + 2.0f * 499.5f);

    // A gather through a permutation, a scatter back, and a reversed copy.
    thrust::device_vector<int> map(1000), gathered(1000), scattered(1000);
    thrust::transform(thrust::make_counting_iterator(0), thrust::make_counting_iterator(1000), map.begin(), (_1 * 7) % 1000);
    thrust::gather(map.begin(), map.end(), y.begin(), gathered.begin());
    EXPECT(gathered[3] == 3 + 2 * 21);
    thrust::scatter(gathered.begin(), gathered.end(), map.begin(), scattered.begin());
    EXPECT(thrust::equal(scattered.begin(), scattered.end(), y.begin()));
    auto perm = thrust::make_permutation_iterator(y.begin(), map.begin());
    EXPECT(thrust::reduce(perm, perm + 1000) == thrust::reduce(y.begin(), y.end()));
    thrust::device_vector<int> r = x;
    thrust::reverse(r.begin(), r.end());
    EXPECT(r[0] == 999 && thrust::equal(r.rbegin(), r.rend(), x.begin()));

    // Transform iterators read on the fly; tabulate and constant iterators.
    auto squares = thrust::make_transform_iterator(x.begin(), _1 * _1);
    EXPECT(thrust::reduce(squares, squares + 1000, 0LL) == 332833500LL);
    thrust::tabulate(s.begin(), s.end(), _1 * 3);
    EXPECT(s[333] == 999);
    EXPECT(thrust::inner_product(x.begin(), x.end(), thrust::make_constant_iterator(2), 0) == 999000);
}

static void streams_and_device_code()
{
    cudaStream_t stream;
    checkCudaErrors(cudaStreamCreate(&stream));
    const int n = 70000;
    thrust::device_vector<int> d(n, 1);
    int* raw = thrust::raw_pointer_cast(d.data());
    // A kernel and the algorithms queued after it on one stream see its result.
    add_one<<<(n + 255) / 256, 256, 0, stream>>>(raw, n);
    EXPECT(thrust::reduce(thrust::cuda::par.on(stream), d.begin(), d.end()) == 2 * n);
    thrust::fill(thrust::cuda::par_nosync.on(stream), d.begin(), d.end(), 5);
    add_one<<<(n + 255) / 256, 256, 0, stream>>>(raw, n);
    checkCudaErrors(cudaStreamSynchronize(stream));
    EXPECT(d[n - 1] == 6 && d[0] == 6);
    // Raw device pointers with the device policy.
    thrust::sequence(thrust::device, raw, raw + n);
    EXPECT(thrust::reduce(thrust::device, raw, raw + n, 0LL) == (long long)n * (n - 1) / 2);
    thrust::device_ptr<int> wrapped = thrust::device_pointer_cast(raw);
    EXPECT(thrust::count(wrapped, wrapped + n, 77) == 1 && wrapped[77] == 77);
    checkCudaErrors(cudaStreamDestroy(stream));

    // thrust::seq in a kernel: each thread sorts its own row.
    const int rows = 300;
    std::vector<int> values = random_ints(8 * rows, 9, 1000);
    thrust::device_vector<int> dv(values.begin(), values.end()), sums(rows);
    sort_rows<<<(rows + 127) / 128, 128>>>(thrust::raw_pointer_cast(dv.data()), thrust::raw_pointer_cast(sums.data()), rows);
    checkCudaErrors(cudaGetLastError());
    thrust::host_vector<int> hv = dv, hs = sums;
    bool ok = true;
    for (int r = 0; r < rows; ++r) {
        std::sort(values.begin() + 8 * r, values.begin() + 8 * r + 8);
        ok = ok && std::equal(values.begin() + 8 * r, values.begin() + 8 * r + 8, hv.begin() + 8 * r) &&
             hs[r] == std::accumulate(values.begin() + 8 * r, values.begin() + 8 * r + 8, 0);
    }
    EXPECT(ok);

    // The host policy runs on host memory.
    std::vector<int> h = random_ints(1000, 10, 100);
    thrust::sort(thrust::host, h.begin(), h.end());
    EXPECT(std::is_sorted(h.begin(), h.end()) && thrust::reduce(thrust::host, h.begin(), h.end()) == std::accumulate(h.begin(), h.end(), 0));
}

static void errors()
{
    // An allocation the device cannot give is std::bad_alloc, and leaves no error behind.
    bool threw = false;
    try {
        thrust::device_vector<char> huge(std::size_t(1) << 62);
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    EXPECT(threw && cudaGetLastError() == cudaSuccess);
    EXPECT(thrust::device_vector<int>(3, 1)[2] == 1);

#if defined(DAZIDUZA2_BACKEND_CPU)
    // Host memory given to the device policy faults as it would on a GPU
    // without access to pageable memory; the error sticks, so this comes last.
    std::vector<int> host(100, 1);
    int code = 0;
    try {
        thrust::reduce(thrust::device, host.data(), host.data() + host.size());
    } catch (const thrust::system_error& e) {
        code = e.code().value();
    }
    EXPECT(code == cudaErrorIllegalAddress);
#endif
}

int main()
{
    findCudaDevice();
    vectors_and_transfers();
    universal_vectors();
    transforms_and_reductions();
    scans();
    sorts();
    selections();
    histogram_and_searches();
    set_operations();
    fancy_iterators();
    streams_and_device_code();
    errors();
    return finish("thrust");
}
