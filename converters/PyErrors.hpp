#ifndef VELMORA_CONVERTERS_PYERRORS_HPP
#define VELMORA_CONVERTERS_PYERRORS_HPP

// Shared by every module's exception translator: raise Python's Exception with
// the text of what(), decoding bytes that are not UTF-8 with replacement.
#include <Python.h>
#include <cstring>

namespace velmora {
namespace python {

inline void raiseException(const char* text)
{
    PyObject* s = PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "replace");
    if (!s) {
        PyErr_Clear();
        PyErr_SetString(PyExc_Exception, "(undecodable message)");
        return;
    }
    PyErr_SetObject(PyExc_Exception, s);
    Py_DECREF(s);
}

template <class E>
void translateToException(const E& e)
{
    raiseException(e.what());
}

} // namespace python
} // namespace velmora

#endif
