// Every kernel variant the processor runs against the portable scalar one,
// bit for bit: each kernel on random blocks of 2, 4, 20 and 61 states (tip
// rows for missing data and ambiguities, tiny and zero entries, pattern
// counts that leave partial vectors), and whole evaluations of data with
// gaps, missing data and ambiguities with every array rescaled.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "likelihood/LikelihoodKernels.hpp"
#include "likelihood/ThreeDArray.hpp"
#include "likelihood/TreeLikelihood.hpp"
#include "likelihood/UnderflowCorrector.hpp"
#include "models/Binary.hpp"
#include "models/Codon.hpp"
#include "models/GTR.hpp"
#include "models/PartitionModel.hpp"
#include "nexus/CharSuperMatrix.hpp"
#include "nexus/VelmoraNexusReader.hpp"
#include "trees/Tree.hpp"

using namespace velmora;

namespace {

// Scalar is left out because it is the reference. Where no vector variant can run the list is
// empty, and the loops over it compare nothing.
std::vector<KernelVariant> runnableVectorVariants()
{
    std::vector<KernelVariant> v;
    for (KernelVariant k : {KernelVariant::Sse2, KernelVariant::Avx2, KernelVariant::Avx512})
        if (LikelihoodKernels::canRun(k))
            v.push_back(k);
    return v;
}

// Puts the variant in use back, whatever a test chose.
struct VariantGuard {
    // The variant is read when the guard is constructed, so the guard has to be declared before
    // the first setVariant of a test. The destructor also runs when an ASSERT leaves the test
    // early.
    KernelVariant saved = LikelihoodKernels::variant();
    ~VariantGuard() { LikelihoodKernels::setVariant(saved); }
};

// Index of the first double whose bits differ, or -1.
long firstDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    // A length mismatch counts as a difference at index 0, so callers need to test only for -1.
    if (a.size() != b.size())
        return 0;
    // Comparing bytes tells 0.0 from -0.0 and accepts two NaNs with the same bits; == would do the
    // opposite in both cases, and some kernel outputs here are computed from NaN entries.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0)
            return static_cast<long>(i);
    return -1;
}

// Owns one three-dimensional array for the lifetime of the object. Copying is deleted because two
// owners would free the same array.
struct ThreeD {
    double*** a;
    ThreeD(unsigned i, unsigned j, unsigned k) : a(newThreeDArray(i, j, k)) {}
    ~ThreeD() { deleteThreeDArray(a); }
    ThreeD(const ThreeD&) = delete;
    ThreeD& operator=(const ThreeD&) = delete;
};

// One block with everything the kernels read: matrices, tip rows (states,
// then the missing row of ones, then ambiguity rows that sum member rows),
// codes over all rows, two arrays and the harvest's weights.
struct Block {
    KernelBlock b;
    // Must stay declared before T1 and T2: members are initialized in declaration order, and both
    // tables are sized with rows.
    unsigned rows;
    ThreeD P1, P2, T1, T2;
    std::vector<double> A, B, D0, pi, p;
    std::vector<signed char> c1, c2;

