#ifndef VELMORA_NEXUS_VELMORANEXUSREADER_HPP
#define VELMORA_NEXUS_VELMORANEXUSREADER_HPP

#include <string>
#include <vector>

#include "ncl/nxsmultiformat.h"
#include "ncl/nxspublicblocks.h"

namespace velmora {

class FilePath;

// Reads NEXUS files with NCL and keeps what the rest of the system uses: the
// labels of the last TAXA block, the last CHARACTERS block linked to it and
// the processed tree descriptions of its TREES blocks.
class VelmoraNexusReader : public PublicNexusReader {
public:
    explicit VelmoraNexusReader(int blocks);
    virtual ~VelmoraNexusReader();

    void readFile(const std::string& path);
    void readFromPath(FilePath& path);

    unsigned getNChar() const;
    std::vector<std::string> getTaxLabels() const;
    const std::vector<NxsFullTreeDescription>& getTrees() const { return trees; }
    std::string getErrorMessage() const { return errorMessage; }
    NxsCharactersBlock* getActiveCharactersBlock() const;

    virtual void clear();

    // NCL's name for forgetting the list of blocks read.
    virtual void ClearUsedBlockList();

    // Warnings are never written; those that NCL counts as errors still
    // raise, whatever the output level.
    virtual void NexusWarn(const std::string& msg, NxsWarnLevel level, file_pos pos, long line, long col);
    // Blocks of kinds not chosen at construction are skipped without a notice.
    virtual void SkippingBlock(NxsString blockName);
    virtual void SkippingDisabledBlock(NxsString blockName);

private:
    NxsTaxaBlock* getActiveTaxaBlock() const;
    void gatherActiveBlocks(const std::string& p);
    [[noreturn]] void failToRead(const std::string& message);

    std::string errorMessage;
    int activeTaxaIndex;
    std::vector<NxsFullTreeDescription> trees;
    int activeCharactersIndex;
};

} // namespace velmora

#endif
