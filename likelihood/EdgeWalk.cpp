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
    if (!valid || !cached)
        return;
    // A copy cached by an earlier change whose slot was never filled again
    // describes the tree as it was before that change: restoring it after
    // this one would bring back a stale array.
    give(pool, cached);
    if (*valid) {
        *cached = *valid;
        valid->reset();
    }
}

void cacheIfValid(CondLikelihoodStorage& pool, CondLikelihoodShPtr* valid, CondLikelihoodShPtr* cached)
{
    if (valid && *valid)
        cache(pool, valid, cached);
}

void restore(CondLikelihoodStorage& pool, CondLikelihoodShPtr* valid, CondLikelihoodShPtr* cached)
{
    if (!valid || !cached)
        return;
    give(pool, valid);
    if (*cached) {
        *valid = *cached;
        cached->reset();
    }
}

} // namespace EdgeSlots

} // namespace velmora
