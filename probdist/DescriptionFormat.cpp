#include "probdist/DescriptionFormat.hpp"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace velmora {

std::string formatDescription(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out;
    if (n > 0) {
        // Huge parameters print hundreds of digits in fixed notation: size the buffer exactly.
        std::vector<char> buf(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), fmt, again);
        out.assign(buf.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
    return out;
}

} // namespace velmora
