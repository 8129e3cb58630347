#ifndef VELMORA_PROBDIST_DESCRIPTIONFORMAT_HPP
#define VELMORA_PROBDIST_DESCRIPTIONFORMAT_HPP

#include <string>

namespace velmora {

// printf-style formatting of a distribution's description, e.g.
// formatDescription("Gamma(%#.5f, %#.5f)", 2.0, 0.5) gives "Gamma(2.00000, 0.50000)".
std::string formatDescription(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace velmora

#endif
