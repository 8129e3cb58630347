#include "nexus/VelmoraNexusReader.hpp"

#include <sys/stat.h>

#include <fstream>
#include <ios>

#include "nexus/FilePath.hpp"

namespace velmora {

// NCL's bit for keeping unknown blocks is internal: with it, an ASSUMPTIONS block read
// without its CHARACTERS block refers to the CHARACTERS block kept as an unknown one
// and NCL crashes. Nothing here uses unknown blocks, so they are always skipped.
VelmoraNexusReader::VelmoraNexusReader(int blocks)
    : PublicNexusReader(blocks & ~static_cast<int>(PublicNexusReader::NEXUS_UNKNOWN_BLOCK_BIT),
                        NxsReader::WARNINGS_TO_STDERR),
      activeTaxaIndex(-1),
      activeCharactersIndex(-1)
{
    SetWarningOutputLevel(NxsReader::FATAL_WARNING);
    // A DATA block brings a TAXA block of its own; without culling, an identical
    // explicit TAXA block would make a later TREES block ambiguous.
    cullIdenticalTaxaBlocks(true);
    // Trees are processed after the parse, in readFromPath. (There is no
    // template when TREES blocks are not among the blocks to read.)
    if (NxsTreesBlock* treesTemplate = GetTreesBlockTemplate())
        treesTemplate->SetProcessAllTreesDuringParse(false);
}

VelmoraNexusReader::~VelmoraNexusReader()
{
    DeleteBlocksFromFactories();
    VelmoraNexusReader::ClearUsedBlockList();
}

void VelmoraNexusReader::NexusWarn(const std::string& msg, NxsWarnLevel level, file_pos pos, long line, long col)
{
    if (level >= NxsReader::PROBABLY_INCORRECT_CONTENT_WARNING)
        throw NxsException(msg, pos, line, col);
}

void VelmoraNexusReader::SkippingBlock(NxsString) {}

void VelmoraNexusReader::SkippingDisabledBlock(NxsString) {}

void VelmoraNexusReader::ClearUsedBlockList()
{
    PublicNexusReader::ClearUsedBlockList();
    activeTaxaIndex = -1;
    activeCharactersIndex = -1;
}

void VelmoraNexusReader::clear()
{
    DeleteBlocksFromFactories();
    ClearUsedBlockList();
}

void VelmoraNexusReader::readFile(const std::string& path)
{
    FilePath p(path);
    readFromPath(p);
}

// A file that cannot be read leaves nothing of earlier files readable as if it
// came from this one: blocks and trees are dropped, as for malformed content.
void VelmoraNexusReader::failToRead(const std::string& message)
{
    clear();
    trees.clear();
    errorMessage = message;
    throw NxsException(errorMessage);
}

void VelmoraNexusReader::readFromPath(FilePath& path)
{
    errorMessage.clear();
    const std::string p = path.str();
    // The C library would open the path only up to the NUL: another file.
    if (p.find('\0') != std::string::npos)
        failToRead("A file path may not contain a NUL character.");
    // Checked before anything opens the path: opening a FIFO blocks, and a device
    // such as /dev/zero never ends.
    struct stat info;
    if (stat(p.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        failToRead("'" + p + "' is not a regular file.");
    if (!path.exists())
        failToRead("The file '" + p + "' does not exist.");
    if (path.isDirectory())
        failToRead("'" + p + "' is a directory, not a file.");
    std::ifstream in;
    if (!path.openStream(in))
        failToRead("The file '" + p + "' could not be opened.");

    try {
        NxsToken token(in);
        Execute(token);
        gatherActiveBlocks(p);
    } catch (const std::ios_base::failure& e) {
        failToRead("The file '" + p + "' could not be read: " + e.what());
    } catch (...) {
        // Drop whatever the failed read left behind, so that no half-read
        // block is taken for the active one by a later call.
        clear();
        trees.clear();
        throw;
    }
}

void VelmoraNexusReader::gatherActiveBlocks(const std::string& p)
{
    const unsigned nTaxa = GetNumTaxaBlocks();
    if (nTaxa == 0) {
        NexusWarn("No taxa blocks encountered in " + p + " No information from the file was stored.",
                  NxsReader::SKIPPING_CONTENT_WARNING, 0, 0, 0);
        activeTaxaIndex = -1;
        activeCharactersIndex = -1;
        return;
    }
    activeTaxaIndex = static_cast<int>(nTaxa) - 1;
    if (nTaxa > 1)
        NexusWarn("More than one taxa block encountered, only the last Taxa block is active",
                  NxsReader::SKIPPING_CONTENT_WARNING, 0, 0, 0);

    trees.clear();
    NxsTaxaBlock* taxa = getActiveTaxaBlock();
    const unsigned nChars = GetNumCharactersBlocks(taxa);
    activeCharactersIndex = static_cast<int>(nChars) - 1;
    if (nChars > 1)
        NexusWarn("More than one Characters block encountered, only the last Characters block is active",
                  NxsReader::SKIPPING_CONTENT_WARNING, 0, 0, 0);

    const unsigned nTrees = GetNumTreesBlocks(taxa);
    for (unsigned i = 0; i < nTrees; ++i) {
        NxsTreesBlock* block = GetTreesBlock(taxa, i);
        if (!block)
            continue;
        std::vector<NxsFullTreeDescription>& processed = block->GetProcessedTrees();
        if (trees.empty())
            trees.swap(processed);
        else
            trees.insert(trees.end(), processed.begin(), processed.end());
        block->Reset();
    }
}

NxsTaxaBlock* VelmoraNexusReader::getActiveTaxaBlock() const
{
    if (activeTaxaIndex < 0)
        return 0;
    return GetTaxaBlock(static_cast<unsigned>(activeTaxaIndex));
}

NxsCharactersBlock* VelmoraNexusReader::getActiveCharactersBlock() const
{
    NxsTaxaBlock* taxa = getActiveTaxaBlock();
    if (!taxa || activeCharactersIndex < 0)
        return 0;
    return GetCharactersBlock(taxa, static_cast<unsigned>(activeCharactersIndex));
}

unsigned VelmoraNexusReader::getNChar() const
{
    NxsCharactersBlock* chars = getActiveCharactersBlock();
    return chars ? chars->GetNChar() : 0;
}

std::vector<std::string> VelmoraNexusReader::getTaxLabels() const
{
    NxsTaxaBlock* taxa = getActiveTaxaBlock();
    if (!taxa)
        return std::vector<std::string>();
    return taxa->GetAllLabels();
}

} // namespace velmora
