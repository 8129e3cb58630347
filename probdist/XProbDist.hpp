/*
 * Carries an error message from the distribution code to its callers, with a fixed text in place
 * of an empty one.
 */
#ifndef VELMORA_PROBDIST_XPROBDIST_HPP
#define VELMORA_PROBDIST_XPROBDIST_HPP

#include <exception>
#include <string>

// The exception of all distribution code.
class XProbDist : public std::exception {
public:
    XProbDist() = default;
    explicit XProbDist(const std::string& m) : msg(m) {}
    const char* what() const noexcept override
    {
        return msg.empty() ? "probdist module" : msg.c_str();
    }
    std::string msg;
};

#endif