    // The seed depends on states and patterns alone, so a failing combination gets the same block
    // on the next run; 4 states with 45 patterns use seed 4045.
    Block(unsigned states, unsigned patterns, unsigned rates)
        : b{rates, patterns, states}, rows(states + 3), P1(rates, states, states), P2(rates, states, states),
          T1(rates, rows, states), T2(rates, rows, states)
    {
        std::mt19937_64 gen(states * 1000 + patterns);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        const unsigned n = states;
        for (unsigned r = 0; r < rates; ++r) {
            // The whole matrix is written through its first row, which relies on the rows of one
            // rate lying contiguously in memory.
            for (unsigned i = 0; i < n * n; ++i) {
                P1.a[r][0][i] = u(gen);
                P2.a[r][0][i] = u(gen);
            }
            for (double*** t : {T1.a, T2.a}) {
                double* m = t[r][0];
                for (unsigned i = 0; i < n * n; ++i)
                    m[i] = u(gen);
                // Rows n, n + 1 and n + 2 follow the n state rows. For 4 states, row 4 is all
                // ones, row 5 is row 0 plus row 1, and row 6 is rows 0, 3 and 2 summed. For 2
                // states, n - 1 and n / 2 are both 1, so the last row counts row 1 twice.
                for (unsigned x = 0; x < n; ++x) {
                    m[n * n + x] = 1.0;
                    m[(n + 1) * n + x] = m[x] + m[n + x];
                    m[(n + 2) * n + x] = m[x] + m[(n - 1) * n + x] + m[(n / 2) * n + x];
                }
            }
        }
        const std::size_t len = static_cast<std::size_t>(rates) * patterns * n;
        // Mostly of one magnitude (where the order of additions shows in the
        // last bits), with zeros, subnormals and tiny entries among them.
        auto entry = [&]() {
            const double v = u(gen);
            if (v < 0.04)
                return 0.0;
            // Below the smallest normal double, about 2.2e-308, so these entries are subnormal.
            if (v < 0.06)
                return 1e-310 * u(gen);
            if (v < 0.10)
                return std::ldexp(u(gen) + 0.01, -static_cast<int>(u(gen) * 900.0));
            return u(gen) + 0.01;
        };
        for (std::size_t i = 0; i < len; ++i) {
            A.push_back(entry());
            B.push_back(entry());
            D0.push_back(entry());
        }
        for (unsigned q = 0; q < patterns; ++q) {
            // Codes run from 0 to states + 2. With 61 states the largest is 63, which still fits a
            // signed char.
            c1.push_back(static_cast<signed char>(gen() % rows));
            c2.push_back(static_cast<signed char>(gen() % rows));
        }
        for (unsigned x = 0; x < n; ++x)
            pi.push_back(u(gen) + 0.01);
        for (unsigned r = 0; r < rates; ++r)
            p.push_back(u(gen) + 0.01);
    }

    // Every kernel's output, one after another.
    std::vector<std::vector<double> > run() const
    {
        std::vector<std::vector<double> > out;
        std::vector<double> D(D0.size());
        LikelihoodKernels::twoTips(D.data(), T1.a, c1.data(), T2.a, c2.data(), b);
        out.push_back(D);
        LikelihoodKernels::oneTip(D.data(), T1.a, c1.data(), P1.a, A.data(), b);
        out.push_back(D);
        LikelihoodKernels::noTips(D.data(), P1.a, A.data(), P2.a, B.data(), b);
        out.push_back(D);
        // Starting again from D0 instead of the noTips output keeps a deviation in an earlier
        // kernel from showing up under the name of this one.
        D = D0;
        LikelihoodKernels::conditionOnTip(D.data(), T2.a, c2.data(), b);
        out.push_back(D);
        D = D0;
        LikelihoodKernels::conditionOnInternal(D.data(), P2.a, A.data(), b);
        out.push_back(D);

        // The arrays and weights hold no negative values, so a pattern that harvestRoot left
        // unwritten would stand out as -1.0.
        std::vector<double> H(b.patterns, -1.0);
        LikelihoodKernels::harvestRoot(H.data(), A.data(), pi.data(), p.data(), b);
        out.push_back(H);
        LikelihoodKernels::harvestTip(H.data(), A.data(), pi.data(), T1.a, c1.data(), p.data(), b);
        out.push_back(H);
        LikelihoodKernels::harvestEdge(H.data(), A.data(), pi.data(), P1.a, B.data(), p.data(), b);
        out.push_back(H);

        // NaN entries are passed over; a NaN factor spreads to its pattern only.
        std::vector<double> E = D0;
        // A step of 7 shares no factor with 2, 4, 20 or 61, so the NaNs wander through the state
        // positions: with 4 states, entries 0, 7, 14 and 21 are states 0, 3, 2 and 1.
        for (std::size_t i = 0; i < E.size(); i += 7)
            E[i] = std::numeric_limits<double>::quiet_NaN();
        std::vector<double> m(b.patterns, 0.0);
        LikelihoodKernels::patternMaxima(m.data(), E.data(), b);
        out.push_back(m);
        std::vector<double> f(b.patterns);
        // Every fifth pattern gets the neutral factor 1. The others run from exp(-300) at q = 0 to
        // exp(390) at q = 30. The cast to int comes before the subtraction because q is unsigned
        // and a negative exponent would wrap around.
        for (unsigned q = 0; q < b.patterns; ++q)
            f[q] = q % 5 == 4 ? 1.0 : std::exp(static_cast<double>(static_cast<int>(q % 31) * 23 - 300));
        E = D0;
        LikelihoodKernels::scalePatterns(E.data(), f.data(), b);
        out.push_back(E);
        return out;
    }
};

