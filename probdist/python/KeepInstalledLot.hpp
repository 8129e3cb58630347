#ifndef VELMORA_PROBDIST_PYTHON_KEEPINSTALLEDLOT_HPP
#define VELMORA_PROBDIST_PYTHON_KEEPINSTALLEDLOT_HPP

#include <boost/python.hpp>

namespace velmora {
namespace python {

// The attribute of a distribution's Python object that holds the generator it borrows.
const char* const kInstalledLotAttribute = "_installedLot";

// The end of a postcall that changed the attribute with the given status
// (0: done; otherwise a Python error is set and the call fails).
inline PyObject* afterLotAttribute(PyObject* result, int status)
{
    if (status != 0) {
        Py_DECREF(result);
        return nullptr;
    }
    return result;
}

// Call policy of setLot: a distribution only borrows the generator installed
// in it, so its Python object keeps the generator's alive. It holds one
// reference, to the generator installed last; a custodian-and-ward record
// would add one more record for every call, even with the same generator.
struct KeepInstalledLot : boost::python::default_call_policies {
    template <class ArgumentPackage>
    static PyObject* postcall(const ArgumentPackage& args, PyObject* result)
    {
        if (!result)
            return nullptr;
        return afterLotAttribute(
            result, PyObject_SetAttrString(PyTuple_GET_ITEM(args, 0), kInstalledLotAttribute, PyTuple_GET_ITEM(args, 1)));
    }
};

// Call policy of resetLot: back on its own generator, the distribution needs
// the borrowed one no longer.
struct ReleaseInstalledLot : boost::python::default_call_policies {
    template <class ArgumentPackage>
    static PyObject* postcall(const ArgumentPackage& args, PyObject* result)
    {
        if (!result)
            return nullptr;
        PyObject* self = PyTuple_GET_ITEM(args, 0);
        const bool held = PyObject_HasAttrString(self, kInstalledLotAttribute);
        return afterLotAttribute(result, held ? PyObject_DelAttrString(self, kInstalledLotAttribute) : 0);
    }
};

// Call policy of a clone that goes on borrowing its source's installed
// generator: the clone's Python object keeps that generator alive too, so that
// the source may install another one or go back to its own.
struct ShareInstalledLot : boost::python::default_call_policies {
    template <class ArgumentPackage>
    static PyObject* postcall(const ArgumentPackage& args, PyObject* result)
    {
        if (!result)
            return nullptr;
        PyObject* source = PyTuple_GET_ITEM(args, 0);
        if (!PyObject_HasAttrString(source, kInstalledLotAttribute))
            return result;
        PyObject* lot = PyObject_GetAttrString(source, kInstalledLotAttribute);
        const int status = lot ? PyObject_SetAttrString(result, kInstalledLotAttribute, lot) : -1;
        Py_XDECREF(lot);
        return afterLotAttribute(result, status);
    }
};

} // namespace python
} // namespace velmora

#endif
