#include "output_names.h"

#include <stdint.h>
#include <stdio.h>

namespace {

const char kPartialSuffix[] = ".pxhost-partial";
const size_t kMostNameBytes = 255;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// FNV-1a: a short, stable mark of the whole name.
uint32_t NameHash(const std::string& text) {
    uint32_t h = 2166136261u;
    for (unsigned char c : text) h = (h ^ c) * 16777619u;
    return h;
}

}  // namespace

std::string OutputTarget(const std::string& path) {
    std::string p = path;
    // "/" and "C:\" stay themselves.
    while (p.size() > 1 && IsSeparator(p.back()) && !(p.size() == 3 && p[1] == ':')) p.pop_back();
    return p;
}

std::string LastComponentOf(const std::string& path) {
    std::string p = OutputTarget(path);
    size_t slash = p.find_last_of("\\/:");
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string PartialPathOf(const std::string& path) {
    std::string target = OutputTarget(path);
    std::string name = LastComponentOf(target);
    std::string folder = target.substr(0, target.size() - name.size());
    size_t suffix = sizeof kPartialSuffix - 1;
    if (name.size() + suffix <= kMostNameBytes) return target + kPartialSuffix;
    char mark[16];
    snprintf(mark, sizeof mark, "~%08x", static_cast<unsigned>(NameHash(name)));
    size_t keep = kMostNameBytes - suffix - (sizeof mark - 7);  // "~" and 8 digits
    // Cut at a character's start: a UTF-8 or CP932 lead byte is kept whole
    // with what follows only when it fits; continuation bytes never lead.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return folder + name.substr(0, keep) + mark + kPartialSuffix;
}
