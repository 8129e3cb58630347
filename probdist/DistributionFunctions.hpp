#ifndef VELMORA_PROBDIST_DISTRIBUTIONFUNCTIONS_HPP
#define VELMORA_PROBDIST_DISTRIBUTIONFUNCTIONS_HPP

// Plain functions of doubles that never raise or print; refused arguments give 0.
namespace velmora {

double lnGamma(double x);
double gammaCDF(double x, double shape, double scale);
double gammaQuantile(double p, double shape, double scale);
double betaCDF(double x, double a, double b);
double betaQuantile(double p, double a, double b);
double normalCDF(double x, double mean, double sd);
double normalQuantile(double p, double mean, double sd);

} // namespace velmora

#endif
