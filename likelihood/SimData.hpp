/*
 * Keeps discrete-character data in two maps keyed by the pattern itself, one giving a weight and
 * one the site indices, beside a plain list of pattern rows. The insert calls take no pattern
 * argument, so what they store depends on state that earlier calls left in the object, and call
 * order matters. Copying is disabled, so a set is passed by reference or shared pointer.
 */
#ifndef VELMORA_LIKELIHOOD_SIMDATA_HPP
#define VELMORA_LIKELIHOOD_SIMDATA_HPP

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>
#include <vector>

namespace velmora {

// A data set of discrete characters, typically simulated on a tree: the
// pattern of every site, and every distinct pattern with its count and sites.
// Code -1 means that no state is set.
class SimData {
public:
    // Explicitly signed, because plain char is unsigned on some platforms, where -1 would read
    // back as 255.
    typedef signed char StateCode;
    typedef std::vector<StateCode> Pattern;
    // std::map orders patterns lexicographically, so iteration does not depend on insertion order;
    // a double can hold a fractional weight such as 1.5.
    typedef std::map<Pattern, double> PatternCountMap;
    typedef std::map<Pattern, std::vector<unsigned> > PatternSitesMap;

    SimData();
    ~SimData();

    // Assembling and storing patterns.
    void resetPatternLength(unsigned n);
    void wipePattern();
    void setState(unsigned pos, StateCode code);
    void resizePatternVect(unsigned n);
    void insertPattern(const std::vector<unsigned>& sites, double count);
    void insertPatternCount(double count);
    void clear();
    void zeroCounts();
    void multBy(double x);
    void divideBy(double x);
    void addDataTo(SimData& other, double mult) const;

    // Reading.
    unsigned getPatternLength() const { return patternLength; }
    double getTotalCount() const { return totalCount; }
    // Counts distinct keys, not sites: three sites sharing one pattern and a fourth that differs
    // give 2.
    unsigned getNUniquePatterns() const { return static_cast<unsigned>(patternCountMap.size()); }
    unsigned getNumSiteRows() const { return static_cast<unsigned>(perSitePatterns.size()); }
    // The reference is tied to this object: copy the map to keep the counts beyond a later change
    // or destruction.
    const PatternCountMap& getPatternCountMap() const { return patternCountMap; }
    const PatternSitesMap& getPatternSitesMap() const { return patternSitesMap; }
    std::vector<unsigned> getPatternVectRow(unsigned i) const;
    std::vector<std::string> getPatterns(const std::vector<std::string>& symbols) const;
    std::vector<double> getBinnedCounts() const;

    // Statistics.
    void buildBinVector(unsigned nstates, bool coarse);
    double calct(unsigned nstates) const;
    double calctBinned(unsigned nstates, bool coarse);

    // Output.
    void saveToNexusFile(const std::string& file, const std::vector<std::string>& taxa, const std::string& datatype,
                         const std::vector<std::string>& symbols) const;
    void appendCountsToFile(const std::string& file, bool presence) const;
    void debugAppendCountsToFile(const std::string& prefix, const std::string& file) const;
    std::string createMapleTuples(unsigned a, unsigned cutoff) const;
    std::string patternTable(const std::vector<std::string>& symbols);

private:
    SimData(const SimData&) = delete;
    SimData& operator=(const SimData&) = delete;

    unsigned patternLength;
    PatternCountMap patternCountMap;
    std::vector<Pattern> perSitePatterns;
    std::string patternTableText;
    std::vector<double> binnedCounts;
    Pattern tmpPattern;
    double totalCount;
    PatternSitesMap patternSitesMap;
    double numSites;
};

typedef boost::shared_ptr<SimData> SimDataShPtr;

} // namespace velmora

#endif
