// The data side of the tree likelihood: site patterns compressed from a
// coded matrix or from simulated data, the state lists of each subset, the
// constant-state groups and the text listings.

#include "likelihood/TreeLikelihood.hpp"

#include "models/GeneticCode.hpp"
#include "models/ModelFormat.hpp"
#include "models/XLikelihood.hpp"
#include "nexus/CharSuperMatrix.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <set>
#include <sstream>
#include <stdexcept>

namespace velmora {

namespace {

// Turns character columns into distinct patterns with summed weights, grouped by subset, and
// derives the tables the likelihood reads. A coded matrix and simulated data both pass through
// copyTheData, which restores the former data if any step throws. Within it the order is fixed:
// compression fills the patterns, buildStateLists then says which states each code covers, and
// buildPatternTables needs both to find the states shared by all taxa. In each pattern entry 0 is
// the subset and entry t + 1 the code of taxon t. The listings at the end only read these tables.
const unsigned kCodonStates = GeneticCode::kNumSenseCodons;

// Codes 0 .. n-1 stand for themselves; code n (missing) for the gap and every state.
void buildStandardStateList(unsigned n, std::vector<signed char>& list, std::vector<unsigned>& pos)
{
    // Each entry is a count followed by that many states, and pos gives where each code's entry
    // begins. For n = 2 the list is 1,0, 1,1, 3,-1,0,1 and pos is 0, 2, 4; the -1 is the gap.
    list.clear();
    pos.clear();
    for (unsigned s = 0; s < n; ++s) {
        pos.push_back(static_cast<unsigned>(list.size()));
        list.push_back(1);
        list.push_back(static_cast<signed char>(s));
    }
    pos.push_back(static_cast<unsigned>(list.size()));
    list.push_back(static_cast<signed char>(n + 1));
    list.push_back(-1);
    for (unsigned s = 0; s < n; ++s)
        list.push_back(static_cast<signed char>(s));
}

// Codes 0 .. 60 the codons; code 61 (missing) every codon.
void buildCodonStateList(std::vector<signed char>& list, std::vector<unsigned>& pos)
{
    list.clear();
    pos.clear();
    for (unsigned s = 0; s < kCodonStates; ++s) {
        pos.push_back(static_cast<unsigned>(list.size()));
        list.push_back(1);
        list.push_back(static_cast<signed char>(s));
    }
    // The missing entry starts after 61 pairs, at offset 122, and unlike the standard list it
    // holds no gap.
    pos.push_back(static_cast<unsigned>(list.size()));
    list.push_back(static_cast<signed char>(kCodonStates));
    for (unsigned s = 0; s < kCodonStates; ++s)
        list.push_back(static_cast<signed char>(s));
}

} // namespace

unsigned TreeLikelihood::countToUnsigned(double x)
{
    // Written as a negated comparison so that NaN also gives 0. Converting a value outside the
    // range of unsigned is undefined, hence the cap below; fractions are cut off, so 2.7 gives 2.
    if (!(x > 0.0))
        return 0;
    if (x >= 4294967296.0)
        return 0xFFFFFFFFu;
    return static_cast<unsigned>(x);
}

signed char TreeLikelihood::codonCode(int a, int b, int c)
{
    // A result above 60 is no sense codon; compressDataMatrix takes it for a stop codon and
    // throws.
    return static_cast<signed char>(GeneticCode::codonState(GeneticCode::triplet(a, b, c)));
}

void TreeLikelihood::clearPatterns()
{
    // Does not touch allMissingSites, the state lists or the constant-state groups: the
    // compressing methods clear the first themselves, and the builders reset the others.
    patterns.clear();
    patternCounts.clear();
    subsetFirstPattern.clear();
    patternToSites.clear();
    charIndexToPatternIndex.clear();
    dataNumStates.clear();
}

void TreeLikelihood::copyDataFromDiscreteMatrix(const CharSuperMatrix* m, const std::vector<unsigned>& partition)
{
    if (!m)
        throw XLikelihood("copyDataFromDiscreteMatrix needs a character super-matrix, but None was given");
    const NxsCXXDiscreteMatrix* mat = m->getMatrix(0); // std::out_of_range when empty
    // This and the partition check come before copyTheData, so arguments refused here never
    // disturb the data held.
    checkSubsetCount();
    const unsigned nSubsets = partitionModel->getNumSubsets();
    for (std::size_t i = 0; i < partition.size(); ++i)
        if (partition[i] >= nSubsets)
            throw XLikelihood(modelFormat("Partition scheme assigns character %u to subset %u, but the partition "
                                          "model has only %u subsets",
                                          static_cast<unsigned>(i + 1), partition[i], nSubsets));
    // nTaxa and nChar must be set first, since compressDataMatrix sizes its rows, weights and site
    // table by them.
    copyTheData([&] {
        nTaxa = mat->getNTax();
        nChar = mat->getNChar();
        compressDataMatrix(*mat, partition);
        buildStateLists(mat);
        buildPatternTables();
    });
}

// Every member of the data is replaced, or (when the copy is refused part
// way, at a stop codon say) none: the data held before stay whole, and so
// does what the partition model was told of them. A copy that succeeds makes
// every tree prepared for the old data wait for a new prepareForLikelihood.
void TreeLikelihood::copyTheData(const std::function<void()>& copy)
{
    // Mirrors the data members one for one. A data member added to the class must be added here
    // and to swapWith, or a refused copy would leave its new value beside the old data.
    struct Data {
        unsigned nTaxa = 0, nChar = 0;
        std::vector<StateList> stateList;
        std::vector<StateListPos> stateListPos;
        std::vector<double> patternCounts;
        std::vector<unsigned> subsetFirstPattern;
        std::vector<PatternVect> patterns;
        std::vector<std::vector<unsigned> > patternToSites;
        std::vector<unsigned> charIndexToPatternIndex, constantStates, allMissingSites, dataNumStates;
    };
    auto swapWith = [this](Data& d) {
        std::swap(nTaxa, d.nTaxa);
        std::swap(nChar, d.nChar);
        stateList.swap(d.stateList);
        stateListPos.swap(d.stateListPos);
        patternCounts.swap(d.patternCounts);
        subsetFirstPattern.swap(d.subsetFirstPattern);
        patterns.swap(d.patterns);
        patternToSites.swap(d.patternToSites);
        charIndexToPatternIndex.swap(d.charIndexToPatternIndex);
        constantStates.swap(d.constantStates);
        allMissingSites.swap(d.allMissingSites);
        dataNumStates.swap(d.dataNumStates);
    };
    Data held;
    // Swapping with a fresh Data leaves the members empty and zero for the copy to fill, without
    // duplicating the old vectors.
    swapWith(held);
    // Held by value because buildTables overwrites both vectors in the partition model, and a
    // later step such as buildPatternTables can still throw.
    const std::vector<unsigned> heldPatterns = partitionModel->getNumPatternsVect();
    const std::vector<unsigned> heldSites = partitionModel->getNumSitesVect();
    try {
        copy();
    } catch (...) {
        // The second swap brings the old data back and moves the half-made ones into held, which
        // destroys them on the way out.
        swapWith(held);
        partitionModel->setNumPatternsVect(heldPatterns);
        partitionModel->setNumSitesVect(heldSites);
        throw;
    }
    // Reached only by a copy that succeeded, so trees prepared for the old data stay usable after
    // a refused one.
    ++dataStamp;
    recalcRates(true);
}

void TreeLikelihood::storePattern(std::vector<PatternCountMap>& maps, PatternSitesMap& sites, unsigned subset,
                                  const PatternVect& pattern, unsigned site, double weight, bool codon)
{
    maps[subset][pattern] += weight;
    // One map serves all subsets without mixing them, because the subset index is the first
    // element of the key.
    std::vector<unsigned>& v = sites[pattern];
    v.push_back(site);
    // A codon is passed with its first site only; recording all three lets each of them be traced
    // to the pattern.
    if (codon) {
        v.push_back(site + 1);
        v.push_back(site + 2);
    }
}

void TreeLikelihood::compressDataMatrix(const NxsCXXDiscreteMatrix& mat, const std::vector<unsigned>& partition)
{
    if (!partition.empty() && partition.size() != nChar)
        throw XLikelihood(modelFormat("Partition scheme accounts for %d characters; however, there are %d "
                                      "characters in the data matrix",
                                      static_cast<int>(partition.size()), static_cast<int>(nChar)));
    const unsigned nSubsets = partitionModel->getNumSubsets();
    const std::vector<unsigned> states = partitionModel->getNumStatesVect();
    const unsigned dataStates = mat.getNStates();

    // The codes of a subset mean states of its model only when the two agree
    // on the number of states (a codon model reads nucleotides).
    std::vector<bool> used(nSubsets, false);
    // Without a partition vector all characters belong to subset 0.
    if (partition.empty())
        used[0] = true;
    for (unsigned s : partition)
        used[s] = true;
    // Subsets that receive no characters are not compared, so their models may have any number of
    // states.
    for (unsigned s = 0; s < nSubsets; ++s) {
        if (!used[s])
            continue;
        const bool codon = partitionModel->getModel(s)->isCodonModel();
        const unsigned want = codon ? 4 : states[s];
        if (dataStates != want)
            throw XLikelihood(modelFormat("The data matrix has %u states, but the model of subset %u %s %u", dataStates,
                                          s + 1, codon ? "(a codon model) reads nucleotides, which have"
                                                       : "has",
                                          want));
    }

    // Rows are read once, whole, and checked against nChar.
    std::vector<std::vector<int8_t> > rows(nTaxa);
    for (unsigned t = 0; t < nTaxa; ++t) {
        rows[t] = mat.getRowAsVector(t);
        if (rows[t].size() < nChar)
            throw XLikelihood(modelFormat("The row of taxon %u holds %u characters, fewer than the %u of the matrix",
                                          t + 1, static_cast<unsigned>(rows[t].size()), nChar));
    }

    std::vector<double> weight(nChar, 1.0);
    const std::vector<int>& intWeights = mat.getIntWeightsConst();
    const std::vector<double>& dblWeights = mat.getDblWeightsConst();
    // Integer weights take precedence over floating-point ones; with neither, each character
    // counts once. The at() calls throw if the matrix gives fewer weights than characters.
    if (!intWeights.empty()) {
        for (unsigned i = 0; i < nChar; ++i)
            weight[i] = static_cast<double>(intWeights.at(i));
    } else if (!dblWeights.empty()) {
        for (unsigned i = 0; i < nChar; ++i)
            weight[i] = dblWeights.at(i);
    }
    // Exclusion is expressed as weight zero, so the loop below needs one test for both excluded
    // and zero-weight characters.
    for (unsigned i : mat.getExcludedCharIndices())
        if (i < nChar)
            weight[i] = 0.0;

    clearPatterns();
    allMissingSites.clear();
    // Characters dropped below keep kNoPattern, which marks them as having no pattern.
    charIndexToPatternIndex.assign(nChar, kNoPattern);
    std::vector<PatternCountMap> maps(nSubsets);
    PatternSitesMap sites;

    PatternVect pattern;
    pattern.reserve(nTaxa + 1);
    unsigned i = 0;
    while (i < nChar) {
        const unsigned s = partition.empty() ? 0 : partition[i];
        const bool codon = partitionModel->getModel(s)->isCodonModel();
        pattern.clear();
        pattern.push_back(static_cast<signed char>(s));
        if (codon) {
            if (nChar - i < 3)
                break; // an incomplete codon at the end is dropped (written so that i + 2 cannot wrap)
            // A codon is kept whole if at least one of its sites has positive weight: weights 0,
            // 1, 0 give a codon of weight 1. It is skipped only when all three are zero or less.
            const double w = std::max(weight[i], std::max(weight[i + 1], weight[i + 2]));
            if (!(w > 0.0)) {
                i += 3;
                continue;
            }
            for (unsigned t = 0; t < nTaxa; ++t) {
                const int a = rows[t][i], b = rows[t][i + 1], c = rows[t][i + 2];
                // Starts as missing and is replaced only when all three nucleotides are plain
                // states 0 to 3. One gap or ambiguity code therefore makes the entire codon
                // missing for that taxon.
                signed char code = static_cast<signed char>(kCodonStates);
                if (a >= 0 && a <= 3 && b >= 0 && b <= 3 && c >= 0 && c <= 3) {
                    code = codonCode(a, b, c);
                    if (code > 60)
                        throw XLikelihood(modelFormat("Stop codon encountered for taxon %d at sites %d-%d",
                                                      static_cast<int>(t + 1), static_cast<int>(i + 1),
                                                      static_cast<int>(i + 3)));
                }
                pattern.push_back(code);
            }
            // Unlike single characters, a codon that is missing in all taxa is stored as a pattern
            // too.
            storePattern(maps, sites, s, pattern, i, w, true);
            i += 3;
            continue;
        }
        const int n = static_cast<int>(states[s]);
        const double w = weight[i];
        if (!(w > 0.0)) {
            i += 1;
            continue;
        }
        // Stays true only if no taxon shows anything but the missing code.
        bool allMissing = true;
        for (unsigned t = 0; t < nTaxa; ++t) {
            int c = rows[t][i];
            // Without a partition vector the matrix's codes are kept, including ambiguity codes
            // above n, which allocateTipData renumbers later. With several subsets buildStateLists
            // makes lists that end at code n, so a larger code would have no entry there.
            if (partition.empty()) {
                if (c != n)
                    allMissing = false;
            } else if (c < 0 || c >= n) {
                // With a partition vector, ambiguity codes become missing.
                c = n;
            } else {
                allMissing = false;
            }
            pattern.push_back(static_cast<signed char>(c));
        }
        // A column that is all missing gets no pattern and adds nothing to the counts; only its
        // index is remembered.
        if (allMissing)
            allMissingSites.push_back(i);
        else
            storePattern(maps, sites, s, pattern, i, w, false);
        i += 1;
    }
    buildTables(maps, sites);
}

void TreeLikelihood::buildTables(const std::vector<PatternCountMap>& maps, const PatternSitesMap& sites)
{
    const unsigned nSubsets = static_cast<unsigned>(maps.size());
    std::vector<unsigned> numSites(nSubsets, 0), numPatterns(nSubsets, 0);
    unsigned j = 0;
    for (unsigned s = 0; s < nSubsets; ++s) {
        // Holds one entry more than there are subsets, the last being the total. Subsets with 3
        // and 2 patterns give 0, 3, 5; an empty subset gives two equal neighbours. Patterns of
        // subset s thus run from entry s up to, but not including, entry s + 1.
        subsetFirstPattern.push_back(j);
        for (const auto& e : maps[s]) {
            patterns.push_back(e.first);
            patternCounts.push_back(e.second);
            auto it = sites.find(e.first);
            patternToSites.push_back(it == sites.end() ? std::vector<unsigned>() : it->second);
            for (unsigned site : patternToSites.back())
                if (site < charIndexToPatternIndex.size())
                    charIndexToPatternIndex[site] = j;
            // Each count is cut to a whole number before it is added: counts of 1.5 and 2.5 add 1
            // and 2, giving 3.
            numSites[s] += countToUnsigned(e.second);
            ++numPatterns[s];
            ++j;
        }
    }
    subsetFirstPattern.push_back(j);
    // Remembered so that checkDataFitModel can notice a model whose number of states has changed
    // since the copy.
    dataNumStates = partitionModel->getNumStatesVect();
    partitionModel->setNumSitesVect(numSites);
    partitionModel->setNumPatternsVect(numPatterns);
}

void TreeLikelihood::buildStateLists(const NxsCXXDiscreteMatrix* mat)
{
    const unsigned nSubsets = partitionModel->getNumSubsets();
    const std::vector<unsigned> states = partitionModel->getNumStatesVect();
    stateList.assign(nSubsets, StateList());
    stateListPos.assign(nSubsets, StateListPos());
    for (unsigned s = 0; s < nSubsets; ++s) {
        if (partitionModel->getModel(s)->isCodonModel()) {
            buildCodonStateList(stateList[s], stateListPos[s]);
        } else if (nSubsets == 1 && mat) {
            // With one subset the matrix's own list is taken, because ambiguity codes kept by
            // compressDataMatrix are positions in exactly this table. Simulated data come with no
            // matrix and use a generated list.
            const std::vector<int8_t>& l = mat->getStateList();
            stateList[s].assign(l.begin(), l.end());
            stateListPos[s] = mat->getStateListPos();
        } else {
            // Each subset's list fits its own model's number of states; for
            // four states it is the nucleotide list.
            buildStandardStateList(states[s], stateList[s], stateListPos[s]);
        }
    }
}

void TreeLikelihood::buildPatternTables()
{
    // The result is one flat vector: for each pattern the number of states all taxa could share,
    // then those states. With four states, codes 0, 4, 0 (4 being missing) append 1, 0, while
    // codes 0, 1 append just 0. A reader must step through it from the start, as entries vary in
    // length.
    constantStates.clear();
    const std::vector<unsigned> states = partitionModel->getNumStatesVect();
    std::vector<signed char> candidates, members, both;
    for (std::size_t g = 0; g < patterns.size(); ++g) {
        const PatternVect& p = patterns[g];
        const unsigned s = static_cast<unsigned>(p[0]);
        const int n = static_cast<int>(states[s]);
        const StateList& list = stateList[s];
        const StateListPos& pos = stateListPos[s];
        bool first = true;
        for (std::size_t t = 1; t < p.size(); ++t) {
            const int code = p[t] < 0 ? n : p[t];
            // Checks in turn that the code has an offset, that the offset lies in the list and
            // that the last state of the entry does too, so the reads below stay inside both
            // vectors.
            if (static_cast<std::size_t>(code) >= pos.size() || pos[code] >= list.size() ||
                pos[code] + static_cast<std::size_t>(std::max<int>(0, list[pos[code]])) >= list.size())
                throw XLikelihood(modelFormat("State code %d of taxon %u has no entry in the state list of subset %u",
                                              code, static_cast<unsigned>(t), s + 1));
            const unsigned at = pos[code];
            const int k = list[at];
            members.clear();
            for (int m = 0; m < k; ++m) {
                const signed char x = list[at + 1 + m];
                // Drops the gap (-1) and anything that is not a state of this model.
                if (x >= 0 && x < n)
                    members.push_back(x);
            }
            // set_intersection needs sorted ranges, and a state listed twice must count once.
            std::sort(members.begin(), members.end());
            members.erase(std::unique(members.begin(), members.end()), members.end());
            // The first taxon supplies the candidates and each later one narrows them: {0,2}
            // followed by {2,3} leaves {2}.
            if (first) {
                candidates = members;
                first = false;
            } else {
                both.clear();
                std::set_intersection(candidates.begin(), candidates.end(), members.begin(), members.end(),
                                      std::back_inserter(both));
                candidates.swap(both);
            }
            // Once empty, the set cannot grow again, so the remaining taxa need not be read and
            // the pattern is recorded with count 0.
            if (candidates.empty())
                break;
        }
        constantStates.push_back(static_cast<unsigned>(candidates.size()));
        for (signed char x : candidates)
            constantStates.push_back(static_cast<unsigned>(x));
        candidates.clear();
    }
}

// Simulated data take the same road as a coded matrix: each stored pattern
// becomes a pattern of the one subset (subset index first, a code not set
// read as missing), the site tables are rebuilt from the store's site lists,
// and the state lists and constant-state groups are made for the subset's model.
void TreeLikelihood::copyDataFromSimData(boost::shared_ptr<SimData> d)
{
    if (!d)
        throw XLikelihood("copyDataFromSimData needs simulated data, but None was given");
    checkSubsetCount();
    // Compression writes to subset 0 alone, so a model with more subsets is refused before the
    // held data are moved aside.
    if (partitionModel->getNumSubsets() != 1)
        throw XLikelihood(modelFormat("copyDataFromSimData: simulated data form one subset, but the partition model "
                                      "has %u subsets",
                                      partitionModel->getNumSubsets()));
    copyTheData([&] {
        compressSimData(*d);
        buildStateLists(nullptr);
        buildPatternTables();
    });
}

void TreeLikelihood::compressSimData(const SimData& d)
{
    const bool codon = partitionModel->getModel(0)->isCodonModel();
    const int n = static_cast<int>(partitionModel->getNumStatesVect()[0]);
    // Each stored pattern has one code per taxon, so its length is the number of taxa.
    const unsigned newTaxa = d.getPatternLength();
    // Checked before anything is replaced.
    for (const auto& e : d.getPatternCountMap()) {
        if (e.first.size() != newTaxa)
            throw XLikelihood("copyDataFromSimData: the stored patterns differ in length");
        // A count that is no number of sites would make every likelihood wrong.
        if (!std::isfinite(e.second) || e.second < 0.0)
            throw XLikelihood(modelFormat("copyDataFromSimData: a pattern has the count %g; counts must be finite "
                                          "and not negative",
                                          e.second));
        // Negative codes pass this test because they are read as missing further down; n itself is
        // the missing code.
        for (signed char c : e.first)
            if (c > n)
                throw XLikelihood(modelFormat("copyDataFromSimData: state code %d is beyond the %d states of the "
                                              "model",
                                              static_cast<int>(c), n));
    }
    nTaxa = newTaxa;
    // Rows dropped after their sites were stored still count as sites, so that
    // every listed site has an entry in the site table.
    nChar = d.getNumSiteRows();
    // A listed site 9 requires at least 10 characters, whatever the number of rows.
    for (const auto& e : d.getPatternSitesMap())
        for (unsigned site : e.second)
            nChar = std::max(nChar, site + 1);
    clearPatterns();
    allMissingSites.clear();
    charIndexToPatternIndex.assign(nChar, kNoPattern);
    std::vector<PatternCountMap> maps(1);
    PatternSitesMap sites;
    const SimData::PatternSitesMap& dSites = d.getPatternSitesMap();
    PatternVect pattern;
    for (const auto& e : d.getPatternCountMap()) {
        // Patterns with count zero are dropped along with their sites, which keep kNoPattern.
        if (!(e.second > 0.0))
            continue;
        pattern.assign(1, 0);
        bool allMissing = true;
        for (signed char c : e.first) {
            const signed char code = c < 0 ? static_cast<signed char>(n) : c;
            if (code != n)
                allMissing = false;
            pattern.push_back(code);
        }
        auto it = dSites.find(e.first);
        // The same rule as for a matrix: columns entirely missing are set aside, but codons
        // entirely missing remain patterns.
        if (allMissing && !codon) {
            if (it != dSites.end())
                allMissingSites.insert(allMissingSites.end(), it->second.begin(), it->second.end());
            continue;
        }
        // Added rather than assigned, since stored patterns that differ only in how missing is
        // written become one here. For n = 4, (0, -1) with count 2 and (0, 4) with count 3 merge
        // into a single pattern of count 5.
        maps[0][pattern] += e.second;
        // Site lists merge in the same way. A pattern without a list in the store keeps its count
        // and gets an empty one.
        std::vector<unsigned>& v = sites[pattern];
        if (it != dSites.end())
            v.insert(v.end(), it->second.begin(), it->second.end());
    }
    // Lists joined from several stored patterns need not be in site order.
    for (auto& e : sites)
        std::sort(e.second.begin(), e.second.end());
    std::sort(allMissingSites.begin(), allMissingSites.end());
    buildTables(maps, sites);
}

void TreeLikelihood::addDataTo(SimData& d) const
{
    if (patterns.empty())
        return;
    // Only simulated data with no counts yet take on this number of taxa; otherwise the lengths
    // must already agree, so that patterns of different length are never mixed.
    if (d.getTotalCount() == 0.0)
        d.resetPatternLength(nTaxa);
    if (d.getPatternLength() != nTaxa)
        throw XLikelihood(modelFormat("addDataTo: the data have %u taxa, but the simulated data hold patterns of %u",
                                      nTaxa, d.getPatternLength()));
    d.resizePatternVect(nChar);
    for (std::size_t g = 0; g < patterns.size(); ++g) {
        const PatternVect& p = patterns[g];
        // Skips entry 0, so the subset index is not passed on. All taxa must be set before
        // insertPatternCount records the finished pattern.
        for (unsigned t = 0; t < nTaxa; ++t)
            d.setState(t, p[t + 1]);
        d.insertPatternCount(patternCounts[g]);
    }
}

unsigned TreeLikelihood::sumPatternCounts() const
{
    // Summed first and cut to a whole number once, so two counts of 0.5 give 1, where the site
    // numbers made in buildTables would give 0.
    double total = 0.0;
    for (double c : patternCounts)
        total += c;
    return countToUnsigned(total);
}

std::string TreeLikelihood::stateCodeToText(unsigned subset, signed char code) const
{
    ModelShPtr model = partitionModel->getModel(subset);
    const int n = static_cast<int>(model->getNStates());
    // Plain states, the missing code and negative codes have a text of their own; larger codes are
    // written as their member states in parentheses.
    if (code <= n)
        return model->lookupStateRepr(code);
    std::string s = "(";
    if (subset < stateListPos.size() && static_cast<std::size_t>(code) < stateListPos[subset].size()) {
        const StateList& list = stateList[subset];
        const unsigned at = stateListPos[subset][code];
        // An offset or count that runs past the list shortens the text instead of reading outside,
        // and a code without an entry gives "()".
        const int k = at < list.size() ? list[at] : 0;
        for (int m = 0; m < k && at + 1 + m < list.size(); ++m)
            s += model->lookupStateRepr(list[at + 1 + m]);
    }
    s += ")";
    return s;
}

std::string TreeLikelihood::listPatterns(bool showCodes) const
{
    std::string out;
    // Before any data are copied the offsets are empty, so the size is tested before 1 is taken
    // from it; the listing then has totals headings but no rows.
    const unsigned nSubsets = subsetFirstPattern.empty() ? 0 : static_cast<unsigned>(subsetFirstPattern.size()) - 1;
    std::vector<unsigned> nPatterns(nSubsets, 0);
    std::vector<double> sums(nSubsets, 0.0);
    for (unsigned i = 0; i < nSubsets; ++i) {
        for (unsigned j = subsetFirstPattern[i]; j < subsetFirstPattern[i + 1]; ++j) {
            out += modelFormat("%6d %6d %6.1f ", static_cast<int>(j), static_cast<int>(i), patternCounts[j]);
            const PatternVect& p = patterns[j];
            for (std::size_t t = 1; t < p.size(); ++t) {
                if (showCodes)
                    out += modelFormat("%d ", static_cast<int>(p[t]));
                else
                    out += stateCodeToText(i, p[t]);
            }
            out += "\n";
            ++nPatterns[i];
            // Added without cutting off fractions, so the sites column can show fractional
            // weights.
            sums[i] += patternCounts[j];
        }
    }
    std::ostringstream tail;
    tail << "\nTotals for each subset of the partition:\n";
    tail << modelFormat("\n%12s %12s %12s", "subset", "patterns", "sites");
    for (unsigned i = 0; i < nSubsets; ++i)
        tail << "\n" << std::setw(12) << i << " " << std::setw(12) << nPatterns[i] << " " << std::setw(12) << sums[i];
    return out + tail.str();
}

void TreeLikelihood::debugUncompressedDataInfo(const std::string& fileName) const
{
    std::ofstream out(fileName.c_str(), std::ios::out | std::ios::trunc);
    // A file that cannot be opened ends the call quietly, with no error to the caller.
    if (!out)
        return;
    out << "index\tsubset\tpattern\n";
    for (unsigned i = 0; i < nChar; ++i) {
        // Writes one line per original character, so characters that share a pattern repeat its
        // text, as do the three sites of a codon. A character without a pattern shows the number
        // kNoPattern as its subset and an empty text.
        const unsigned g = i < charIndexToPatternIndex.size() ? charIndexToPatternIndex[i] : kNoPattern;
        unsigned subset = kNoPattern;
        std::string text;
        if (g != kNoPattern && g < patterns.size()) {
            const PatternVect& p = patterns[g];
            subset = static_cast<unsigned>(p[0]);
            for (std::size_t t = 1; t < p.size(); ++t)
                text += stateCodeToText(subset, p[t]);
        }
        out << i << '\t' << subset << '\t' << text << "\n";
    }
}
} // namespace velmora