// Indexed by position in the result of Block::run, so the order here must follow the order of its
// push_back calls.
const char* const kKernelNames[] = {"twoTips",     "oneTip",     "noTips",      "conditionOnTip", "conditionOnInternal",
                                    "harvestRoot", "harvestTip", "harvestEdge", "patternMaxima",  "scalePatterns"};

class KernelVariants : public ::testing::TestWithParam<std::tuple<unsigned, unsigned> > {};

} // namespace

TEST_P(KernelVariants, EveryKernelGivesTheScalarBits)
{
    const unsigned states = std::get<0>(GetParam());
    const unsigned patterns = std::get<1>(GetParam());
    VariantGuard guard;
    // The block is const and serves the reference and the vector variants alike, so they read
    // identical input.
    const Block blk(states, patterns, 3);
    LikelihoodKernels::setVariant(KernelVariant::Scalar);
    const std::vector<std::vector<double> > reference = blk.run();
    for (KernelVariant v : runnableVectorVariants()) {
        LikelihoodKernels::setVariant(v);
        const std::vector<std::vector<double> > got = blk.run();
        for (std::size_t k = 0; k < got.size(); ++k)
            EXPECT_EQ(firstDifference(got[k], reference[k]), -1)
                << LikelihoodKernels::variantName(v) << " " << kKernelNames[k] << ", " << states << " states, "
                << patterns << " patterns";
    }
}

// Twelve combinations. The pattern counts are odd, so vectors of 2, 4 or 8 doubles leave a
// remainder: 45 is five groups of 8 and 5 left over. Only 45 gets past q = 30, the largest scale
// factor in Block::run.
INSTANTIATE_TEST_SUITE_P(StatesAndPatterns, KernelVariants,
                         ::testing::Combine(::testing::Values(2u, 4u, 20u, 61u), ::testing::Values(1u, 7u, 45u)));

TEST(KernelVariantChoice, BestIsRunnableAndUnrunnableIsRefused)
{
    VariantGuard guard;
    EXPECT_TRUE(LikelihoodKernels::canRun(LikelihoodKernels::bestVariant()));
    EXPECT_TRUE(LikelihoodKernels::canRun(KernelVariant::Scalar));
    // Every variant is tried on any processor: one that can run must become the current one, one
    // that cannot must throw. The guard then undoes the last successful choice.
    for (KernelVariant v : {KernelVariant::Scalar, KernelVariant::Sse2, KernelVariant::Avx2, KernelVariant::Avx512}) {
        if (LikelihoodKernels::canRun(v)) {
            LikelihoodKernels::setVariant(v);
            EXPECT_EQ(LikelihoodKernels::variant(), v);
        } else {
            EXPECT_THROW(LikelihoodKernels::setVariant(v), std::exception);
        }
    }
}

