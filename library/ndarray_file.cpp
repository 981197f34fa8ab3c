// The n-dimensional array file: fwrite_ndarray and fread_ndarray.
#include <daziduza2/qelcuarray_dops.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

namespace davorav {

namespace {

// Element count of a shape: the product of its dimensions, 0 if any is <= 0,
// 1 for rank 0. Returns false when the product overflows 64 bits.
bool shape_count(const int* dims, int ndim, std::int64_t* count)
{
    std::int64_t c = 1;
    for (int k = 0; k < ndim; ++k) {
        if (dims[k] <= 0) {
            c = 0;
        } else if (c != 0) {
            if (c > std::numeric_limits<std::int64_t>::max() / dims[k]) return false;
            c *= dims[k];
        }
    }
    *count = c;
    return true;
}

}  // namespace

template <class T>
int fwrite_ndarray(std::FILE* fp, cuarray<int>* shape, cuarray<T>* elements)
{
    if (fp == nullptr) {
        std::printf("fwrite_ndarray: fp=NULL\n");
        return -1;
    }
    if (shape == nullptr || elements == nullptr) return -2;
    // Null data is an empty array whatever its length says; every check is
    // made before the first byte is written.
    const int ndim = shape->data != nullptr && shape->length > 0 ? shape->length : 0;
    const int element_count = elements->data != nullptr ? elements->length : 0;
    std::int64_t count = 0;
    if (!shape_count(shape->data, ndim, &count)) count = -1;
    if (std::int64_t(element_count) != count) {
        std::printf("fwrite_ndarray: buffer is size %ld, while shape is size %ld\n", long(element_count),
                    long(count));
        return -2;
    }
    bool complete = std::fwrite(&ndim, sizeof(int), 1, fp) == 1;
    if (ndim > 0) complete = complete && std::fwrite(shape->data, sizeof(int), std::size_t(ndim), fp) == std::size_t(ndim);
    if (count != 0) {
        const std::size_t n = std::size_t(count);
        complete = complete && std::fwrite(elements->data, sizeof(T), n, fp) == n;
    }
    return complete ? 0 : -3;
}

template <class T>
int fread_ndarray(std::FILE* fp, cuarray<int>* shape, cuarray<T>* elements)
{
    if (fp == nullptr || shape == nullptr || elements == nullptr) return -1;
    int ndim = 0;
    const std::size_t got = std::fread(&ndim, 1, sizeof(int), fp);
    if (got == 0 && std::feof(fp)) return 0;
    if (got != sizeof(int)) return -2;
    if (ndim < 0) return -3;
    // Dimensions and elements are read in bounded chunks, so a record that
    // claims more than the file holds fails at its end instead of allocating.
    constexpr std::size_t kChunkBytes = std::size_t(1) << 20;
    std::vector<int> dims;
    for (int k = 0; k < ndim; ++k) {
        int d;
        if (std::fread(&d, sizeof(int), 1, fp) != 1) return -2;
        dims.push_back(d);
    }
    std::int64_t count = 0;
    if (!shape_count(dims.data(), ndim, &count)) return -3;
    if (count > std::numeric_limits<int>::max()) return -3;
    std::vector<T> values;
    const std::size_t per_chunk = kChunkBytes / sizeof(T);
    while (values.size() < std::size_t(count)) {
        const std::size_t want = std::min(per_chunk, std::size_t(count) - values.size());
        const std::size_t old = values.size();
        values.resize(old + want);
        if (std::fread(values.data() + old, sizeof(T), want, fp) != want) return -2;
    }
    cuarray<int> new_shape;
    cuarray<T> new_elements;
    if (ndim > 0) {
        new_shape.resize(ndim);
        for (int k = 0; k < ndim; ++k) new_shape.data[k] = dims[k];
    }
    if (count > 0) {
        new_elements.resize(int(count));
        for (std::int64_t i = 0; i < count; ++i) new_elements.data[i] = values[std::size_t(i)];
    }
    *shape = std::move(new_shape);
    *elements = std::move(new_elements);
    return 1;
}

template int fwrite_ndarray<float>(std::FILE*, cuarray<int>*, cuarray<float>*);
template int fwrite_ndarray<double>(std::FILE*, cuarray<int>*, cuarray<double>*);
template int fwrite_ndarray<int>(std::FILE*, cuarray<int>*, cuarray<int>*);
template int fread_ndarray<float>(std::FILE*, cuarray<int>*, cuarray<float>*);
template int fread_ndarray<double>(std::FILE*, cuarray<int>*, cuarray<double>*);
template int fread_ndarray<int>(std::FILE*, cuarray<int>*, cuarray<int>*);

}  // namespace davorav
