/*
 * Finds the slots that hold an edge's arrays and moves arrays between those slots and the pool.
 * Lookups return the address of a slot inside the node's own data, so a pointer is good only while
 * that data exists.
 */
#include "likelihood/EdgeWalk.hpp"

#include "likelihood/InternalData.hpp"
#include "likelihood/TipData.hpp"

namespace velmora {

namespace EdgeSlots {

CondLikelihoodShPtr* parental(TreeNode* nd)
{
    if (!nd)
        return nullptr;
    if (nd->isTip())
        return nd->getTipData() ? &nd->getTipData()->parentalSlot() : nullptr;
    return nd->getInternalData() ? &nd->getInternalData()->parentalSlot() : nullptr;
}

CondLikelihoodShPtr* cachedParental(TreeNode* nd)
{
    if (!nd)
        return nullptr;
    if (nd->isTip())
        return nd->getTipData() ? &nd->getTipData()->cachedParentalSlot() : nullptr;
    return nd->getInternalData() ? &nd->getInternalData()->cachedParentalSlot() : nullptr;
}

CondLikelihoodShPtr* filial(TreeNode* nd)
{
    return nd && !nd->isTip() && nd->getInternalData() ? &nd->getInternalData()->filialSlot() : nullptr;
}

CondLikelihoodShPtr* cachedFilial(TreeNode* nd)
{
    return nd && !nd->isTip() && nd->getInternalData() ? &nd->getInternalData()->cachedFilialSlot() : nullptr;
}

void give(CondLikelihoodStorage& pool, CondLikelihoodShPtr* slot)
{
    if (slot && *slot) {
        pool.returnCondLikelihood(*slot);
        slot->reset();
    }
}

void cache(CondLikelihoodStorage& pool, CondLikelihoodShPtr* valid, CondLikelihoodShPtr* cached)
{
    // With the valid slot empty, a second call in a row keeps the array cached by the first.
    if (!valid || !cached || !*valid)
        return;
    give(pool, cached);
    *cached = *valid;
    // Were both slots to keep the array, giving each back would put it in the pool twice.
    valid->reset();
}

void restore(CondLikelihoodStorage& pool, CondLikelihoodShPtr* valid, CondLikelihoodShPtr* cached)
{
    if (!valid || !cached)
        return;
    // Happens even when nothing is cached, which leaves the valid slot empty.
    give(pool, valid);
    if (*cached) {
        *valid = *cached;
        cached->reset();
    }
}

} // namespace EdgeSlots

} // namespace velmora