// The rescale finds floor(ln(J / max)) in a table of powers of e: the same
// integers as the logarithm gives, also for maxima at and next to J / e^k,
// subnormal ones and ones beyond the table.
TEST(KernelVariants, RescaleExponentsAreTheFloorOfTheLogarithm)
{
    std::vector<double> maxima;
    const double J = 10000.0;
    for (int k = -720; k <= 720; k += 1) {
        const double m = J / std::exp(static_cast<double>(k));
        // At the ends of the range exp leaves the normal doubles: exp(720) is infinite and gives a
        // maximum of 0, while exp(-720) is so small that the quotient overflows. Neither is usable
        // as a maximum.
        if (!(m > 0.0) || !std::isfinite(m))
            continue;
        maxima.push_back(m);
        // The neighbours sit on both sides of a step of the floor. For k = 1 the maximum is about
        // 3678.79: slightly less gives exponent 1, slightly more gives 0. An error in the last bit
        // of a table comparison would show here.
        maxima.push_back(std::nextafter(m, 0.0));
        maxima.push_back(std::nextafter(m, 1e300));
        maxima.push_back(m * (1.0 + 3e-13));
        maxima.push_back(m * (1.0 - 3e-13));
    }
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 2000; ++i)
        maxima.push_back(std::ldexp(u(gen) + 1e-3, -static_cast<int>(u(gen) * 1070.0)));
    // The smallest positive double; J divided by it overflows to infinity.
    maxima.push_back(4.9e-324);
    maxima.push_back(1e-310);

    const unsigned Q = static_cast<unsigned>(maxima.size());
    // One subset with one rate and four states, in which each maximum becomes a pattern of its
    // own, so a single call to correct covers the whole list.
    const std::vector<unsigned> p{Q}, r{1}, n{4};
    UnderflowCorrector uf;
    uf.setDimensions(p, r, n);
    uf.setTriggerEdges(1);
    uf.setCorrectToValue(J);
    CondLikelihood D(p, r, n), A(p, r, n);
    // State 2 holds the maximum and the others half of it, so taking the first or last state
    // instead of searching would give a wrong exponent.
    for (unsigned q = 0; q < Q; ++q)
        for (unsigned x = 0; x < 4; ++x)
            D.getCLA()[q * 4 + x] = x == 2 ? maxima[q] : maxima[q] * 0.5;
    A.setUFNumEdges(0);
    uf.correct(D, A, A, std::vector<double>(), false);
    for (unsigned q = 0; q < Q; ++q) {
        const double ratio = J / maxima[q];
        // When the quotient overflows, the difference of logarithms replaces it. For 1e-310 the
        // quotient would be 1e314, which no double holds, but 9.21 + 713.80 is about 723.01 and
        // gives 723.
        const double expected = std::floor(std::isfinite(ratio) ? std::log(ratio) : std::log(J) - std::log(maxima[q]));
        ASSERT_EQ(D.getUF()[q], static_cast<int>(expected)) << "maximum " << maxima[q];
    }
}

// ---- whole evaluations ----------------------------------------------------------------------

