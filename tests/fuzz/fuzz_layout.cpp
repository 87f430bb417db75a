// Fuzz target: the layout-string interpreter on arbitrary layouts and items.
//
// Input: the layout string up to the first line end (or the whole input), then
// items, each a kind byte and its bytes: kind % 4 = 0 a text (a length byte and
// that many bytes), 1 an integer (4 bytes), 2 a double (8 bytes), 3 a float (4 bytes).
// Every statement is formatted from a fresh parse, through the parsed-layout cache
// (twice), and as a write statement on the captured console; all must give the
// same bytes.
//
// The cache knows a layout by the address of its string, as it knows the program's
// literals; so each distinct layout handed to it gets one string that lives for the
// whole run. Once a fixed number of layouts is kept, later new layouts are only
// formatted from a fresh parse.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "text/layout.h"
#include "text/layout_prog.h"
#include "text/stream_hooks.h"
#include "text/streams.h"

namespace {

constexpr int max_items = 64;
constexpr size_t kept_layouts = 200000;   // some tens of megabytes

std::string console;
std::unordered_map<std::string, std::unique_ptr<std::string>> kept;

// The one string of this content for the cache, or nullptr when no more are kept.
const char* kept_string(const std::string& layout) {
    auto f = kept.find(layout);
    if (f != kept.end()) return f->second->c_str();
    if (kept.size() >= kept_layouts) return nullptr;
    auto& slot = kept[layout];
    slot = std::make_unique<std::string>(layout);
    return slot->c_str();
}

template <class T>
bool take(const uint8_t*& p, const uint8_t* end, T& v) {
    if (size_t(end - p) < sizeof v) return false;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kr::capture_console(&console);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* end = data + size;
    const uint8_t* nl = static_cast<const uint8_t*>(std::memchr(data, '\n', size));
    const uint8_t* layout_end = nl ? nl : end;
    std::string layout(reinterpret_cast<const char*>(data), size_t(layout_end - data));
    layout.resize(std::strlen(layout.c_str()));   // a C string: it ends at a NUL

    std::vector<std::string> texts;
    texts.reserve(max_items);
    std::vector<kr::item> items;
    const uint8_t* p = nl ? nl + 1 : end;
    while (p < end && int(items.size()) < max_items) {
        uint8_t kind = *p++;
        switch (kind % 4) {
        case 0: {
            uint8_t len = 0;
            if (!take(p, end, len)) break;
            size_t n = len <= size_t(end - p) ? len : size_t(end - p);
            texts.emplace_back(reinterpret_cast<const char*>(p), n);
            p += n;
            items.emplace_back(std::string_view(texts.back()));
            break;
        }
        case 1: {
            int32_t v;
            if (take(p, end, v)) items.emplace_back(v);
            break;
        }
        case 2: {
            double v;
            if (take(p, end, v)) items.emplace_back(v);
            break;
        }
        default: {
            float v;
            if (take(p, end, v)) items.emplace_back(v);
            break;
        }
        }
    }

    const int n = int(items.size());
    std::string fresh;
    kr::layout_prog own;
    kr::parse_layout_into(layout.c_str(), own);
    const bool open_fresh = kr::format_with_layout(&own, items.data(), n, fresh);

    const char* text = kept_string(layout);
    if (!text) return 0;
    std::string cached, again;
    const kr::layout_prog* prog = kr::parse_layout(text);
    const bool open1 = kr::format_with_layout(prog, items.data(), n, cached);
    prog = kr::parse_layout(text);   // found in the cache this time
    const bool open2 = kr::format_with_layout(prog, items.data(), n, again);
    if (open1 != open_fresh || open2 != open_fresh || cached != fresh || again != fresh) __builtin_trap();

    kr::write_with_layout(kr::stream_console, text, items.data(), n);
    kr::write_empty_line(kr::stream_console);
    if (console.compare(0, fresh.size(), fresh) != 0) __builtin_trap();
    console.clear();
    return 0;
}
