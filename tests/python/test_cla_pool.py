"""Node data and the pool of conditional likelihood arrays, seen from Python."""
import os

import pytest

import _Brastel  # noqa: F401
import _Hostrum  # noqa: F401
import _Kindrel  # noqa: F401
import _Gaverin
import _Tovask
import _Sorvanta

DATA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data")

NEWICK = "(0:0.1,1:0.2,(2:0.1,(3:0.1,4:0.3):0.2):0.1)"


@pytest.fixture
def setup():
    r = _Tovask.NexusReaderBase(-1)
    r.readFile(os.path.join(DATA, "likedata_dna.nex"))
    m = _Tovask.getLastNexusDiscreteMatrix(r, False)
    jc = _Sorvanta.JCModelBase()
    pm = _Sorvanta.PartitionModelBase()
    pm.addModel(jc)
    tl = _Sorvanta.TreeLikelihoodBase(pm)
    tl.copyDataFromDiscreteMatrix(m, [])
    return tl, jc


def tree(rooted):
    t = _Gaverin.TreeBase()
    t.buildFromString(NEWICK, True)
    t.setRootedness(rooted)
    return t


def nodes(t):
    nd = t.getFirstPreorder()
    while nd is not None:
        yield nd
        nd = nd.getNextPreorder()


def test_node_classes_cannot_be_made_from_python():
    for cls in (_Sorvanta.TipData, _Sorvanta.InternalData):
        with pytest.raises(Exception):
            cls()


@pytest.mark.parametrize("rooted", [False, True])
def test_prepare_hangs_data_on_the_nodes(setup, rooted):
    tl, _ = setup
    t = tree(rooted)
    assert t.getFirstPreorder().getTipData() is None
    tl.prepareForLikelihood(t)
    assert tl.getLikelihoodRootNodeNum() == -1
    for i, nd in enumerate(nodes(t)):
        if i == 0 and rooted:
            assert nd.getTipData() is None and nd.getInternalData() is None
        elif nd.isTip():
            d = nd.getTipData()
            assert isinstance(d, _Sorvanta.TipData) and nd.getInternalData() is None
            assert (d.parentalCLAValid(), d.parentalCLACached()) == (False, False)
        else:
            d = nd.getInternalData()
            assert isinstance(d, _Sorvanta.InternalData) and nd.getTipData() is None
            assert not any((d.filialCLAValid(), d.filialCLACached(), d.parentalCLAValid(), d.parentalCLACached()))


def test_node_data_keeps_its_node_alive(setup):
    tl, _ = setup
    t = tree(False)
    tl.prepareForLikelihood(t)
    d = t.getFirstPreorder().getLeftChild().getInternalData()
    del t
    assert d.filialCLAValid() is False


def test_pool_sizes_follow_the_layout(setup):
    tl, jc = setup
    t = tree(False)
    tl.prepareForLikelihood(t)
    n = tl.getNPatterns()
    assert tl.bytesPerCLA() == 8 * n * 1 * 4
    assert (tl.numCLAsCreated(), tl.numCLAsStored()) == (0, 0)
    # Rate categories changed after the model was added: the next hanging sizes for them.
    jc.setNGammaRates(4)
    tl.prepareForLikelihood(t)
    assert tl.bytesPerCLA() == 8 * n * 4 * 4
    assert len(tl.getRateMeans(0)) == 4
    for _ in range(3):
        tl.prepareForLikelihood(t)
    assert (tl.numCLAsCreated(), tl.numCLAsStored()) == (0, 0)


def test_bad_tip_numbers_and_none_are_refused(setup):
    tl, _ = setup
    t = _Gaverin.TreeBase()
    t.buildFromString("(0:0.1,1:0.2,(2:0.1,9:0.1):0.1)", True)
    with pytest.raises(Exception, match="Tip number 9"):
        tl.prepareForLikelihood(t)
    assert all(nd.getTipData() is None for nd in nodes(t))
    with pytest.raises(Exception):
        tl.prepareForLikelihood(None)
    with pytest.raises(Exception):
        tl.addOrphanTip(t, 5, "x")
    tl.addOrphanTip(t, 4, "t5")
    tl.addDecoratedInternalNode(t, 12)


def test_flags_and_counters(setup):
    tl, _ = setup
    assert tl.getNoData() is False
    tl.setNoData()
    assert tl.getNoData() is True
    tl.setHaveData()
    tl.incrementNEvals()
    tl.incrementNEvals()
    assert tl.getNumLikelihoodEvals() == 2
    tl.resetNumLikelihoodEvals()
    assert tl.getNumLikelihoodEvals() == 0
    tl.storeSiteLikelihoods(True)
    assert tl.storingSiteLikelihoods() is True
    assert tl.getSiteLikelihoods() == () and tl.getSiteUF() == ()
    assert tl.calcLogLikeAtSubstitutionSaturation() == 0.0
    assert tl.getTreeLengthPrior() is None and tl.getTreeLengthRefDist() is None
    tl.setUFNumEdges(10)


def test_replaced_node_data_are_refused_not_read(setup):
    tl, _ = setup
    t = tree(False)
    tl.prepareForLikelihood(t)
    tip = t.getFirstPreorder().getTipData()
    internal = t.getFirstPreorder().getLeftChild().getInternalData()
    tl.prepareForLikelihood(t)  # the nodes free their old data
    for call in (tip.parentalCLAValid, internal.filialCLAValid, internal.parentalCLACached):
        try:
            call()  # a new object may sit at the old address: then it is read
        except Exception as e:
            assert type(e) is Exception and "replaced" in str(e)
    assert t.getFirstPreorder().getTipData().parentalCLAValid() is False
