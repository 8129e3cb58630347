/*
 * Formats in two passes over the same arguments: the first only measures the text, the second
 * writes it into a buffer of that size.
 */
#include "models/ModelFormat.hpp"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace velmora {

std::string modelFormat(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // The first pass uses up ap, so the second needs its own copy.
    va_copy(ap2, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string s;
    if (n > 0) {
        std::vector<char> buf(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), fmt, ap2);
        s.assign(buf.data(), static_cast<std::size_t>(n));
    }
    va_end(ap2);
    return s;
}

} // namespace velmora
