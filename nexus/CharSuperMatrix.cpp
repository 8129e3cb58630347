/*
 * Turns one characters block held by a NEXUS reader into coded NCL matrices, one for each datatype
 * mapper. createCharSuperMatrix chooses the block, turns away blocks that cannot be coded, builds
 * the matrices and passes their pointers to a CharSuperMatrix, whose destructor deletes them.
 * getLastNexusDiscreteMatrix takes the same path with the reader's active block.
 */
#include "nexus/CharSuperMatrix.hpp"

#include <map>
#include <memory>
#include <stdexcept>

#include "nexus/VelmoraNexusReader.hpp"

namespace velmora {

// Stores the pointers themselves and takes ownership, so the caller must not delete the matrices
// afterwards.
CharSuperMatrix::CharSuperMatrix(const std::vector<NxsCXXDiscreteMatrix*>& m) : matrices(m)
{
}

CharSuperMatrix::~CharSuperMatrix()
{
    for (std::size_t i = 0; i < matrices.size(); ++i)
        delete matrices[i];
}

NxsCXXDiscreteMatrix* CharSuperMatrix::getMatrix(unsigned i) const
{
    if (i >= matrices.size())
        throw std::out_of_range("CharSuperMatrix.getMatrix: index out of range");
    return matrices[i];
}

CharSuperMatrix* createCharSuperMatrix(VelmoraNexusReader& reader, NxsTaxaBlock* taxa, int charactersIndex,
                                       bool convertGapsToMissing)
{
    NxsCharactersBlock* block = 0;
    // An index of -1, or a null taxa with any index, selects the active block. With a taxa block,
    // -2 matches neither case, so block stays null and the result is null.
    if (charactersIndex != -1 && taxa) {
        if (charactersIndex >= 0)
            block = reader.GetCharactersBlock(taxa, static_cast<unsigned>(charactersIndex));
    } else {
        block = reader.getActiveCharactersBlock();
    }
    if (!block)
        return 0;

    const std::vector<const NxsDiscreteDatatypeMapper*> mappers = block->GetAllDatatypeMappers();
    // A continuous block has no discrete coding: NCL's coded-matrix constructor would
    // read through a mapper that is not there.
    const bool discrete = block->GetDataType() != NxsCharactersBlock::continuous;
    // Starts from the emptiness test because the loop alone would accept a block with no mappers.
    bool everyMapper = !mappers.empty();
    for (std::size_t i = 0; i < mappers.size(); ++i)
        everyMapper = everyMapper && mappers[i] != 0;
    if (!discrete || !everyMapper) {
        // This level ranks below the one at which the reader's NexusWarn throws, so control goes
        // on to the null return.
        reader.NexusWarn("Characters block does not contain a matrix with a valid mapping data structure. "
                         "Please report this error to the developers of Velmora.",
                         NxsReader::SKIPPING_CONTENT_WARNING, 0, 0, 0);
        return 0;
    }

    // Owned here until the super-matrix takes them, so that a failure while
    // building a later matrix frees the earlier ones.
    std::vector<std::unique_ptr<NxsCXXDiscreteMatrix> > built;
    if (mappers.size() == 1) {
        built.emplace_back(new NxsCXXDiscreteMatrix(*block, convertGapsToMissing, 0, true));
    } else {
        // The map sorts by pointer address, which can differ between runs; this vector keeps
        // first-occurrence order. If characters 0, 1 and 3 share one mapper and 2 has another, the
        // sets are {0, 1, 3} and {2}, in that order.
        std::vector<const NxsDiscreteDatatypeMapper*> order;
        std::map<const NxsDiscreteDatatypeMapper*, NxsUnsignedSet> characters;
        const unsigned nChar = block->GetNChar();
        for (unsigned c = 0; c < nChar; ++c) {
            const NxsDiscreteDatatypeMapper* m = block->GetDatatypeMapperForChar(c);
            if (!m)
                return 0;
            // Must come before the insertion below, since operator[] creates the entry this test
            // looks for.
            if (characters.find(m) == characters.end())
                order.push_back(m);
            characters[m].insert(c);
        }
        for (std::size_t i = 0; i < order.size(); ++i)
            built.emplace_back(new NxsCXXDiscreteMatrix(*block, convertGapsToMissing, &characters[order[i]], true));
    }

    std::vector<NxsCXXDiscreteMatrix*> raw;
    for (std::size_t i = 0; i < built.size(); ++i)
        raw.push_back(built[i].get());
    CharSuperMatrix* result = new CharSuperMatrix(raw);
    // Ownership is given up only after the constructor has succeeded; if it throws, built still
    // frees every matrix.
    for (std::size_t i = 0; i < built.size(); ++i)
        built[i].release();
    return result;
}

CharSuperMatrix* getLastNexusDiscreteMatrix(VelmoraNexusReader& reader, bool convertGapsToMissing)
{
    return createCharSuperMatrix(reader, 0, -1, convertGapsToMissing);
}

} // namespace velmora
