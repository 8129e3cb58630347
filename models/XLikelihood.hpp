#ifndef VELMORA_MODELS_XLIKELIHOOD_HPP
#define VELMORA_MODELS_XLIKELIHOOD_HPP

#include <exception>
#include <string>

// The exception of the models, the tree likelihood and the MCMC code.
class XLikelihood : public std::exception {
public:
    XLikelihood() = default;
    explicit XLikelihood(const std::string& m) : message(m) {}
    const char* what() const noexcept override
    {
        return message.empty() ? "likelihood module" : message.c_str();
    }
    std::string message;
};

#endif
