#ifndef VELMORA_MODELS_PYTHON_MODELWRAPHELPERS_HPP
#define VELMORA_MODELS_PYTHON_MODELWRAPHELPERS_HPP

// Shared by the model registrations.
#include "models/Model.hpp"

#include <string>

namespace velmora {
namespace python {

// paramHeader from Python: () for the usual header, (flag) to line up with
// paramReport(precision, flag). Both reach the model's override.
inline std::string paramHeaderOf(const Model& m)
{
    return m.paramHeader();
}

inline std::string paramHeaderWith(const Model& m, bool includeHyperparameters)
{
    return m.paramHeader(includeHyperparameters);
}

} // namespace python
} // namespace velmora

// The registrations of the model classes, in the order registerModelClasses calls them.
void wrap_QMatrix();
void wrap_Model();
void wrap_Irreversible();
void wrap_Binary();
void wrap_JC();
void wrap_HKY();
void wrap_GTR();
void wrap_Codon();

#endif
