#ifndef VELMORA_PROBDIST_PYTHON_ADHOCDENSITYWRAPPER_HPP
#define VELMORA_PROBDIST_PYTHON_ADHOCDENSITYWRAPPER_HPP

#include <boost/python.hpp>

#include "probdist/AdHocDensity.hpp"

// A density defined in Python: operator() calls the object's __call__. The Python
// object owns the wrapper through its holder; self is a plain back reference.
struct AdHocDensityWrapper : velmora::AdHocDensity {
    explicit AdHocDensityWrapper(PyObject* self_) : self(self_) {}
    ~AdHocDensityWrapper() override {}

    // A Python error (no __call__, a raise inside it, a result that is not a
    // number) propagates to whoever evaluated the density.
    double operator()(double x) override { return boost::python::call_method<double>(self, "__call__", x); }

    PyObject* self;
};

#endif
