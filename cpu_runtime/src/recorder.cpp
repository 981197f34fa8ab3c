// DAZIDUZA2_CPU_RECORD: launches written out for the PTX replay, so that
// nvcc's code can be run on the inputs a program gave the cpu backend and
// its bytes compared with the cpu backend's (daziduza2_ptx.check).
//
// One JSON line a launch:
//   {"kernel": symbol or null, "file": the module, "address": a, "base": b,
//    "grid": [x, y, z], "block": [x, y, z], "shared": bytes,
//    "cooperative": bool,
//    "params": [{"bytes": hex[, "pointers": [...]]} | {"buffer": i, "offset": o}],
//    "buffers": [{"size": n[, "pointers": [...]], "before": hex, "after": hex}],
//    "symbols": [{"name": symbol or null, "file": f, "address": a, "base": b,
//                 "size": n, "before": hex, "after": hex}], "status": name}
// A pointer parameter that reaches device memory (an allocation, managed,
// registered or pinned memory, a symbol) becomes the whole region it lies
// in. An aligned word of another parameter (a structure's field) that holds
// such an address is listed in its "pointers", {"at": byte, "buffer": i,
// "offset": o}, and its region recorded too, and so is each aligned word of
// recorded memory that holds one (the buffer's "pointers", found before the
// launch). A texture object's parameter holds its "texture": its layout and
// read modes, and the buffer of its texels; a surface object's, its
// "surface": the buffer of its array, and the array's rows. "symbols" are
// the __device__ and __constant__ variables the host gave the runtime. A
// rewritten <<<...>>> whose kernel cannot be named from the call
// (detail::kernel_of) is not written; launches whose regions exceed 64 MiB
// in all are written without their memory (the line says so).
#include "internal.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace daziduza2_cpu::internal {

struct LaunchRecording {
    std::string head;  // the line up to the buffers
    std::vector<Region> regions;
    std::vector<std::string> before;
    std::vector<std::string> held_pointers;  // by region: the addresses its memory holds, as JSON
    // The registered variables, each "{"name": ..., "size": n" at first.
    std::vector<Region> symbols;
    std::vector<std::string> symbol_heads;
    std::vector<std::string> symbol_before;
};