namespace {

enum class Data { Dna, Binary, Codons };

// One cell of a random matrix: mostly the column's ancestral state, else a
// random one, a gap, missing data or an ambiguity.
std::string cell(Data kind, const std::string& ancestral, std::mt19937& gen)
{
    // None of these is a stop codon in the standard genetic code, and neither is any resolution of
    // the ambiguous ones: AAR stands for AAA or AAG.
    static const char* const kCodons[] = {"AAA", "ATG", "CTG", "GCC", "TGG", "CAT", "GAT", "TTC", "AGT", "CCA"};
    static const char* const kCodonAmbiguities[] = {"AAR", "CTN", "GGY", "TTY"};
    // One draw in 100 picks the kind of cell: 0 to 2 a gap, 3 and 4 missing, 5 to 7 an ambiguity,
    // 8 to 59 the ancestral state, the rest a random state that may equal the ancestral one.
    // Binary data has no ambiguities, so 5 to 7 yield the ancestral state there.
    const unsigned k = gen() % 100;
    // A codon cell is always three characters, gaps and missing data included, so each row has the
    // length nchar announces.
    const unsigned width = kind == Data::Codons ? 3 : 1;
    if (k < 3)
        return std::string(width, '-');
    if (k < 5)
        return std::string(width, '?');
    if (k < 8 && kind == Data::Codons)
        return kCodonAmbiguities[gen() % 4];
    if (k < 8 && kind == Data::Dna)
        return std::string(1, "RYN"[gen() % 3]);
    if (k < 60)
        return ancestral;
    if (kind == Data::Codons)
        return kCodons[gen() % 10];
    return std::string(1, kind == Data::Dna ? "ACGT"[gen() % 4] : "01"[gen() % 2]);
}

std::string writeMatrix(const std::string& name, unsigned ntax, unsigned ncells, Data kind, std::mt19937& gen)
{
    // The stream closes when the function returns, so the file is complete before a caller reads
    // it.
    const std::string path = ::testing::TempDir() + name;
    std::ofstream f(path);
    f << "#NEXUS\nbegin taxa;\n dimensions ntax=" << ntax << ";\n taxlabels";
    for (unsigned i = 0; i < ntax; ++i)
        f << " t" << i;
    // nchar counts characters, not cells: 47 codons are announced as 141.
    f << ";\nend;\nbegin characters;\n dimensions nchar=" << (kind == Data::Codons ? 3 * ncells : ncells)
      << ";\n format datatype=" << (kind == Data::Binary ? "standard symbols=\"01\"" : "dna")
      << " missing=? gap=-;\n matrix\n";
    std::vector<std::string> ancestral;
    for (unsigned j = 0; j < ncells; ++j) {
        std::string a;
        // Draws until the state is unambiguous. The empty ancestral argument comes back as an
        // empty string for the cells that would copy it, and those are drawn again like gaps,
        // missing data and ambiguities.
        do
            a = cell(kind, "", gen);
        while (a.empty() || a.find_first_of("-?RYN") != std::string::npos);
        ancestral.push_back(a);
    }
    for (unsigned i = 0; i < ntax; ++i) {
        f << " t" << i << " ";
        for (unsigned j = 0; j < ncells; ++j)
            f << cell(kind, ancestral[j], gen);
        f << "\n";
    }
    f << " ;\nend;\n";
    return path;
}

// Joins two randomly chosen clades at a time until two remain. With tip 0 at the root, 14 tips
// start as 13 clades and end in a three-way split; without it they end in a two-way split, as a
// rooted tree needs.
std::string randomNewick(unsigned ntax, std::mt19937& gen, bool rootTipFirst)
{
    std::uniform_real_distribution<double> len(0.01, 0.3);
    std::vector<std::string> clades;
    for (unsigned i = rootTipFirst ? 1 : 0; i < ntax; ++i)
        clades.push_back(std::to_string(i) + ":" + std::to_string(len(gen)));
    while (clades.size() > 2) {
        const std::size_t i = gen() % clades.size();
        std::string a = clades[i];
        clades.erase(clades.begin() + i);
        // Drawn after the erase, so a clade cannot be joined to itself.
        const std::size_t j = gen() % clades.size();
        clades[j] = "(" + a + "," + clades[j] + "):" + std::to_string(len(gen));
    }
    if (rootTipFirst)
        return "(0:" + std::to_string(len(gen)) + "," + clades[0] + "," + clades[1] + ")";
    return "(" + clades[0] + "," + clades[1] + ")";
}

struct Evaluation {
    std::vector<double> sites;
    double lnL;
};

// Builds the likelihood, data and tree anew on each call, so no array computed by one kernel
// variant reaches the evaluation of another. Only the model is shared between calls.
Evaluation evaluate(const ModelShPtr& model, const std::string& matrixPath, const std::string& newick, bool rooted)
{
    PartitionModelShPtr pm(new PartitionModel());
    pm->addModel(model);
    TreeLikelihood tl(pm);
    VelmoraNexusReader reader(-1);
    reader.readFile(matrixPath);
    std::unique_ptr<CharSuperMatrix> m(getLastNexusDiscreteMatrix(reader, false));
    tl.copyDataFromDiscreteMatrix(m.get(), {});
    boost::shared_ptr<Tree> tree(new Tree());
    tree->setRootedness(rooted);
    tree->buildFromString(newick, true);
    tl.prepareForLikelihood(tree);
    // Site values and the rescaling threshold are set before calcLnL because they govern what that
    // evaluation stores and how often it rescales.
    tl.storeSiteLikelihoods(true);
    tl.setUFNumEdges(1);
    Evaluation e;
    e.lnL = tl.calcLnL(tree);
    e.sites = tl.getSiteLikelihoods();
    return e;
}

} // namespace

