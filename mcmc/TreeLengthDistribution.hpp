#ifndef VELMORA_MCMC_TREELENGTHDISTRIBUTION_HPP
#define VELMORA_MCMC_TREELENGTHDISTRIBUTION_HPP

#include "probdist/Lot.hpp"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

namespace velmora {

class Tree;
class GammaDistribution;
class DirichletDistribution;

// Compound prior on edge lengths: tree length T ~ Gamma(alphaT, rate betaT),
// edge proportions ~ Dirichlet(alpha for external edges, alpha*c for internal).
// Tree code calls it only through its virtual operations, so trees never link
// against this folder.
class TreeLengthDistribution {
public:
    TreeLengthDistribution();
    TreeLengthDistribution(double alphaT, double betaT, double alpha, double c);
    TreeLengthDistribution(const TreeLengthDistribution& other);
    TreeLengthDistribution& operator=(const TreeLengthDistribution&) = delete;

    virtual ~TreeLengthDistribution();
    virtual void setLot(Lot* g);
    virtual void resetLot();
    virtual void setSeed(unsigned s);
    virtual std::string getDistName() const;
    virtual std::string getDistDescription() const;
    virtual std::vector<double> sample(unsigned nExternal, unsigned nInternal);
    virtual double getLnPDF(boost::shared_ptr<Tree> t) const;
    virtual double getRelativeLnPDF(boost::shared_ptr<Tree> t) const;

    TreeLengthDistribution* clone() const;
    TreeLengthDistribution* cloneAndSetLot(Lot* g) const;

    double getShape() const { return alphaT; }
    double getScale() const { return betaT; }
    double getExtEdgelenParam() const { return alpha; }
    double getIntExtEdgelenRatio() const { return c; }

private:
    double alphaT;
    double betaT;
    double alpha;
    double c;
    Lot myLot;
    Lot* lot;
    boost::shared_ptr<GammaDistribution> treeLenDist;
    boost::shared_ptr<DirichletDistribution> edgeLenDist;
    unsigned numInternals;
    unsigned numExternals;
};

typedef boost::shared_ptr<TreeLengthDistribution> TreeLengthDistributionShPtr;

} // namespace velmora

#endif