namespace {

constexpr std::size_t kMaxRecordedBytes = std::size_t(64) << 20;

std::FILE* record_file()
{
    static std::FILE* const file = [] {
        const char* path = std::getenv("DAZIDUZA2_CPU_RECORD");
        std::FILE* f = path != nullptr && *path != '\0' ? std::fopen(path, "a") : nullptr;
        if (path != nullptr && *path != '\0' && f == nullptr)
            std::fprintf(stderr, "daziduza2 cpu backend: cannot open DAZIDUZA2_CPU_RECORD file %s\n", path);
        return f;
    }();
    return file;
}

std::mutex g_record_mutex;

void append_hex(std::string& out, const void* bytes, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    const auto* p = static_cast<const unsigned char*>(bytes);
    out.reserve(out.size() + 2 * size);
    for (std::size_t k = 0; k < size; ++k) {
        out += digits[p[k] >> 4];
        out += digits[p[k] & 15];
    }
}

void append_string(std::string& out, const char* text)
{
    if (text == nullptr) {
        out += "null";
        return;
    }
    out += '"';
    for (const char* c = text; *c != '\0'; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (u == '"' || u == '\\') {
            out += '\\';
            out += char(u);
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += char(u);
        }
    }
    out += '"';
}

void append_dim(std::string& out, const dim3& d)
{
    out += "[" + std::to_string(d.x) + ", " + std::to_string(d.y) + ", " + std::to_string(d.z) + "]";
}

struct ParameterWriter {
    LaunchRecording* recording;
    std::string params;
    std::size_t bytes = 0;
};

// The buffer index of the region that holds `target` ("buffer"), and the
// offset into it, as JSON fields; false if no region holds it.
bool locate(ParameterWriter& w, const void* target, std::string* fields)
{
    Region region;
    if (target == nullptr || !find_region(target, 0, &region)) return false;
    std::size_t index = 0;
    while (index < w.recording->regions.size() && w.recording->regions[index].begin != region.begin) ++index;
    if (index == w.recording->regions.size()) {
        w.recording->regions.push_back(region);
        w.bytes += region.size;
    }
    *fields = "\"buffer\": " + std::to_string(index) +
              ", \"offset\": " + std::to_string(reinterpret_cast<std::uintptr_t>(target) - region.begin);
    return true;
}

void write_parameter(void* context, const void* bytes, std::size_t size, bool pointer)
{
    auto& w = *static_cast<ParameterWriter*>(context);
    if (!w.params.empty()) w.params += ", ";
    std::string fields;
    const void* target = nullptr;
    if (pointer) std::memcpy(&target, bytes, sizeof target);
    if (pointer && locate(w, target, &fields)) {
        w.params += "{" + fields + "}";
        return;
    }
    w.params += "{\"bytes\": \"";
    append_hex(w.params, bytes, size);
    w.params += "\"";
    // A structure's pointers into device memory: each aligned word that
    // holds an address of a region, so the replay can point it at its copy.
    std::string inside;
    for (std::size_t at = 0; !pointer && at + sizeof(void*) <= size; at += alignof(void*)) {
        std::memcpy(&target, static_cast<const unsigned char*>(bytes) + at, sizeof target);
        if (!locate(w, target, &fields)) continue;
        inside += (inside.empty() ? "" : ", ") + std::string("{\"at\": ") + std::to_string(at) + ", " + fields + "}";
    }
    if (!inside.empty()) w.params += ", \"pointers\": [" + inside + "]";
    // A texture object: how to read it, and its texels as a buffer.
    TextureLayout t;
    unsigned long long handle = 0;
    if (!pointer && size == sizeof handle) std::memcpy(&handle, bytes, sizeof handle);
    if (handle != 0 && texture_layout(handle, &t) && locate(w, t.base, &fields)) {
        const cudaTextureDesc& d = t.desc;
        const cudaChannelFormatDesc& f = t.format;
        char layout[512];
        std::snprintf(layout, sizeof layout,
                      ", \"texture\": {%s, \"width\": %zu, \"height\": %zu, \"depth\": %zu, \"pitch\": %zu, "
                      "\"slice\": %zu, \"texel\": %zu, \"channels\": %d, \"format\": [%d, %d, %d, %d, %d], "
                      "\"normalized_read\": %s, \"normalized_coords\": %s, \"linear\": %s, "
                      "\"address\": [%d, %d, %d], \"border\": [%.9g, %.9g, %.9g, %.9g]}",
                      fields.c_str(), t.width, t.height, t.depth, t.pitch, t.slice, t.texel, t.channels, f.x, f.y, f.z, f.w,
                      int(f.f), t.normalized_read ? "true" : "false", d.normalizedCoords ? "true" : "false",
                      d.filterMode == cudaFilterModeLinear ? "true" : "false", int(d.addressMode[0]),
                      int(d.addressMode[1]), int(d.addressMode[2]), double(d.borderColor[0]), double(d.borderColor[1]),
                      double(d.borderColor[2]), double(d.borderColor[3]));
        w.params += layout;
    }
    // A surface object: its array's layout, and its bytes as a buffer.
    SurfaceLayout surface;
    if (handle != 0 && surface_layout(handle, &surface) && locate(w, surface.base, &fields))
        w.params += ", \"surface\": {" + fields + ", \"row\": " + std::to_string(surface.row) +
                    ", \"rows\": " + std::to_string(surface.rows) + ", \"slices\": " + std::to_string(surface.slices) +
                    "}";
    w.params += "}";
}

}  // namespace

