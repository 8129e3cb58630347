#ifndef VELMORA_CONVERTERS_SEQUENCECONVERTERS_HPP
#define VELMORA_CONVERTERS_SEQUENCECONVERTERS_HPP

// One converter template for every std::vector that crosses into Python: a
// vector goes out as a tuple, and any list, tuple, iterator, range or other
// iterable sequence comes in as a vector (sets and dicts do not).
//
// The element policy decides how one element becomes a Python object; the
// default hands it to the converter that Boost.Python has for its type.

#include <boost/python.hpp>
#include <vector>

namespace velmora {
namespace python {

struct DefaultElementToPython {
    template <class T>
    static boost::python::object convert(const T& x)
    {
        return boost::python::object(x);
    }
};

template <class Vector, class ElementPolicy = DefaultElementToPython>
struct VectorToTuple {
    static PyObject* convert(const Vector& v)
    {
        boost::python::list items;
        for (typename Vector::const_iterator it = v.begin(); it != v.end(); ++it)
            items.append(ElementPolicy::convert(*it));
        return boost::python::incref(boost::python::tuple(items).ptr());
    }
};

// Does not look at the elements: those are checked one by one when the
// vector is built, and a bad one raises TypeError there.
inline void* sequenceConvertible(PyObject* obj)
{
    const bool candidate = PyList_Check(obj) || PyTuple_Check(obj) || PyIter_Check(obj)
                           || PyRange_Check(obj) || PySequence_Check(obj);
    if (!candidate)
        return 0;
    PyObject* it = PyObject_GetIter(obj);
    if (!it) {
        PyErr_Clear();
        return 0;
    }
    Py_DECREF(it);
    return obj;
}

template <class Vector>
struct VectorFromSequence {
    typedef typename Vector::value_type Element;

    static void construct(PyObject* obj, boost::python::converter::rvalue_from_python_stage1_data* data)
    {
        namespace bp = boost::python;
        void* storage = reinterpret_cast<bp::converter::rvalue_from_python_storage<Vector>*>(data)->storage.bytes;
        Vector* v = new (storage) Vector();
        // Once the vector exists Boost.Python destroys it, even if we throw below.
        data->convertible = storage;
        bp::handle<> it(PyObject_GetIter(obj)); // throws on a null result
        for (;;) {
            bp::handle<> item(bp::allow_null(PyIter_Next(it.get())));
            if (PyErr_Occurred())
                bp::throw_error_already_set();
            if (!item)
                break;
            bp::extract<Element> element(item.get());
            if (!element.check()) {
                PyErr_Format(PyExc_TypeError, "a sequence element of type '%s' cannot be converted",
                             Py_TYPE(item.get())->tp_name);
                bp::throw_error_already_set();
            }
            v->push_back(element());
        }
    }
};

// Registered only when no module has done so already: a second registration
// prints a warning.
template <class Vector, class ElementPolicy = DefaultElementToPython>
void registerVectorToTuple()
{
    namespace bp = boost::python;
    const bp::converter::registration* reg = bp::converter::registry::query(bp::type_id<Vector>());
    if (reg && reg->m_to_python)
        return;
    bp::to_python_converter<Vector, VectorToTuple<Vector, ElementPolicy>, false>();
}

template <class Vector>
void registerVectorFromSequence()
{
    namespace bp = boost::python;
    bp::converter::registry::push_back(&sequenceConvertible, &VectorFromSequence<Vector>::construct,
                                       bp::type_id<Vector>());
}

} // namespace python
} // namespace velmora

#endif
