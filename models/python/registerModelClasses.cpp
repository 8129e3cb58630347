// The model classes of _Sorvanta: the rate matrix, the model interface and the
// models, each after its base.
#include "models/python/ModelWrapHelpers.hpp"

void registerModelClasses()
{
    wrap_QMatrix();
    wrap_Model();
    wrap_Irreversible();
    wrap_Binary();
    wrap_JC();
    wrap_HKY();
    wrap_GTR();
    wrap_Codon();
}
