#ifndef VELMORA_MODELS_MODELFORMAT_HPP
#define VELMORA_MODELS_MODELFORMAT_HPP

#include <string>

namespace velmora {

// printf-style formatting into a string of any length (messages and reports).
std::string modelFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace velmora

#endif