TEST(KernelVariants, WholeEvaluationsWithRescalingGiveTheScalarBits)
{
    VariantGuard guard;
    // One generator supplies the three matrices and then the trees, so adding or moving a draw
    // changes all data generated after it.
    std::mt19937 gen(20240611);
    const std::string dna = writeMatrix("variants_dna.nex", 14, 301, Data::Dna, gen);
    const std::string binary = writeMatrix("variants_binary.nex", 14, 203, Data::Binary, gen);
    const std::string codons = writeMatrix("variants_codon.nex", 9, 47, Data::Codons, gen);

    boost::shared_ptr<GTR> gtr(new GTR());
    gtr->setRelRates({1.2, 3.1, 0.8, 1.1, 4.2, 1.0});
    gtr->setNucleotideFreqs(0.3, 0.2, 0.15, 0.35);
    gtr->setNGammaRates(4);
    gtr->setShape(0.4);
    gtr->setPinvarModel();
    gtr->setPinvar(0.2);
    boost::shared_ptr<Binary> bin(new Binary());
    bin->setKappa(1.7);
    bin->setNGammaRates(3);
    bin->setShape(0.7);
    boost::shared_ptr<Codon> codon(new Codon());
    codon->setKappa(2.5);
    codon->setOmega(0.3);
    codon->setNGammaRates(2);
    codon->setShape(0.9);

    struct Case {
        const char* name;
        ModelShPtr model;
        std::string path;
        std::string newick;
        bool rooted;
    };
    // Elements of a braced list are evaluated left to right, which fixes the order in which the
    // trees draw from gen. Tip counts match the matrices, and the rooted case is the one without
    // tip 0 at the root.
    const Case cases[] = {
        {"GTR+I+G unrooted", gtr, dna, randomNewick(14, gen, true), false},
        {"GTR+I+G rooted", gtr, dna, randomNewick(14, gen, false), true},
        {"binary+G", bin, binary, randomNewick(14, gen, true), false},
        {"codon+G", codon, codons, randomNewick(9, gen, true), false},
    };
    for (const Case& c : cases) {
        LikelihoodKernels::setVariant(KernelVariant::Scalar);
        const Evaluation reference = evaluate(c.model, c.path, c.newick, c.rooted);
        // Without these two checks, a NaN or infinite total, or an empty list of sites, could
        // agree bit for bit and prove nothing.
        ASSERT_TRUE(std::isfinite(reference.lnL)) << c.name;
        ASSERT_GT(reference.sites.size(), 20u) << c.name;
        for (KernelVariant v : runnableVectorVariants()) {
            LikelihoodKernels::setVariant(v);
            const Evaluation got = evaluate(c.model, c.path, c.newick, c.rooted);
            // Comparing the sites as well as the total catches differences that rounding or
            // cancellation in the sum would hide.
            EXPECT_EQ(firstDifference(got.sites, reference.sites), -1) << LikelihoodKernels::variantName(v) << " "
                                                                         << c.name;
            EXPECT_EQ(std::memcmp(&got.lnL, &reference.lnL, sizeof(double)), 0)
                << LikelihoodKernels::variantName(v) << " " << c.name;
        }
    }
}
