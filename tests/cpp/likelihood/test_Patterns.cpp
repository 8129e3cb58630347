/*
 * Checks how character matrices and simulated data are compressed into site patterns. A test reads
 * a matrix, builds a likelihood with one model per subset, copies the data in, and compares the
 * patterns, counts, site lists and site-to-pattern map with a slow independent computation or with
 * values worked out by hand. A pattern is a vector whose first element is the subset index,
 * followed by one state code per taxon. Sites left out of the patterns carry the marker 0xFFFFFFFF
 * in the map. Further tests cover codons, refused input, the text listing and the way from SimData
 * and back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "likelihood/SimData.hpp"
#include "likelihood/TreeLikelihood.hpp"
#include "models/Binary.hpp"
#include "models/JC.hpp"
#include "models/PartitionModel.hpp"
#include "nexus/CharSuperMatrix.hpp"
#include "nexus/VelmoraNexusReader.hpp"

using namespace velmora;

namespace {

std::string dataFile(const char* name)
{
    const char* dir = std::getenv("VELMORA_TEST_DATA");
    return std::string(dir ? dir : "tests/data") + "/" + name;
}

// Ownership passes to the caller, and the matrix is used after the local reader has gone.
std::unique_ptr<CharSuperMatrix> readMatrix(const char* name)
{
    VelmoraNexusReader r(-1);
    r.readFile(dataFile(name));
    return std::unique_ptr<CharSuperMatrix>(getLastNexusDiscreteMatrix(r, false));
}

// A 61-state model that only says it is a codon model.
class FakeCodon : public Model {
public:
    // The 61 states are the 64 codons less three stop codons. Setting codonModel is what has sites
    // read in threes.
    FakeCodon() : Model(61) { codonModel = true; }
    std::string getModelName() const override { return "FakeCodon"; }
    // The transition matrix is left untouched and the other overrides return zero, so this model
    // serves for copying data and not for computing a likelihood.
    void calcPMat(double**, double) const override {}
    double calcUniformizationLambda() const override { return 0.0; }
    double calcLMat(double**) const override { return 0.0; }
    double calcUMat(double**) const override { return 0.0; }
};

// The position of a model in the vector is its subset index.
PartitionModelShPtr partitionOf(std::vector<ModelShPtr> models)
{
    PartitionModelShPtr pm(new PartitionModel());
    for (auto& m : models)
        pm->addModel(m);
    return pm;
}

PartitionModelShPtr jcSubsets(unsigned n)
{
    std::vector<ModelShPtr> v;
    // Subsets get separate model objects, so they share no parameters.
    for (unsigned i = 0; i < n; ++i)
        v.push_back(ModelShPtr(new JC()));
    return partitionOf(v);
}

// Compression done the slow way: every kept site is compared with every
// group found so far, and the groups are then sorted.
struct Expected {
    // Patterns are in sorted order, and counts and sites below run parallel to them.
    std::vector<std::vector<signed char> > patterns;
    std::vector<double> counts;
    std::vector<std::vector<unsigned> > sites;
    // One entry per character of the matrix, with 0xFFFFFFFF for a site that belongs to no
    // pattern.
    std::vector<unsigned> siteToPattern;
    std::vector<unsigned> allMissing;
};

// Works from the raw matrix without reading weights or exclusions, so a count is simply the number
// of sites in a group. It suits matrices where every site is included with weight 1.
Expected bruteForce(const NxsCXXDiscreteMatrix& m, const std::vector<unsigned>& partition, unsigned nstates)
{
    Expected e;
    const unsigned nchar = m.getNChar(), ntax = m.getNTax();
    std::vector<std::vector<signed char> > cols;
    std::vector<std::vector<unsigned> > groupSites;
    for (unsigned i = 0; i < nchar; ++i) {
        // The subset goes first, so equal columns in different subsets stay apart and sorting
        // groups the patterns by subset.
        std::vector<signed char> col{static_cast<signed char>(partition.empty() ? 0 : partition[i])};
        bool allMissing = true;
        for (unsigned t = 0; t < ntax; ++t) {
            int c = m.getRowAsVector(t)[i];
            // With a partition, gaps and ambiguities become plain missing: for four states both -1
            // and 5 turn into 4. Without one, the matrix's codes are kept as they are.
            if (!partition.empty() && (c < 0 || c >= static_cast<int>(nstates)))
                c = nstates;
            // In the unpartitioned case a gap keeps its code -1, so a column of gaps does not
            // count as all missing here.
            allMissing = allMissing && c == static_cast<int>(nstates);
            col.push_back(static_cast<signed char>(c));
        }
        // Such a site is recorded and skipped before grouping, so it keeps the marker in
        // siteToPattern.
        if (allMissing) {
            e.allMissing.push_back(i);
            continue;
        }
        std::size_t g = 0;
        while (g < cols.size() && cols[g] != col)
            ++g;
        // Reaching the end of the search means the column is new; it opens a group in both
        // vectors, which keeps their indices aligned.
        if (g == cols.size()) {
            cols.push_back(col);
            groupSites.emplace_back();
        }
        groupSites[g].push_back(i);
    }
    // Indices are sorted instead of the columns, so that cols and groupSites stay paired.
    std::vector<std::size_t> order(cols.size());
    for (std::size_t g = 0; g < order.size(); ++g)
        order[g] = g;
    // Columns are distinct, so there are no ties and the order is fully determined. Codes compare
    // as signed values, which puts a gap, -1, before state 0.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return cols[a] < cols[b]; });
    // Filled with the marker first; the loop then overwrites the entries of grouped sites.
    e.siteToPattern.assign(nchar, 0xFFFFFFFFu);
    for (std::size_t j = 0; j < order.size(); ++j) {
        e.patterns.push_back(cols[order[j]]);
        e.sites.push_back(groupSites[order[j]]);
        e.counts.push_back(static_cast<double>(groupSites[order[j]].size()));
        for (unsigned s : groupSites[order[j]])
            e.siteToPattern[s] = static_cast<unsigned>(j);
    }
    return e;
}

// The constant-state groups, state by state: x is admitted by a code when the
// code is x, missing, a gap or an ambiguity whose members include x.
std::vector<unsigned> directConstantStates(const TreeLikelihood& tl, unsigned nstates)
{
    // The result is flat: for each pattern the number of shared states, then the states
    // themselves. A variable pattern adds a single 0, and A with missing adds 1, 0.
    std::vector<unsigned> out;
    for (const auto& p : tl.getPatterns()) {
        const unsigned s = static_cast<unsigned>(p[0]);
        // For each code the state list holds a member count followed by the members, and pos gives
        // the index of that count.
        const auto& list = tl.getStateList()[s];
        const auto& pos = tl.getStateListPos()[s];
        std::vector<unsigned> group;
        for (unsigned x = 0; x < nstates; ++x) {
            bool all = true;
            // Starts at 1 to step over the subset index and stops at the first taxon that rules x
            // out.
            for (std::size_t t = 1; t < p.size() && all; ++t) {
                // A gap is looked up as missing, whose entry holds every state.
                const int c = p[t] < 0 ? static_cast<int>(nstates) : p[t];
                bool admits = false;
                for (int k = 0; k < list[pos[c]]; ++k)
                    admits = admits || list[pos[c] + 1 + k] == static_cast<signed char>(x);
                all = admits;
            }
            if (all)
                group.push_back(x);
        }
        out.push_back(static_cast<unsigned>(group.size()));
        out.insert(out.end(), group.begin(), group.end());
    }
    return out;
}

void expectMatches(const TreeLikelihood& tl, const Expected& e)
{
    // Counts are compared exactly, which works because they are sums of whole numbers.
    EXPECT_EQ(tl.getPatterns(), e.patterns);
    EXPECT_EQ(tl.getPatternCounts(), e.counts);
    EXPECT_EQ(tl.getPatternToSites(), e.sites);
    EXPECT_EQ(tl.getCharIndexToPatternIndex(), e.siteToPattern);
    EXPECT_EQ(tl.getListOfAllMissingSites(), e.allMissing);
}

} // namespace

TEST(Patterns, SingleSubsetMatchesBruteForce)
{
    auto m = readMatrix("likedata_dna.nex");
    // Kept in a variable because copying also writes the pattern and site counts into the
    // partition model, checked below.
    PartitionModelShPtr pm = jcSubsets(1);
    TreeLikelihood tl(pm);
    tl.copyDataFromDiscreteMatrix(m.get(), {});
    const Expected e = bruteForce(*m->getMatrix(0), {}, 4);
    expectMatches(tl, e);
    EXPECT_EQ(tl.getNTaxa(), 5u);
    EXPECT_EQ(tl.getNChar(), 16u);
    // The extra last entry is the total number of patterns, marking the end of the final subset.
    EXPECT_EQ(tl.getSubsetFirstPattern(), (std::vector<unsigned>{0, static_cast<unsigned>(e.patterns.size())}));
    EXPECT_EQ(tl.sumPatternCounts(), 14u); // two of the sixteen sites are all missing
    EXPECT_EQ(pm->getNumPatternsVect(), std::vector<unsigned>{tl.getNPatterns()});
    EXPECT_EQ(pm->getNumSitesVect(), std::vector<unsigned>{14u});
    // One subset: the matrix's own state list.
    const auto& sl = m->getMatrix(0)->getStateList();
    EXPECT_EQ(tl.getStateList()[0], std::vector<signed char>(sl.begin(), sl.end()));
    EXPECT_EQ(tl.getConstantStates(), directConstantStates(tl, 4));
}

TEST(Patterns, PartitionedSubsetsMatchBruteForce)
{
    auto m = readMatrix("likedata_dna.nex");
    TreeLikelihood tl(jcSubsets(3));
    std::vector<unsigned> part;
    // Sites are dealt out in turn: subset 0 gets 0, 3, 6 and so on, six in all, and the other two
    // get five each.
    for (unsigned i = 0; i < 16; ++i)
        part.push_back(i % 3);
    tl.copyDataFromDiscreteMatrix(m.get(), part);
    const Expected e = bruteForce(*m->getMatrix(0), part, 4);
    expectMatches(tl, e);
    // Sites 0 and 1 read AAAAA and AAAAT; 9 (subset 0) and 8 (subset 2) share AAAAA
    // but lie in different subsets, so they are different patterns.
    EXPECT_NE(tl.getCharIndexToPatternIndex()[0], tl.getCharIndexToPatternIndex()[8]);
    // Subset s covers the patterns from first[s] up to but not including first[s + 1], so three
    // subsets need four entries.
    const std::vector<unsigned>& first = tl.getSubsetFirstPattern();
    ASSERT_EQ(first.size(), 4u);
    for (unsigned s = 0; s < 3; ++s)
        for (unsigned g = first[s]; g < first[s + 1]; ++g)
            EXPECT_EQ(tl.getPatterns()[g][0], static_cast<signed char>(s));
    // Each nucleotide is a count of 1 and itself. Missing starts at index 8 with count 5: the gap
    // code -1 and the four states. Ambiguities have no entry because partitioned data reduce them
    // to missing.
    const std::vector<signed char> nucleotide{1, 0, 1, 1, 1, 2, 1, 3, 5, -1, 0, 1, 2, 3};
    for (unsigned s = 0; s < 3; ++s) {
        EXPECT_EQ(tl.getStateList()[s], nucleotide);
        EXPECT_EQ(tl.getStateListPos()[s], (std::vector<unsigned>{0, 2, 4, 6, 8}));
    }
    EXPECT_EQ(tl.getConstantStates(), directConstantStates(tl, 4));
}

TEST(Patterns, NonNucleotideSubsetsGetTheirOwnStateLists)
{
    auto m = readMatrix("likedata_binary.nex");
    TreeLikelihood tl(partitionOf({ModelShPtr(new Binary()), ModelShPtr(new Binary())}));
    tl.copyDataFromDiscreteMatrix(m.get(), {0, 1, 0, 1, 0, 1});
    // With two states, missing has code 2 and its entry starts at index 4: a count of 3, then -1,
    // 0 and 1.
    const std::vector<signed char> binary{1, 0, 1, 1, 3, -1, 0, 1};
    for (unsigned s = 0; s < 2; ++s) {
        EXPECT_EQ(tl.getStateList()[s], binary);
        EXPECT_EQ(tl.getStateListPos()[s], (std::vector<unsigned>{0, 2, 4}));
    }
    expectMatches(tl, bruteForce(*m->getMatrix(0), {0, 1, 0, 1, 0, 1}, 2));
    EXPECT_EQ(tl.getConstantStates(), directConstantStates(tl, 2));
}

TEST(Patterns, WeightsAndExclusions)
{
    // Weights 2 1 2 1 1 1, site 2 (weight 1) excluded; sites 4 and 5 read AAA.
    auto m = readMatrix("likedata_weights.nex");
    TreeLikelihood tl(jcSubsets(1));
    tl.copyDataFromDiscreteMatrix(m.get(), {});
    const std::vector<unsigned>& map = tl.getCharIndexToPatternIndex();
    // An excluded site gets the same marker as an all-missing one but does not appear in the
    // all-missing list, which the next line shows.
    EXPECT_EQ(map[1], 0xFFFFFFFFu);
    EXPECT_TRUE(tl.getListOfAllMissingSites().empty());
    std::map<unsigned, double> countOfSite;
    for (unsigned i : {0u, 2u, 3u, 4u, 5u})
        countOfSite[i] = tl.getPatternCounts()[map[i]];
    EXPECT_EQ(countOfSite[0], 2.0 + 1.0 + 1.0); // site 0 (w 2), 4 and 5 (w 1) all read AAA
    EXPECT_EQ(countOfSite[2], 2.0);
    EXPECT_EQ(countOfSite[3], 1.0);
    EXPECT_EQ(map[0], map[4]);
    // Weights raise the count but do not repeat sites: this pattern has count 4 and three sites.
    EXPECT_EQ(tl.getPatternToSites()[map[0]], (std::vector<unsigned>{0, 4, 5}));
    // The weights add up to 8, less 1 for the excluded site.
    EXPECT_EQ(tl.sumPatternCounts(), 7u);
}

TEST(Patterns, CodonSubset)
{
    auto m = readMatrix("likedata_codon.nex");
    TreeLikelihood tl(partitionOf({ModelShPtr(new FakeCodon())}));
    tl.copyDataFromDiscreteMatrix(m.get(), {});
    // ATG = 14, AAA = 0, CCC = 21; a codon with R or a gap is missing (61).
    const std::vector<std::vector<signed char> > want{{0, 0, 61, 0}, {0, 14, 14, 14}, {0, 21, 61, 21}};
    // The patterns are sorted by code, so the second codon, AAA, comes first.
    EXPECT_EQ(tl.getPatterns(), want);
    EXPECT_EQ(tl.getPatternCounts(), (std::vector<double>{1.0, 1.0, 1.0}));
    // A codon counts once but lists its three character positions.
    EXPECT_EQ(tl.getPatternToSites(), (std::vector<std::vector<unsigned> >{{3, 4, 5}, {0, 1, 2}, {6, 7, 8}}));
    const unsigned N = 0xFFFFFFFFu;
    // Eleven characters make three codons; the last two do not complete another and map to no
    // pattern.
    EXPECT_EQ(tl.getCharIndexToPatternIndex(), (std::vector<unsigned>{1, 1, 1, 0, 0, 0, 2, 2, 2, N, N}));
    const auto& list = tl.getStateList()[0];
    const auto& pos = tl.getStateListPos()[0];
    // One position for each of the 61 states and one for missing.
    ASSERT_EQ(pos.size(), 62u);
    EXPECT_EQ(pos[60], 120u);
    EXPECT_EQ(pos[61], 122u);
    EXPECT_EQ(list[122], 61);
    // The missing entry is a count and 61 states. It has no gap member, unlike the nucleotide
    // list.
    EXPECT_EQ(list.size(), 122u + 62u);
    // Missing does not rule a state out, so each of the three patterns has one possible constant
    // state: 0, 14 and 21.
    EXPECT_EQ(tl.getConstantStates(), (std::vector<unsigned>{1, 0, 1, 14, 1, 21}));
}

TEST(Patterns, CodonTableSkipsStopCodons)
{
    // Bases are numbered A, C, G, T from 0. The code is 16a + 4b + c less the stop codons passed:
    // TAT is 51 less TAA and TAG, giving 49, and TGT is 59 less three, giving 56.
    EXPECT_EQ(TreeLikelihood::codonCode(0, 0, 0), 0);
    EXPECT_EQ(TreeLikelihood::codonCode(3, 0, 3), 49); // TAT
    EXPECT_EQ(TreeLikelihood::codonCode(3, 1, 0), 50); // TCA
    EXPECT_EQ(TreeLikelihood::codonCode(3, 2, 1), 54); // TGC
    EXPECT_EQ(TreeLikelihood::codonCode(3, 2, 3), 56); // TGT
    EXPECT_EQ(TreeLikelihood::codonCode(3, 3, 3), 60); // TTT
    // The three stops, TAA, TAG and TGA, get a value beyond the last state, 60.
    for (auto c : {std::vector<int>{3, 0, 0}, {3, 0, 2}, {3, 2, 0}})
        EXPECT_GT(TreeLikelihood::codonCode(c[0], c[1], c[2]), 60);
}

TEST(Patterns, Refusals)
{
    auto stop = readMatrix("likedata_stop.nex");
    TreeLikelihood codon(partitionOf({ModelShPtr(new FakeCodon())}));
    try {
        codon.copyDataFromDiscreteMatrix(stop.get(), {});
        FAIL() << "no stop-codon error";
    } catch (const XLikelihood& e) {
        // The message numbers taxa and sites from 1, while the code's indices start at 0.
        EXPECT_STREQ(e.what(), "Stop codon encountered for taxon 1 at sites 1-3");
    }

    auto m = readMatrix("likedata_dna.nex");
    TreeLikelihood tl(jcSubsets(2));
    try {
        tl.copyDataFromDiscreteMatrix(m.get(), std::vector<unsigned>(15, 0));
        FAIL() << "no partition-length error";
    } catch (const XLikelihood& e) {
        EXPECT_STREQ(e.what(), "Partition scheme accounts for 15 characters; however, there are 16 characters in "
                               "the data matrix");
    }
    std::vector<unsigned> bad(16, 0);
    bad[7] = 2; // only subsets 0 and 1 exist
    EXPECT_THROW(tl.copyDataFromDiscreteMatrix(m.get(), bad), XLikelihood);
    EXPECT_THROW(tl.copyDataFromDiscreteMatrix(nullptr, {}), XLikelihood);
    CharSuperMatrix empty{std::vector<NxsCXXDiscreteMatrix*>()};
    // An empty matrix set raises a standard library exception, not XLikelihood, so callers
    // catching the latter will not see it.
    EXPECT_THROW(tl.copyDataFromDiscreteMatrix(&empty, {}), std::out_of_range);
    // Binary models cannot read nucleotides.
    TreeLikelihood binary(partitionOf({ModelShPtr(new Binary())}));
    EXPECT_THROW(binary.copyDataFromDiscreteMatrix(m.get(), {}), XLikelihood);
    // The subset index is a signed byte.
    TreeLikelihood many(jcSubsets(128));
    // The partition puts all sites in subset 0, so the refusal comes from the number of subsets
    // and not from an index in use.
    EXPECT_THROW(many.copyDataFromDiscreteMatrix(m.get(), std::vector<unsigned>(16, 0)), XLikelihood);
    // Two subsets exist, so index 2 is one past the last.
    EXPECT_THROW(tl.getRateMeans(2), XLikelihood);
}

TEST(Patterns, ListingAndTextOfCodes)
{
    auto m = readMatrix("likedata_tip.nex");
    TreeLikelihood tl(jcSubsets(1));
    tl.copyDataFromDiscreteMatrix(m.get(), {});
    // p1 A?RRA over p2 AAACA: AA twice, then ?A, RA and RC.
    const std::string listing = tl.listPatterns(false);
    const std::string codes = tl.listPatterns(true);
    // Sites 0 and 4 both read AA, hence the count of 2.0.
    EXPECT_EQ(listing.substr(0, listing.find('\n')), "     0      0    2.0 AA");
    // The ambiguity R is written as its member states in parentheses.
    EXPECT_NE(listing.find("(AG)A"), std::string::npos);
    EXPECT_NE(listing.find("(AG)C"), std::string::npos);
    EXPECT_NE(listing.find("?A"), std::string::npos);
    // With true, numeric codes replace the characters, each followed by a space.
    EXPECT_EQ(codes.substr(0, codes.find('\n')), "     0      0    2.0 0 0 ");
    const std::string tail = "\nTotals for each subset of the partition:\n\n      subset     patterns        sites"
                             "\n           0            4            5";
    // The totals must close the listing: four patterns from five sites.
    EXPECT_EQ(listing.substr(listing.size() - tail.size()), tail);
}

TEST(Patterns, SimulatedDataTakeTheMatrixRoad)
{
    // Five sites of three taxa; site 3 repeats site 0, site 4 is all unset.
    SimData d;
    d.resetPatternLength(3);
    d.resizePatternVect(5);
    // Rows are sites and columns are taxa; -1 is an unset state.
    const int rows[5][3] = {{0, 1, 2}, {3, 3, 3}, {2, -1, 2}, {0, 1, 2}, {-1, -1, -1}};
    for (unsigned s = 0; s < 5; ++s) {
        d.wipePattern();
        for (unsigned t = 0; t < 3; ++t)
            d.setState(t, static_cast<signed char>(rows[s][t]));
        d.insertPattern({s}, 1.0);
    }
    TreeLikelihood tl(jcSubsets(1));
    // An empty store is accepted and gives no patterns.
    tl.copyDataFromSimData(SimDataShPtr(new SimData()));
    EXPECT_EQ(tl.getNPatterns(), 0u);
    SimDataShPtr sp(new SimData());
    d.addDataTo(*sp, 1.0); // counts only: no sites
    tl.copyDataFromSimData(sp);
    // Of the four distinct rows, the all-unset one is dropped.
    EXPECT_EQ(tl.getNPatterns(), 3u);

    // A store with its sites.
    SimDataShPtr full(new SimData());
    full->resetPatternLength(3);
    full->resizePatternVect(5);
    for (unsigned s = 0; s < 5; ++s) {
        // All three states are overwritten for each site, so nothing of the previous pattern
        // remains.
        for (unsigned t = 0; t < 3; ++t)
            full->setState(t, static_cast<signed char>(rows[s][t]));
        full->insertPattern({s}, 1.0);
    }
    tl.copyDataFromSimData(full);
    // The unset state in site 2 becomes 4, missing, and sorting puts that site's pattern ahead of
    // the 3, 3, 3 of site 1.
    const std::vector<std::vector<signed char> > want{{0, 0, 1, 2}, {0, 2, 4, 2}, {0, 3, 3, 3}};
    EXPECT_EQ(tl.getPatterns(), want);
    // The same likelihood was filled before, and these counts show that a new copy replaces the
    // old data.
    EXPECT_EQ(tl.getPatternCounts(), (std::vector<double>{2.0, 1.0, 1.0}));
    EXPECT_EQ(tl.getPatternToSites(), (std::vector<std::vector<unsigned> >{{0, 3}, {2}, {1}}));
    EXPECT_EQ(tl.getCharIndexToPatternIndex(), (std::vector<unsigned>{0, 2, 1, 0, 0xFFFFFFFFu}));
    EXPECT_EQ(tl.getListOfAllMissingSites(), std::vector<unsigned>{4});
    EXPECT_EQ(tl.getNTaxa(), 3u);
    EXPECT_EQ(tl.getNChar(), 5u);
    // The first pattern varies and gives 0; the second allows state 2, since missing does not
    // prevent it; the third allows 3.
    EXPECT_EQ(tl.getConstantStates(), (std::vector<unsigned>{0, 1, 2, 1, 3}));
    EXPECT_EQ(tl.getStateList()[0], (std::vector<signed char>{1, 0, 1, 1, 1, 2, 1, 3, 5, -1, 0, 1, 2, 3}));

    // And back: the likelihood's patterns added to an empty store.
    SimData back;
    tl.addDataTo(back);
    // The all-unset site was dropped on the way in, so four of the five sites return.
    EXPECT_EQ(back.getTotalCount(), 4.0);
    EXPECT_EQ(back.getNUniquePatterns(), 3u);
    // Keys in the store are the taxon states alone, without the leading subset index.
    EXPECT_EQ(back.getPatternCountMap().at({0, 1, 2}), 2.0);

    // Several subsets cannot take simulated data.
    TreeLikelihood two(jcSubsets(2));
    EXPECT_THROW(two.copyDataFromSimData(full), XLikelihood);
}
