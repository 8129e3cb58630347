/*
 * Stores site patterns (one state code per taxon) with their counts, and derives summaries and
 * output files from them. A caller sets the length with resetPatternLength, fills the working
 * pattern tmpPattern through setState, and files it with insertPattern, which also records its
 * sites, or insertPatternCount, which does not. The maps of counts feed the binning, the calct
 * statistics and the text output, while the NEXUS writer reads the per-site rows instead. Those
 * rows have to be sized by resizePatternVect before sites are inserted.
 */
#include "likelihood/SimData.hpp"

#include "models/ModelFormat.hpp"
#include "models/XLikelihood.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>

namespace velmora {

namespace {

// Counts are written as whole numbers; a negative, NaN or huge count must not
// reach a double-to-unsigned conversion, whose result would be undefined.
unsigned truncToUnsigned(double x)
{
    // Written as a negated test so that NaN, for which every comparison is false, also gives 0.
    if (!(x > 0.0))
        return 0;
    // The limit is 2^32. Anything below it, even 4294967295.9, truncates to a value that fits.
    if (x >= 4294967296.0)
        return std::numeric_limits<unsigned>::max();
    return static_cast<unsigned>(x);
}

// The sign is tested before the cast to size_t. An unset position (-1) therefore throws here
// instead of turning into a huge index.
const std::string& symbolFor(const std::vector<std::string>& symbols, SimData::StateCode code, const char* who)
{
    if (code < 0 || static_cast<std::size_t>(code) >= symbols.size())
        throw std::out_of_range(modelFormat("%s: state code %d has no symbol (%u symbols were given)", who,
                                       static_cast<int>(code), static_cast<unsigned>(symbols.size())));
    return symbols[static_cast<std::size_t>(code)];
}

// A NEXUS reader splits a bare name at blanks and punctuation and cannot see
// an empty one: such names are written between single quotes.
bool needsQuotes(const std::string& name)
{
    if (name.empty())
        return true;
    // strchr also finds the terminating null, so a name with an embedded null character is quoted
    // too.
    for (char c : name)
        if (std::isspace(static_cast<unsigned char>(c)) || std::strchr("()[]{}/\\,;:=*'\"`+-<>", c) != nullptr)
            return true;
    return false;
}

// Output files are what the caller asked for: one that cannot be written is an error.
void checkWritten(const std::ofstream& out, const char* who, const std::string& file)
{
    if (!out)
        throw XLikelihood(modelFormat("%s: could not write the file \"%s\"", who, file.c_str()));
}

// For output that gives each state exactly one column: only the first character of a longer symbol
// is used.
char firstCharOf(const std::vector<std::string>& symbols, SimData::StateCode code, const char* who)
{
    const std::string& s = symbolFor(symbols, code, who);
    if (s.empty())
        throw XLikelihood(modelFormat("%s: the symbol given for state code %d is empty", who, static_cast<int>(code)));
    return s[0];
}

} // namespace

SimData::SimData() : patternLength(0), totalCount(0.0), numSites(0.0) {}

SimData::~SimData() = default;

// Setting the length already in use keeps all stored data and the working pattern. A different
// length drops both, since patterns of unequal length cannot share the store. clear() sets the
// length to 0, so the new one is assigned after it.
void SimData::resetPatternLength(unsigned n)
{
    if (n == patternLength)
        return;
    clear();
    patternLength = n;
    tmpPattern.assign(n, -1);
}

void SimData::wipePattern()
{
    tmpPattern.assign(patternLength, -1);
}

// The limit is the size of the working pattern, which is empty after clear(); resetPatternLength
// has to come first.
void SimData::setState(unsigned pos, StateCode code)
{
    if (pos >= tmpPattern.size())
        throw std::out_of_range(modelFormat("setState: position %u is not below the pattern length %u", pos,
                                       static_cast<unsigned>(tmpPattern.size())));
    tmpPattern[pos] = code;
}

// numSites remembers the number of rows so that clear() can recreate them.
void SimData::resizePatternVect(unsigned n)
{
    perSitePatterns.resize(n);
    numSites = static_cast<double>(n);
}

// Works on the current tmpPattern and leaves it unchanged, so the same pattern can be inserted
// again or altered in a few positions.
void SimData::insertPattern(const std::vector<unsigned>& sites, double count)
{
    // Every site is checked before anything changes.
    for (unsigned s : sites)
        if (s >= perSitePatterns.size())
            throw std::out_of_range(modelFormat("insertPattern: site %u is not below the number of site rows %u", s,
                                           static_cast<unsigned>(perSitePatterns.size())));
    patternCountMap[tmpPattern] += count;
    // Sites from repeated insertions of one pattern are appended in the order given; duplicates
    // are not removed.
    std::vector<unsigned>& v = patternSitesMap[tmpPattern];
    v.insert(v.end(), sites.begin(), sites.end());
    for (unsigned s : sites) {
        perSitePatterns[s] = tmpPattern;
        totalCount += count;
    }
}

void SimData::insertPatternCount(double count)
{
    patternCountMap[tmpPattern] += count;
    totalCount += count;
}

void SimData::clear()
{
    tmpPattern.clear();
    patternCountMap.clear();
    patternSitesMap.clear();
    totalCount = 0.0;
    patternLength = 0;
    // Emptying before resizing matters: resize alone would keep the old patterns in the rows. The
    // result is numSites empty rows.
    perSitePatterns.clear();
    perSitePatterns.resize(static_cast<std::size_t>(numSites));
}

// The patterns stay as keys with count 0, so they still take their place in the written lists.
void SimData::zeroCounts()
{
    for (auto& e : patternCountMap)
        e.second = 0.0;
}

void SimData::multBy(double x)
{
    if (patternCountMap.empty())
        return;
    totalCount *= x;
    for (auto& e : patternCountMap)
        e.second *= x;
}

void SimData::divideBy(double x)
{
    totalCount /= x;
    for (auto& e : patternCountMap)
        e.second /= x;
}

// Adds each count times mult to other: with mult 0.5, a count of 4 adds 2. A store whose total is
// 0 contributes nothing, and a receiver whose total is 0 first takes over this pattern length.
void SimData::addDataTo(SimData& other, double mult) const
{
    if (totalCount == 0.0)
        return;
    if (other.totalCount == 0.0)
        other.resetPatternLength(patternLength);
    if (other.patternLength != patternLength)
        throw XLikelihood(modelFormat("addDataTo: the patterns have %u taxa, but the receiving store holds patterns of "
                                 "%u taxa",
                                 patternLength, other.patternLength));
    // Copied first: other may be this store itself.
    const PatternCountMap source = patternCountMap;
    for (const auto& e : source) {
        // insertPatternCount files whatever is in tmpPattern, so the receiver's working pattern is
        // overwritten and ends as the last one copied.
        other.tmpPattern = e.first;
        other.insertPatternCount(e.second * mult);
    }
}

// Gives the codes of taxon i across the sites, in site order. A row that has not been filled has
// no codes and makes this throw.
std::vector<unsigned> SimData::getPatternVectRow(unsigned i) const
{
    std::vector<unsigned> v;
    v.reserve(perSitePatterns.size());
    for (std::size_t s = 0; s < perSitePatterns.size(); ++s) {
        if (i >= perSitePatterns[s].size())
            throw std::out_of_range(modelFormat("getPatternVectRow: taxon %u is beyond the %u codes of site %u", i,
                                           static_cast<unsigned>(perSitePatterns[s].size()),
                                           static_cast<unsigned>(s)));
        // An unset code of -1 comes out as the largest unsigned value.
        v.push_back(static_cast<unsigned>(static_cast<int>(perSitePatterns[s][i])));
    }
    return v;
}

// Joins whole symbols, so the strings may be longer than the pattern length. Their order is that
// of the count map, the same as in the count output.
std::vector<std::string> SimData::getPatterns(const std::vector<std::string>& symbols) const
{
    std::vector<std::string> v;
    v.reserve(patternCountMap.size());
    for (const auto& e : patternCountMap) {
        std::string s;
        for (StateCode c : e.first)
            s += symbolFor(symbols, c, "getPatterns");
        v.push_back(s);
    }
    return v;
}

// Needs an earlier buildBinVector or calctBinned; before that it prints a message and returns an
// empty vector.
std::vector<double> SimData::getBinnedCounts() const
{
    if (binnedCounts.empty())
        std::cerr << "Doh!" << std::endl;
    return binnedCounts;
}

// The bins are laid out for four states (0 to 3): the constant patterns, then
// the pairs and triples of states, then everything else. A pattern that the
// layout cannot place (a state beyond 3, no valid state at all) goes to the
// last bin, so no number of states can index past the vector.
void SimData::buildBinVector(unsigned nstates, bool coarse)
{
    // Fine layout: 4 constant bins, 6 pairs, 4 triples and 1 for the rest, 15 in all. Coarse
    // layout: 4 constant bins, then one each for two states, three states and the rest.
    const std::size_t nbins = coarse ? 7 : 15;
    binnedCounts.assign(nbins, 0.0);
    for (const auto& e : patternCountMap) {
        std::set<int> seen;
        // Codes that are negative or not below nstates are ignored, so a pattern with gaps is
        // binned by its valid states alone.
        for (StateCode c : e.first)
            if (c >= 0 && static_cast<unsigned>(c) < nstates)
                seen.insert(c);
        const std::size_t m = seen.size();
        const bool inLayout = !seen.empty() && *seen.rbegin() <= 3;
        std::size_t bin = nbins - 1;
        if (m == 1 && inLayout) {
            bin = static_cast<std::size_t>(*seen.begin());
        } else if (coarse) {
            // Two states give bin 4, three give 5, four give 6; five would give 7 and is held at
            // 6. Only the number of states counts here, so states beyond 3 are accepted.
            if (m >= 2)
                bin = std::min<std::size_t>(4 + m - 2, nbins - 1);
        } else if (m == 2 && inLayout) {
            // The set is ordered, so a < b and only the entries above the diagonal are reached:
            // states 1 and 3 give bin 8.
            const int a = *seen.begin(), b = *seen.rbegin();
            static const int pairBin[4][4] = {{-1, 4, 5, 6}, {-1, -1, 7, 8}, {-1, -1, -1, 9}, {-1, -1, -1, -1}};
            bin = static_cast<std::size_t>(pairBin[a][b]);
        } else if (m == 3 && inLayout) {
            // The triple is named by the state it leaves out of 0..3.
            int missing = 0 + 1 + 2 + 3;
            // States 0, 1 and 3 leave 6 - 4 = 2, which selects bin 11.
            for (int s : seen)
                missing -= s;
            static const int tripleBin[4] = {13, 12, 11, 10};
            bin = static_cast<std::size_t>(tripleBin[missing]);
        }
        binnedCounts[bin] += e.second;
    }
}

// Pseudo-count eps = nstates^-n, kept as its logarithm so that hundreds of
// taxa (eps far below the smallest double) still give a finite value.
double SimData::calct(unsigned nstates) const
{
    if (nstates == 0)
        throw XLikelihood("calct: the number of states must be at least 1");
    // With 4 states and 600 taxa lnEps is about -831.8, while exp of it underflows to 0.
    const double lnEps = -std::log(static_cast<double>(nstates)) * static_cast<double>(patternLength);
    const double eps = std::exp(lnEps);
    // The pseudo-counts of all nstates^n possible patterns add up to 1, hence the total plus 1.
    const double A = totalCount + 1.0;
    const double lnA = std::log(A);
    double t = 0.0;
    for (const auto& e : patternCountMap) {
        const double c = e.second;
        // log(c) + log1p(eps / c) equals log(c + eps) but keeps the effect of a tiny eps. A count
        // of 0 would divide by zero and takes lnEps directly.
        const double lnCe = c > 0.0 ? std::log(c) + std::log1p(eps / c) : lnEps;
        const double ce = c > 0.0 ? c + eps : eps;
        t += (ce / A) * (lnCe - lnA);
    }
    const double K = static_cast<double>(patternCountMap.size());
    // Adds the patterns that are not stored in one step. With 4 states and 2 taxa eps is 1/16; if
    // 3 patterns are stored, the other 13 together weigh 1 - 3/16 = 13/16. Using lnEps keeps the
    // term finite even when eps is 0.
    t += (1.0 - K * eps) * (lnEps - lnA) / A;
    return t;
}

// Rebuilds binnedCounts in the chosen layout, replacing the earlier bins. The pseudo-count 1/B per
// bin adds 1 in total, matching A, and keeps the logarithm of an empty bin finite.
double SimData::calctBinned(unsigned nstates, bool coarse)
{
    const double A = totalCount + 1.0;
    buildBinVector(nstates, coarse);
    const double B = coarse ? 7.0 : 15.0;
    const double eps = 1.0 / B;
    double sum = 0.0;
    for (double b : binnedCounts)
        sum += (b + eps) * std::log(b + eps);
    // Sums (x/A) * log(x/A) over the smoothed bins x, with log(A) taken out of the sum; this rests
    // on the bins adding up to totalCount.
    return sum / A - std::log(A);
}

void SimData::saveToNexusFile(const std::string& file, const std::vector<std::string>& taxa,
                              const std::string& datatype, const std::vector<std::string>& symbols) const
{
    static const char* who = "saveToNexusFile";
    // Everything is checked before the file is touched.
    if (taxa.size() < patternLength)
        throw XLikelihood(modelFormat("%s: %u taxon names were given, but the patterns have %u taxa", who,
                                 static_cast<unsigned>(taxa.size()), patternLength));
    if (perSitePatterns.empty())
        throw XLikelihood(modelFormat("%s: there are no site rows to write", who));
    for (std::size_t s = 0; s < perSitePatterns.size(); ++s) {
        const Pattern& p = perSitePatterns[s];
        if (p.size() < patternLength)
            throw XLikelihood(modelFormat("%s: site %u holds no pattern", who, static_cast<unsigned>(s)));
        for (unsigned i = 0; i < patternLength; ++i) {
            if (p[i] < 0)
                throw XLikelihood(modelFormat("%s: the state of taxon %u at site %u is not set", who, i,
                                         static_cast<unsigned>(s)));
            // Called only for its exceptions; the matrix loop below relies on it and indexes the
            // symbols unchecked.
            firstCharOf(symbols, p[i], who);
        }
    }

    std::vector<std::string> names(patternLength);
    std::size_t longest = 0;
    for (unsigned i = 0; i < patternLength; ++i) {
        const std::string& nm = taxa[i];
        longest = std::max(longest, nm.size());
        if (needsQuotes(nm)) {
            std::string q = "'";
            for (char c : nm) {
                q += c;
                if (c == '\'')
                    q += '\'';
            }
            names[i] = q + "'";
        } else {
            names[i] = nm;
        }
    }
    // The 2 leaves room for the quotes: for names ab and c d the width is 5, which 'c d' fills
    // exactly.
    const std::size_t w = longest + 2;

    std::ofstream out(file.c_str(), std::ios::out | std::ios::trunc);
    checkWritten(out, who, file);
    // nchar is the number of site rows written, so that the block always
    // describes its own matrix (it equals the total count when every site was
    // inserted once with count 1).
    out << "#nexus\n\n";
    out << "begin data;\n";
    out << modelFormat("  dimensions ntax=%u nchar=%u;", patternLength, static_cast<unsigned>(perSitePatterns.size()))
        << "\n";
    out << "  format datatype=" << datatype << ";\n";
    out << "  matrix\n";
    for (unsigned i = 0; i < patternLength; ++i) {
        std::string field = names[i];
        // Doubled inner quotes can make a name wider than w; without this test the unsigned
        // subtraction would wrap.
        if (field.size() < w)
            field.append(w - field.size(), ' ');
        out << "    " << field << "  ";
        for (const Pattern& p : perSitePatterns)
            out << symbols[static_cast<std::size_t>(p[i])][0];
        out << "\n";
    }
    out << "  ;\n";
    out << "end;\n";
    // Pushes buffered text out so that a failed write, such as on a full disk, shows in the check
    // that follows.
    out.flush();
    checkWritten(out, who, file);
}

// Adds one tab-separated line per call, in the order of the count map. Counts are cut, not
// rounded: 2.9 is written as 2, and 0.5 as 0, which also means absent when presence is set.
void SimData::appendCountsToFile(const std::string& file, bool presence) const
{
    std::ofstream out(file.c_str(), std::ios::out | std::ios::app);
    checkWritten(out, "appendCountsToFile", file);
    bool first = true;
    for (const auto& e : patternCountMap) {
        const unsigned k = truncToUnsigned(e.second);
        if (!first)
            out << '\t';
        first = false;
        if (presence)
            out << (k != 0 ? 1 : 0);
        else
            out << k;
    }
    out << std::endl;
    checkWritten(out, "appendCountsToFile", file);
}

// Unlike appendCountsToFile, it gives up silently when the file cannot be opened, and writes
// counts without cutting them to whole numbers. No separator is put after the prefix.
void SimData::debugAppendCountsToFile(const std::string& prefix, const std::string& file) const
{
    std::ofstream out(file.c_str(), std::ios::out | std::ios::app);
    if (!out)
        return;
    out << prefix;
    bool first = true;
    for (const auto& e : patternCountMap) {
        if (!first)
            out << '\t';
        first = false;
        out << e.second;
    }
    out << std::endl;
}

// Builds a list of [a, i, v], where i is the pattern's place in the count map and v the logarithm
// of its whole count.
std::string SimData::createMapleTuples(unsigned a, unsigned cutoff) const
{
    std::string s = "[";
    unsigned i = 0;
    for (const auto& e : patternCountMap) {
        const unsigned k = truncToUnsigned(e.second);
        // A cutoff of 0 means no limit. With cutoff 10, a count of 5 gives 1.609438 and a count of
        // 12 gives 0; a count of 0 gives 0 as well, avoiding log(0).
        const double v = (k != 0 && (cutoff == 0 || k <= cutoff)) ? std::log(static_cast<double>(k)) : 0.0;
        s += modelFormat(i == 0 ? "[%u,%u,%f]" : ",[%u,%u,%f]", a, i, v);
        ++i;
    }
    s += "]";
    return s;
}

std::string SimData::patternTable(const std::vector<std::string>& symbols)
{
    std::string text;
    if (patternCountMap.empty()) {
        text = "Sorry, no patterns are stored";
    } else {
        text = "     Count  Pattern";
        for (const auto& e : patternCountMap) {
            text += modelFormat("\n%10.1f", e.second);
            text += "  ";
            for (StateCode c : e.first)
                text += firstCharOf(symbols, c, "patternTable");
        }
    }
    // Stored only once complete, so a symbol error leaves the previous table in place.
    patternTableText = text;
    return text;
}

} // namespace velmora
