#ifndef VELMORA_PROBDIST_PYTHON_WRAPPERS_HPP
#define VELMORA_PROBDIST_PYTHON_WRAPPERS_HPP

// The registration functions of _Kindrel, in the order in which the module body calls them.
void wrap_AdHocDensity();
void wrap_ProbabilityDistribution();
void wrap_MultivariateProbabilityDistribution();
void wrap_SliceSampler();
void wrap_StopWatch();
void wrap_SubsetProportions();
void wrap_SquareMatrix();
void wrap_RectangularMatrix();
void wrap_Lot();
void wrap_MVNormalDist();
void wrap_DirichletDist();
void wrap_RelRateDist();
void wrap_BetaDist();
void wrap_BetaPrimeDist();
void wrap_BernoulliDist();
void wrap_BinomialDist();
void wrap_ImproperUniformDist();
void wrap_UniformDist();
void wrap_GammaDist();
void wrap_ExponentialDist();
void wrap_InverseGammaDist();
void wrap_NormalDist();
void wrap_LognormalDist();

#endif
