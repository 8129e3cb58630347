/*
 * Evaluates and samples a probability distribution over unrooted binary topologies centred on a
 * focal tree, whose internal edge lengths are the probabilities of keeping their splits. The
 * constructor flattens that tree into a preorder table, with parents before children, on which the
 * other methods rely. A split that is not kept collapses its edge, neighbouring collapsed edges
 * merge into one polytomy, and each polytomy is resolved uniformly among the binary trees that
 * contain none of its collapsed splits. calcTopologyLnProb computes the probability of that
 * process by counting those resolutions, and SampleTree runs it. Splits are compared in canonical
 * form throughout, and edge lengths come from a distribution per split or a default.
 */
#include "mcmc/FocalTreeTopoProbCalculator.hpp"

#include "models/XLikelihood.hpp"
#include "probdist/XProbDist.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeNode.hpp"

#include <boost/format.hpp>
#include <cfloat>
#include <cmath>
#include <unordered_map>

namespace velmora {

namespace {

const unsigned kNoNumber = TreeNode::kNoNumber;

// Resolution attempts of one polytomy before giving up. Each attempt succeeds
// with probability N / b(d), which stays far from 0 for any real polytomy; the
// cap only guarantees that a draw ends.
const unsigned kMaxResolveAttempts = 100000;

// ln of the largest long double, less a margin for the sums of the counting.
const long double kMaxLnCount = 11000.0L;

std::string fmt(const boost::format& f)
{
    return boost::str(f);
}

// Node of a tree under construction: links by index.
struct BuildNode {
    // The root tip has -1 here, and it is the first entry.
    int par;
    std::vector<int> kids;
    unsigned tip; // kNoNumber for internal nodes
    int focal;    // focal node this one stands for, -1 for resolution nodes
};

} // namespace

// Checks everything the later methods assume: unrooted, binary, hanging from a tip, at least 3
// taxa, and tips numbered 0 to ntax - 1 without repeats. Entry 0 of the table is the root tip and
// entry 1 its only child.
FocalTreeTopoProbCalculator::FocalTreeTopoProbCalculator(boost::shared_ptr<Tree> focal) : focalTree(focal), ntax(0)
{
    if (!focal)
        throw XLikelihood("FocalTreeTopoProbCalculator needs a focal tree, but none was given");
    Tree& t = *focal;
    if (t.isRooted())
        throw XLikelihood("FocalTreeTopoProbCalculator: the focal tree must be unrooted");
    TreeNode* top = t.getFirstPreorder();
    if (!top)
        throw XLikelihood("FocalTreeTopoProbCalculator: the focal tree is empty");
    // The taxon count is read right after this, so the counts have to be current.
    t.refreshNodeCounts();
    ntax = t.getNObservables();
    if (ntax < 3)
        throw XLikelihood(fmt(boost::format("FocalTreeTopoProbCalculator: the focal tree must have at least 3 taxa, "
                                            "but it has %d") %
                              ntax));
    if (!t.hasEdgeLens())
        throw XLikelihood("FocalTreeTopoProbCalculator: the focal tree has no edge lengths; its internal edge "
                          "lengths must be the probabilities (between 0 and 1) of keeping its splits");
    if (top->getParent() || top->countChildren() != 1 || top->numberNotSet())
        throw XLikelihood("FocalTreeTopoProbCalculator: the focal tree must hang from a numbered tip");

    std::unordered_map<const TreeNode*, int> index;
    std::vector<char> seen(ntax, 0);
    unsigned nTipsSeen = 0;
    for (TreeNode* nd = top; nd; nd = nd->getNextPreorder()) {
        FocalNode f;
        f.parent = -1;
        if (nd != top) {
            auto it = index.find(nd->getParent());
            if (it == index.end())
                throw XLikelihood("FocalTreeTopoProbCalculator: the focal tree's preorder is inconsistent");
            f.parent = it->second;
            nodes[f.parent].kids.push_back(static_cast<unsigned>(nodes.size()));
        }
        // The top node has a child but is a tip of the unrooted tree, so it needs its own test.
        const bool tip = (nd == top) || nd->noChildren();
        f.tipNumber = kNoNumber;
        f.internalEdge = false;
        f.prob = -1.0;
        if (tip) {
            const unsigned num = nd->getNodeNumber();
            if (num >= ntax || seen[num])
                throw XLikelihood(fmt(boost::format("FocalTreeTopoProbCalculator: the focal tree's tips must be "
                                                    "numbered 0 to %d, each once, but a tip has number %d") %
                                      (ntax - 1) % num));
            seen[num] = 1;
            ++nTipsSeen;
            f.tipNumber = num;
            if (focalNames.size() < ntax)
                focalNames.resize(ntax);
            focalNames[num] = nd->getNodeName();
        } else {
            const unsigned nk = nd->countChildren();
            if (nk != 2)
                throw XLikelihood(fmt(boost::format("FocalTreeTopoProbCalculator: the focal tree must be binary, "
                                                    "but an internal node has %d children") %
                                      nk));
            // The edge between entries 0 and 1 is the root tip's terminal edge. Its split is in
            // every tree on these taxa, so it carries no probability.
            f.internalEdge = (f.parent != 0);
            if (f.internalEdge) {
                const double p = nd->getEdgeLen();
                // The strict bounds keep both ln p and ln(1 - p) finite. Written as a negated
                // test, the condition also rejects NaN.
                if (!(p > 0.0 && p < 1.0))
                    throw XLikelihood(fmt(boost::format("FocalTreeTopoProbCalculator: the internal edge lengths of "
                                                        "the focal tree are the probabilities of keeping their "
                                                        "splits and must lie strictly between 0 and 1, but one "
                                                        "is %g") %
                                          p));
                f.prob = p;
            }
        }
        f.split.setNTaxa(ntax);
        index[nd] = static_cast<int>(nodes.size());
        nodes.push_back(f);
    }
    if (nTipsSeen != ntax)
        throw XLikelihood("FocalTreeTopoProbCalculator: the focal tree's node counts are inconsistent");

    // Walking the preorder backwards completes a node's taxon set before it is merged into its
    // parent. The root tip is left out of the merge, so a split holds the taxa on the side away
    // from the root.
    for (std::size_t i = nodes.size(); i-- > 1;) {
        FocalNode& f = nodes[i];
        if (f.tipNumber != kNoNumber)
            f.split.setBit(f.tipNumber);
        if (f.parent > 0)
            nodes[f.parent].split |= f.split;
    }
    // This has to wait until the unions are finished: an inverted set merged into its parent would
    // add the wrong taxa.
    for (std::size_t i = 1; i < nodes.size(); ++i)
        nodes[i].split = canonical(nodes[i].split);

    treeCounts.assign(ntax + 1, 1.0L);
    for (unsigned i = 4; i <= ntax; ++i)
        treeCounts[i] = static_cast<long double>(2 * i - 5) * treeCounts[i - 1];
}

FocalTreeTopoProbCalculator::~FocalTreeTopoProbCalculator() {}

// A split and its complement describe the same edge of an unrooted tree, so the side without taxon
// 0 stands for both. With 5 taxa, {0,1} becomes {2,3,4}, while {2,3,4} stays as it is.
Split FocalTreeTopoProbCalculator::canonical(const Split& s) const
{
    Split c(s);
    if (c.isBitSet(0))
        c.invertSplit();
    return c;
}

void FocalTreeTopoProbCalculator::setDefaultEdgeLenDist(ProbDistShPtr d)
{
    if (!d)
        throw XLikelihood("setDefaultEdgeLenDist needs a distribution, but none was given");
    defaultEdgeLenDist = d;
}

void FocalTreeTopoProbCalculator::setEdgeLenDist(const Split& s, ProbDistShPtr d)
{
    if (!d)
        throw XLikelihood("setEdgeLenDist needs a distribution, but none was given");
    if (s.getNTaxa() != ntax)
        throw XLikelihood(fmt(boost::format("setEdgeLenDist: the split is over %d taxa, but the focal tree has %d") %
                              s.getNTaxa() % ntax));
    // The canonical key lets the caller name either side of the edge. A second call for the same
    // split replaces the first distribution.
    edgeLenDists[canonical(s)] = d;
}

// A distribution set for the split wins over the default. The argument must already be canonical,
// since the map is searched as is.
const ProbabilityDistribution& FocalTreeTopoProbCalculator::distributionFor(const Split& c) const
{
    auto it = edgeLenDists.find(c);
    if (it != edgeLenDists.end())
        return *it->second;
    if (!defaultEdgeLenDist)
        throw XProbDist("Split not found, and no default edge length distribution has been specified");
    return *defaultEdgeLenDist;
}

// Tips are the top node and the nodes without children. Their numbers must be distinct and below
// ntax, so a final count equal to ntax proves that no taxon is missing. The op argument names the
// calling operation in the messages.
void FocalTreeTopoProbCalculator::checkSameTaxa(Tree& t, const char* op) const
{
    if (t.isRooted())
        throw XLikelihood(fmt(boost::format("%s: the tree must be unrooted, like the focal tree") % op));
    TreeNode* top = t.getFirstPreorder();
    if (!top)
        throw XLikelihood(fmt(boost::format("%s: the tree is empty") % op));
    if (top->countChildren() != 1)
        throw XLikelihood(fmt(boost::format("%s: the tree must hang from a tip") % op));
    std::vector<char> seen(ntax, 0);
    unsigned n = 0;
    for (TreeNode* nd = top; nd; nd = nd->getNextPreorder()) {
        if (nd != top && !nd->noChildren())
            continue;
        const unsigned num = nd->getNodeNumber();
        if (num >= ntax || seen[num])
            throw XLikelihood(fmt(boost::format("%s: the tree must have the focal tree's taxa (tips numbered 0 to "
                                                "%d, each once), but a tip has number %s") %
                                  op % (ntax - 1) %
                                  (num == kNoNumber ? std::string("(none)") : std::to_string(num))));
        seen[num] = 1;
        ++n;
    }
    if (n != ntax)
        throw XLikelihood(fmt(boost::format("%s: the tree has %d taxa, but the focal tree has %d") % op % n % ntax));
}

// Returns one split per node in preorder. Entry 0 belongs to the root tip and stays empty, so
// callers start at index 1 and advance it together with the node after the root.
std::vector<Split> FocalTreeTopoProbCalculator::canonicalSplits(Tree& t) const
{
    std::vector<TreeNode*> order;
    for (TreeNode* nd = t.getFirstPreorder(); nd; nd = nd->getNextPreorder())
        order.push_back(nd);
    std::unordered_map<const TreeNode*, std::size_t> index;
    for (std::size_t i = 0; i < order.size(); ++i)
        index[order[i]] = i;
    std::vector<Split> sp(order.size());
    for (Split& s : sp)
        s.setNTaxa(ntax);
    for (std::size_t i = order.size(); i-- > 1;) {
        TreeNode* nd = order[i];
        if (nd->noChildren())
            sp[i].setBit(nd->getNodeNumber());
        const std::size_t p = index[nd->getParent()];
        if (p > 0)
            sp[p] |= sp[i];
    }
    for (std::size_t i = 1; i < sp.size(); ++i)
        sp[i] = canonical(sp[i]);
    return sp;
}

// Adds ln p for each focal split the tree has and ln(1 - p) for each it lacks, then subtracts the
// log number of ways to resolve the collapsed regions. With 4 taxa and one internal edge of p =
// 0.8, the focal topology gets 0.8 and the two others 0.2 / 2 = 0.1 each, which sums to 1. The
// second value is the edge-length log density, 0 when not asked for.
std::pair<double, double> FocalTreeTopoProbCalculator::calcTopologyLnProb(Tree& tree, bool withEdgeLengths)
{
    checkSameTaxa(tree, "calcTopologyLnProb");
    if (withEdgeLengths && !tree.hasEdgeLens())
        throw XLikelihood("calcTopologyLnProb: edge lengths were asked for, but the tree has none");
    const std::vector<Split> sp = canonicalSplits(tree);
    // Skips entry 0, which is no edge. Terminal splits are in the set too, but only internal focal
    // splits are looked up.
    const std::set<Split> present(sp.begin() + 1, sp.end());

    const std::size_t n = nodes.size();
    std::vector<char> collapsed(n, 0);
    std::vector<int> groupRoot(n, -1);
    std::vector<unsigned> groupSize(n, 0);
    double lnNum = 0.0;
    for (std::size_t i = 1; i < n; ++i) {
        const FocalNode& f = nodes[i];
        if (!f.internalEdge)
            continue;
        if (present.count(f.split)) {
            lnNum += std::log(f.prob);
        } else {
            lnNum += std::log(1.0 - f.prob);
            collapsed[i] = 1;
            // A region is named after the nearest ancestor whose own edge is not collapsed. If A
            // is the parent of B and B of C, and the edges of B and C are both collapsed, both get
            // group root A and the region has size 2. Preorder ensures that the parent's entry is
            // already settled.
            const int r = collapsed[f.parent] ? groupRoot[f.parent] : f.parent;
            groupRoot[i] = r;
            ++groupSize[r];
        }
    }

    double lnEdge = 0.0;
    if (withEdgeLengths) {
        std::size_t i = 1;
        for (TreeNode* nd = tree.getFirstPreorder()->getNextPreorder(); nd; nd = nd->getNextPreorder(), ++i)
            lnEdge += distributionFor(sp[i]).GetLnPDF(nd->getEdgeLen());
    }

    double lnDen = 0.0;
    std::vector<int> local(n, -1);
    for (std::size_t r = 0; r < n; ++r) {
        if (groupSize[r] == 0)
            continue;
        // Renumbers the region from 0 at its root, in preorder, which gives lnCountAvoidingRegion
        // the parents-first order it demands. A region node's parent is the root or another node
        // of the same region, so its local number is already set. No node belongs to two regions,
        // so the shared array needs no reset.
        std::vector<int> regionParent(1, -1);
        local[r] = 0;
        for (std::size_t i = r + 1; i < n; ++i) {
            if (groupRoot[i] != static_cast<int>(r))
                continue;
            local[i] = static_cast<int>(regionParent.size());
            regionParent.push_back(local[nodes[i].parent]);
        }
        // Regions are resolved independently, so their counts multiply and the logs add.
        lnDen += lnCountAvoidingRegion(regionParent);
    }
    return std::make_pair(lnNum - lnDen, lnEdge);
}

double FocalTreeTopoProbCalculator::GetLnTopoProb(boost::shared_ptr<Tree> t)
{
    if (!t)
        throw XLikelihood("GetLnTopoProb needs a tree, but none was given");
    return calcTopologyLnProb(*t, false).first;
}

// Inclusion and exclusion over the region's edges: a set A of edges kept as
// splits is contained in prod over the components left by contracting the
// other edges of b(degree) binary trees, and a component of m region edges
// has degree m + 3. The sum over A is a dynamic programme over the region:
// T_v[i][j] sums, over the choices below v with i kept edges and j edges in
// v's open component, the product of b(m + 3) of the closed components.
double FocalTreeTopoProbCalculator::lnCountAvoidingRegion(const std::vector<int>& regionParent) const
{
    const std::size_t nv = regionParent.size();
    // Entry 0 must be the root, marked by -1, and parents must precede children; the backward
    // sweep below depends on both.
    if (nv == 0 || regionParent[0] != -1)
        throw XLikelihood("lnCountAvoidingRegion: the region's first node must be its root");
    for (std::size_t i = 1; i < nv; ++i) {
        if (regionParent[i] < 0 || static_cast<std::size_t>(regionParent[i]) >= i)
            throw XLikelihood("lnCountAvoidingRegion: every region node's parent must come before it");
    }
    // Without collapsed edges there is one resolution, the node itself, and ln 1 is 0.
    const std::size_t k = nv - 1;
    if (k == 0)
        return 0.0;
    // Contracting k edges that join nodes of degree 3 leaves a single node of degree k + 3.
    const std::size_t d = k + 3;
    const long double ld = static_cast<long double>(d);
    // Log of (2d - 5)!!, the number of unrooted binary trees on d tips, in gamma-function form.
    // For d = 4 it is 3! / (2 * 1) = 3. The sum below has 2^k terms of at most this size, so the
    // next test bounds the whole calculation before any table is built.
    const long double lnB = std::lgamma(2.0L * ld - 4.0L) - (ld - 3.0L) * std::log(2.0L) - std::lgamma(ld - 2.0L);
    if (lnB + static_cast<long double>(k) * std::log(2.0L) > kMaxLnCount)
        throw XLikelihood(fmt(boost::format("the resolutions of a polytomy of %d subtrees are too many to count") % d));

    // The same counts as plain numbers: b(3) = 1, b(4) = 3, b(5) = 15, b(6) = 105.
    std::vector<long double> b(d + 1, 1.0L);
    for (std::size_t i = 4; i <= d; ++i)
        b[i] = static_cast<long double>(2 * i - 5) * b[i - 1];

    // tables[v] is (e + 1) x (e + 1), row-major, e = edges[v].
    std::vector<std::vector<long double> > tables(nv, std::vector<long double>(1, 1.0L));
    std::vector<std::size_t> edges(nv, 0);
    // Going backwards, a node has absorbed all its children by the time it is folded into its
    // parent. A node with none starts with the one-entry table 1, for no edges kept and none open.
    for (std::size_t w = nv; w-- > 1;) {
        const std::size_t v = static_cast<std::size_t>(regionParent[w]);
        const std::size_t ev = edges[v], ew = edges[w], e = ev + ew + 1;
        const std::vector<long double>& tv = tables[v];
        const std::vector<long double>& tw = tables[w];
        std::vector<long double> out((e + 1) * (e + 1), 0.0L);
        // kept plus open edges never exceed the edges below: i + j <= e
        for (std::size_t i1 = 0; i1 <= ev; ++i1) {
            for (std::size_t j1 = 0; j1 + i1 <= ev; ++j1) {
                const long double a = tv[i1 * (ev + 1) + j1];
                if (a == 0.0L)
                    continue;
                for (std::size_t i2 = 0; i2 <= ew; ++i2) {
                    for (std::size_t j2 = 0; j2 + i2 <= ew; ++j2) {
                        const long double c = tw[i2 * (ew + 1) + j2];
                        if (c == 0.0L)
                            continue;
                        // edge v-w kept: w's component closes
                        out[(i1 + i2 + 1) * (e + 1) + j1] += a * c * b[j2 + 3];
                        // edge v-w contracted: it joins v's component
                        out[(i1 + i2) * (e + 1) + (j1 + j2 + 1)] += a * c;
                    }
                }
            }
        }
        tables[v].swap(out);
        edges[v] = e;
        // Each node is folded once, so its table can be freed here to hold memory down.
        std::vector<long double>().swap(tables[w]);
    }

    // Closes the root's component and alternates the sign with the number of kept edges. One
    // collapsed edge gives 3 - 1 = 2. Two give 15 - (3 + 3) + 1 = 10, the trees on 5 tips that
    // contain neither split.
    const std::vector<long double>& t0 = tables[0];
    long double total = 0.0L;
    for (std::size_t i = 0; i <= k; ++i) {
        long double row = 0.0L;
        for (std::size_t j = 0; j <= k; ++j)
            row += t0[i * (k + 1) + j] * b[j + 3];
        total += (i % 2 == 0) ? row : -row;
    }
    // The alternating sum can lose its precision to cancellation, and the log needs a positive
    // finite value. The negated comparison catches NaN as well.
    if (!(total > 0.0L) || !std::isfinite(total))
        throw XLikelihood(fmt(boost::format("the resolutions of a polytomy of %d subtrees could not be counted") % d));
    return static_cast<double>(std::log(total));
}

// Works on an index-linked copy of the tree and touches dest only once the topology is complete.
// Collapsing, resolving and drawing lengths follow the process whose density calcTopologyLnProb
// reports, so a change to one has to be matched in the other.
void FocalTreeTopoProbCalculator::SampleTree(boost::shared_ptr<Tree> dest, boost::shared_ptr<Lot> lot) const
{
    if (!dest)
        throw XLikelihood("sampleTree needs a tree to fill, but none was given");
    if (!lot)
        throw XLikelihood("sampleTree needs a random number generator, but none was given");

    // Names by tip number: dest's own when it holds the focal taxa.
    std::vector<std::string> names = focalNames;
    // A filled dest must hold the focal taxa, and its own names are saved now because the rebuild
    // further down replaces its nodes. An empty dest takes the focal tree's names.
    if (dest->getFirstPreorder()) {
        checkSameTaxa(*dest, "sampleTree");
        TreeNode* top = dest->getFirstPreorder();
        for (TreeNode* nd = top; nd; nd = nd->getNextPreorder()) {
            if (nd == top || nd->noChildren())
                names[nd->getNodeNumber()] = nd->getNodeName();
        }
    } else if (dest->isRooted()) {
        throw XLikelihood("sampleTree: the tree must be unrooted, like the focal tree");
    }

    // Keep or collapse each focal split, in focal preorder.
    const std::size_t n = nodes.size();
    std::vector<BuildNode> bn;
    bn.reserve(2 * ntax);
    // Build nodes 0 and 1 stand for the root tip and its child. The edge between them is terminal,
    // so both are present whatever is drawn.
    bn.push_back(BuildNode{-1, std::vector<int>(1, 1), nodes[0].tipNumber, 0});
    bn.push_back(BuildNode{0, std::vector<int>(), kNoNumber, 1});
    // Build node that stands for a focal node. A collapsed focal node maps to the one that
    // absorbed it, so its children attach there and form the polytomy.
    std::vector<int> mapped(n, -1);
    mapped[0] = 0;
    mapped[1] = 1;
    std::vector<char> collapsed(n, 0);
    std::vector<int> groupRoot(n, -1);
    std::vector<std::pair<int, int> > polytomies; // (build node, focal group root)
    std::vector<char> hasPolytomy(2 * ntax, 0);
    for (std::size_t i = 2; i < n; ++i) {
        const FocalNode& f = nodes[i];
        const int P = mapped[f.parent];
        bool keep = true;
        // One uniform draw is spent per internal edge and none on terminal ones. With p = 0.8, u =
        // 0.75 keeps the split and u = 0.9 collapses it.
        if (f.internalEdge) {
            const double u = lot->uniform();
            keep = f.prob > u;
        }
        if (keep) {
            const int s = static_cast<int>(bn.size());
            bn.push_back(BuildNode{P, std::vector<int>(), f.tipNumber, static_cast<int>(i)});
            bn[P].kids.push_back(s);
            mapped[i] = s;
        } else {
            collapsed[i] = 1;
            groupRoot[i] = collapsed[f.parent] ? groupRoot[f.parent] : f.parent;
            mapped[i] = P;
            // Several collapsed edges can be absorbed by the same build node, but its polytomy is
            // listed once.
            if (!hasPolytomy[P]) {
                hasPolytomy[P] = 1;
                polytomies.push_back(std::make_pair(P, groupRoot[i]));
            }
        }
    }

    // Taxa below every build node so far.
    std::vector<Split> below(bn.size());
    for (Split& s : below)
        s.setNTaxa(ntax);
    // Children were appended after their parents, so a backward pass completes each set. Resolving
    // a polytomy only inserts nodes between P and its subtrees, so these sets stay valid for the
    // old nodes.
    for (std::size_t i = bn.size(); i-- > 1;) {
        if (bn[i].tip != kNoNumber)
            below[i].setBit(bn[i].tip);
        if (bn[i].par > 0)
            below[bn[i].par] |= below[i];
    }

    // Resolve each polytomy, in the order recorded.
    for (const auto& pr : polytomies) {
        const int P = pr.first;
        const int R = pr.second;
        // A copy, because the children of P are rewritten during the resolution, possibly many
        // times.
        const std::vector<int> orig = bn[P].kids;
        const std::size_t firstNew = bn.size();
        // P starts with two children and gains one per collapsed edge, so three children mean
        // exactly one.
        if (orig.size() == 3) {
            // One collapsed edge Q: of the two resolutions that avoid Q's
            // split, one keeps Q's first child apart, the other its second.
            int Q = -1;
            for (std::size_t j = static_cast<std::size_t>(R) + 1; j < n && Q < 0; ++j) {
                if (groupRoot[j] == R)
                    Q = static_cast<int>(j);
            }
            // Suppose Q has children a and b, and c is the other child of P. A draw of 0.3 leaves
            // a directly on P and joins b and c under a new node; 0.7 leaves b and joins a and c.
            // Both avoid {a,b} and have probability one half, so no rejection loop is needed.
            const double u = lot->uniform();
            const int s = mapped[nodes[Q].kids[u < 0.5 ? 0 : 1]];
            std::vector<int> others;
            for (int c : orig) {
                if (c != s)
                    others.push_back(c);
            }
            const int N = static_cast<int>(bn.size());
            bn.push_back(BuildNode{P, others, kNoNumber, -1});
            for (int c : others)
                bn[c].par = N;
            bn[P].kids.assign({s, N});
            below.push_back(below[others[0]]);
            below.back() |= below[others[1]];
            continue;
        }

        // The collapsed splits of this region, already canonical. A resolution containing one of
        // them would bring back a split that was drawn as lost.
        std::set<Split> tabu;
        for (std::size_t j = static_cast<std::size_t>(R) + 1; j < n; ++j) {
            if (groupRoot[j] == R)
                tabu.insert(nodes[j].split);
        }
        bool done = false;
        for (unsigned attempt = 0; attempt < kMaxResolveAttempts && !done; ++attempt) {
            // Every attempt starts from the bare polytomy: the nodes added by the previous one are
            // cut off and the subtrees point to P again.
            bn.resize(firstNew);
            below.resize(firstNew);
            for (int c : orig)
                bn[c].par = P;
            bn[P].kids.assign({orig[0], orig[1]});
            // An entry stands for the edge above that node, so entry 0 is the edge from P upwards.
            // Subtrees are added one at a time to a uniformly chosen edge, with 3 edges to choose
            // from, then 5, then 7. Four subtrees plus the upward edge thus reach each of the 15
            // trees with probability 1/3 * 1/5, and rejection keeps the accepted trees equally
            // likely.
            std::vector<int> edgeList = {P, orig[0], orig[1]};
            for (std::size_t t = 2; t < orig.size(); ++t) {
                const int X = orig[t];
                const unsigned e = lot->sampleUInt(static_cast<unsigned>(edgeList.size()));
                const int N = static_cast<int>(bn.size());
                // Inserting on the edge above P must not move P, whose parent already links to it.
                // The new node takes over the current children of P instead and becomes the
                // sibling of X.
                if (e == 0) {
                    bn.push_back(BuildNode{P, bn[P].kids, kNoNumber, -1});
                    for (int c : bn[N].kids)
                        bn[c].par = N;
                    bn[P].kids.assign({N, X});
                    bn[X].par = P;
                } else {
                    // The new node N is placed between D and its parent. Entry D of the edge list
                    // now means the lower half of the split edge, and N, added below, the upper
                    // half.
                    const int D = edgeList[e];
                    const int Dp = bn[D].par;
                    bn.push_back(BuildNode{Dp, std::vector<int>({D, X}), kNoNumber, -1});
                    for (int& c : bn[Dp].kids) {
                        if (c == D)
                            c = N;
                    }
                    bn[D].par = N;
                    bn[X].par = N;
                }
                edgeList.push_back(N);
                edgeList.push_back(X);
            }
            // Splits of the new nodes: postorder from P over the new nodes only.
            below.resize(bn.size());
            // Descends into new nodes only, since the older ones have their sets. P itself is
            // skipped because its taxa do not change.
            std::vector<std::pair<int, std::size_t> > stack(1, std::make_pair(P, std::size_t(0)));
            while (!stack.empty()) {
                const int x = stack.back().first;
                const std::size_t k = stack.back().second;
                if (k < bn[x].kids.size()) {
                    ++stack.back().second;
                    const int c = bn[x].kids[k];
                    if (static_cast<std::size_t>(c) >= firstNew)
                        stack.push_back(std::make_pair(c, std::size_t(0)));
                    continue;
                }
                stack.pop_back();
                if (x == P)
                    continue;
                below[x].setNTaxa(ntax);
                for (int c : bn[x].kids)
                    below[x] |= below[c];
            }
            // One forbidden split discards the whole resolution. Repairing it in place would
            // favour some trees over others and break the match with the counted density.
            done = true;
            for (std::size_t c = firstNew; c < bn.size() && done; ++c) {
                if (tabu.count(canonical(below[c])))
                    done = false;
            }
        }
        if (!done)
            throw XLikelihood("sampleTree: no resolution of a polytomy avoided the collapsed splits");
    }

    // Edge-length distributions first, so that a missing one leaves dest as it was.
    for (std::size_t i = 1; i < bn.size(); ++i)
        distributionFor(canonical(below[i]));

    // Newick with zero-based tip numbers; the first tip becomes the root.
    std::string nwk = "(" + std::to_string(bn[0].tip) + ":1";
    std::vector<std::pair<int, std::size_t> > stack;
    for (int c : bn[1].kids) {
        nwk += ",";
        stack.assign(1, std::make_pair(c, std::size_t(0)));
        // The second number in a stack entry is the next child to write: 0 opens the parenthesis,
        // later values put a comma before the child, and running out of children closes the group.
        while (!stack.empty()) {
            const int x = stack.back().first;
            const std::size_t k = stack.back().second;
            if (bn[x].tip != kNoNumber) {
                nwk += std::to_string(bn[x].tip) + ":1";
                stack.pop_back();
                continue;
            }
            if (k == 0)
                nwk += "(";
            if (k < bn[x].kids.size()) {
                if (k > 0)
                    nwk += ",";
                ++stack.back().second;
                stack.push_back(std::make_pair(bn[x].kids[k], std::size_t(0)));
            } else {
                nwk += "):1";
                stack.pop_back();
            }
        }
    }
    nwk += ")";
    // From here on the old contents of dest are gone, which is why the missing-distribution check
    // comes first.
    dest->buildFromString(nwk, true);

    TreeNode* top = dest->getFirstPreorder();
    for (TreeNode* nd = top; nd; nd = nd->getNextPreorder()) {
        if (nd == top || nd->noChildren())
            nd->setNodeName(names[nd->getNodeNumber()]);
    }
    dest->refreshNodeCounts();
    // Splits are recomputed from the rebuilt tree so that they line up with its own preorder. They
    // are the same splits as those of the build nodes, so each has a distribution, and one length
    // is drawn per edge, the first node after the root included.
    const std::vector<Split> sp = canonicalSplits(*dest);
    std::size_t i = 1;
    for (TreeNode* nd = top->getNextPreorder(); nd; nd = nd->getNextPreorder(), ++i)
        nd->setEdgeLen(distributionFor(sp[i]).sample());
}

} // namespace velmora
