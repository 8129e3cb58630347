/*
 * Carries an error text as a standard exception, with a fixed text in place of an empty one.
 */
#ifndef VELMORA_TREES_XPHYLOGENY_HPP
#define VELMORA_TREES_XPHYLOGENY_HPP

#include <exception>
#include <string>

// The exception of all tree code.
class XPhylogeny : public std::exception {
public:
    XPhylogeny() = default;
    explicit XPhylogeny(const std::string& m) : msg(m) {}
    const char* what() const noexcept override
    {
        // The pointer may lead into msg, so it must not outlive this object.
        return msg.empty() ? "Phylogeny module" : msg.c_str();
    }
    std::string msg;
};

#endif
