#ifndef VELMORA_NEXUS_CHARSUPERMATRIX_HPP
#define VELMORA_NEXUS_CHARSUPERMATRIX_HPP

#include <vector>

#include "ncl/nxscxxdiscretematrix.h"

class NxsTaxaBlock;

namespace velmora {

class VelmoraNexusReader;

// The coded matrices of one CHARACTERS block, one per datatype, in the order
// in which the datatypes first occur among its characters. Owns them.
class CharSuperMatrix {
public:
    explicit CharSuperMatrix(const std::vector<NxsCXXDiscreteMatrix*>& matrices);
    ~CharSuperMatrix();

    unsigned getNumMatrices() const { return static_cast<unsigned>(matrices.size()); }
    // Throws std::out_of_range for an index not below getNumMatrices().
    NxsCXXDiscreteMatrix* getMatrix(unsigned i) const;

private:
    CharSuperMatrix(const CharSuperMatrix&);
    CharSuperMatrix& operator=(const CharSuperMatrix&);

    std::vector<NxsCXXDiscreteMatrix*> matrices;
};

// Null when there is no such CHARACTERS block or it has no usable mapper; the
// caller owns the result.
CharSuperMatrix* createCharSuperMatrix(VelmoraNexusReader& reader, NxsTaxaBlock* taxa, int charactersIndex,
                                       bool convertGapsToMissing);
CharSuperMatrix* getLastNexusDiscreteMatrix(VelmoraNexusReader& reader, bool convertGapsToMissing);

} // namespace velmora

#endif