LaunchRecording* begin_recording(const Op& op)
{
    std::FILE* const file = record_file();
    if (file == nullptr) return nullptr;
    const void* kernel = op.task->kernel_address();
    if (kernel == nullptr) return nullptr;
    auto* recording = new LaunchRecording;
    Dl_info info{};
    const bool found = dladdr(kernel, &info) != 0;
    std::string& h = recording->head;
    h = "{\"kernel\": ";
    append_string(h, found ? info.dli_sname : nullptr);
    h += ", \"file\": ";
    // Absolute, so that the check finds the module from any directory.
    char* const module = found && info.dli_fname != nullptr ? realpath(info.dli_fname, nullptr) : nullptr;
    append_string(h, module != nullptr ? module : found ? info.dli_fname : nullptr);
    std::free(module);
    h += ", \"address\": " + std::to_string(reinterpret_cast<std::uintptr_t>(kernel));
    h += ", \"base\": " + std::to_string(found ? reinterpret_cast<std::uintptr_t>(info.dli_fbase) : 0);
    h += ", \"grid\": ";
    append_dim(h, op.config.gridDim);
    h += ", \"block\": ";
    append_dim(h, op.config.blockDim);
    h += ", \"shared\": " + std::to_string(op.config.dynamicSmemBytes);
    h += std::string(", \"cooperative\": ") + (op.cooperative ? "true" : "false");
    if (op.cluster_given) {
        h += ", \"cluster\": ";
        append_dim(h, op.cluster);
    }
    ParameterWriter writer{recording, {}};
    op.task->each_parameter(&write_parameter, &writer);
    // Addresses held in the recorded memory (arrays of pointers, linked
    // structures): each aligned word that lies in a region; the regions they
    // reach are recorded and scanned in turn.
    const std::vector<Region> reachable = all_regions();
    const auto in_some_region = [&](std::uintptr_t a) {
        auto after = std::upper_bound(reachable.begin(), reachable.end(), a,
                                      [](std::uintptr_t x, const Region& r) { return x < r.begin; });
        return after != reachable.begin() && a < std::prev(after)->begin + std::prev(after)->size;
    };
    for (std::size_t k = 0; k < recording->regions.size() && writer.bytes <= kMaxRecordedBytes; ++k) {
        const Region r = recording->regions[k];
        std::string list, fields;
        for (std::size_t at = (alignof(void*) - r.begin % alignof(void*)) % alignof(void*); at + sizeof(void*) <= r.size;
             at += alignof(void*)) {
            std::uintptr_t word = 0;
            std::memcpy(&word, reinterpret_cast<const unsigned char*>(r.begin) + at, sizeof word);
            if (word == 0 || !in_some_region(word) || !locate(writer, reinterpret_cast<const void*>(word), &fields))
                continue;
            list += (list.empty() ? "" : ", ") + std::string("{\"at\": ") + std::to_string(at) + ", " + fields + "}";
        }
        recording->held_pointers.resize(k + 1);
        recording->held_pointers[k] = std::move(list);
    }
    h += ", \"params\": [" + writer.params + "]";
    // __device__ and __constant__ variables the host set: the replay starts
    // them from these bytes, not from the PTX's initial values. One that a
    // pointer parameter reaches is that parameter's buffer already.
    for (const Region& r : reachable) {
        if (r.kind != MemoryKind::symbol) continue;
        bool reached = false;
        for (const Region& b : recording->regions) reached = reached || b.begin == r.begin;
        if (reached) continue;
        recording->symbols.push_back(r);
        writer.bytes += r.size;
    }
    if (writer.bytes > kMaxRecordedBytes) {
        recording->regions.clear();
        recording->symbols.clear();
        h += ", \"skipped\": \"its memory exceeds 64 MiB\"";
        return recording;
    }
    for (const Region& r : recording->regions) {
        recording->before.emplace_back();
        append_hex(recording->before.back(), reinterpret_cast<const void*>(r.begin), r.size);
    }
    for (const Region& r : recording->symbols) {
        Dl_info at{};
        const bool named = dladdr(reinterpret_cast<const void*>(r.begin), &at) != 0;
        std::string head = "{\"name\": ";
        append_string(head, named && at.dli_saddr == reinterpret_cast<void*>(r.begin) ? at.dli_sname : nullptr);
        head += ", \"file\": ";
        char* const file = named && at.dli_fname != nullptr ? realpath(at.dli_fname, nullptr) : nullptr;
        append_string(head, file != nullptr ? file : named ? at.dli_fname : nullptr);
        std::free(file);
        head += ", \"address\": " + std::to_string(r.begin);
        head += ", \"base\": " + std::to_string(named ? reinterpret_cast<std::uintptr_t>(at.dli_fbase) : 0);
        head += ", \"size\": " + std::to_string(r.size);
        recording->symbol_heads.push_back(std::move(head));
        recording->symbol_before.emplace_back();
        append_hex(recording->symbol_before.back(), reinterpret_cast<const void*>(r.begin), r.size);
    }
    return recording;
}

void finish_recording(LaunchRecording* recording, int status)
{
    std::string line = std::move(recording->head);
    line += ", \"buffers\": [";
    for (std::size_t k = 0; k < recording->regions.size(); ++k) {
        const Region& r = recording->regions[k];
        line += (k ? ", " : "") + std::string("{\"size\": ") + std::to_string(r.size);
        if (k < recording->held_pointers.size() && !recording->held_pointers[k].empty())
            line += ", \"pointers\": [" + recording->held_pointers[k] + "]";
        line += ", \"before\": \"" + recording->before[k] + "\", \"after\": \"";
        append_hex(line, reinterpret_cast<const void*>(r.begin), r.size);
        line += "\"}";
    }
    line += "], \"symbols\": [";
    for (std::size_t k = 0; k < recording->symbols.size(); ++k) {
        const Region& r = recording->symbols[k];
        line += (k ? ", " : "") + recording->symbol_heads[k] + ", \"before\": \"" + recording->symbol_before[k] +
                "\", \"after\": \"";
        append_hex(line, reinterpret_cast<const void*>(r.begin), r.size);
        line += "\"}";
    }
    line += "], \"status\": ";
    append_string(line, cudaGetErrorName(cudaError_t(status)));
    line += "}\n";
    delete recording;
    std::lock_guard<std::mutex> lock(g_record_mutex);
    std::fwrite(line.data(), 1, line.size(), record_file());
    std::fflush(record_file());
}

}  // namespace daziduza2_cpu::internal
