#ifndef VELMORA_PROBDIST_CLONEWITHLOT_HPP
#define VELMORA_PROBDIST_CLONEWITHLOT_HPP

#include "probdist/Lot.hpp"

#include <memory>

namespace velmora {

// The body of every cloneAndSetLot: a clone drawing from other (a null other
// throws the setLot message and leaks nothing).
template <class D>
D* cloneWithLot(const D& d, Lot* other)
{
    std::unique_ptr<D> c(d.clone());
    c->setLot(other);
    return c.release();
}

} // namespace velmora

#endif
