"""Shared by the cache tests: data and trees made here, an exact copy of a
tree, and the log-likelihood a fresh likelihood gives for it."""
import _Brastel  # noqa: F401
import _Hostrum  # noqa: F401
import _Kindrel  # noqa: F401
import _Gaverin
import _Tovask
import _Sorvanta

DNA = "ACGT"


def read_matrix(tmp_path, rows, name="d.nex"):
    nchar = len(next(iter(rows.values())))
    text = "#NEXUS\nbegin taxa; dimensions ntax=%d; taxlabels %s; end;\n" % (len(rows), " ".join(rows))
    text += "begin characters; dimensions nchar=%d; format datatype=dna missing=? gap=-;\nmatrix\n" % nchar
    text += "".join("%s %s\n" % (k, v) for k, v in rows.items()) + ";\nend;\n"
    path = tmp_path / name
    path.write_text(text)
    r = _Tovask.NexusReaderBase(-1)
    r.readFile(str(path))
    return _Tovask.getLastNexusDiscreteMatrix(r, False)


def random_rows(rng, ntax, nchar):
    return {"t%d" % i: "".join(rng.choice(list(DNA), nchar)) for i in range(ntax)}


def random_newick(rng, ntax):
    """Unrooted random topology with exponential lengths, tips 0 .. ntax-1."""
    clades = ["%d:%r" % (i, float(rng.exponential(0.15))) for i in range(ntax)]
    while len(clades) > 3:
        i, j = sorted(rng.choice(len(clades), 2, replace=False))
        b = clades.pop(j)
        a = clades.pop(i)
        clades.append("(%s,%s):%r" % (a, b, float(rng.exponential(0.15))))
    return "(" + ",".join(clades) + ")"


def make_tree(newick):
    t = _Gaverin.TreeBase()
    t.buildFromString(newick, True)
    return t


def nodes_of(tree):
    out = []
    nd = tree.getFirstPreorder()
    while nd is not None:
        out.append(nd)
        nd = nd.getNextPreorder()
    return out


def internals_of(tree):
    return [nd for nd in nodes_of(tree) if nd.isInternal()]


def _clade(nd):
    if nd.isTip():
        text = str(nd.getNodeNumber())
    else:
        kids = []
        c = nd.getLeftChild()
        while c is not None:
            kids.append(_clade(c))
            c = c.getRightSib()
        text = "(" + ",".join(kids) + ")"
    return "%s:%r" % (text, nd.getEdgeLen())


def exact_copy(tree):
    """The same tree, numbers and every length to the last bit (the root
    tip's edge is the subroot's)."""
    root = tree.getFirstPreorder()
    sub = root.getLeftChild()
    parts = ["%d:%r" % (root.getNodeNumber(), sub.getEdgeLen())]
    c = sub.getLeftChild()
    while c is not None:
        parts.append(_clade(c))
        c = c.getRightSib()
    copy = make_tree("(" + ",".join(parts) + ")")
    copy.setRootedness(tree.isRooted())
    return copy


def partition_model(*models):
    pm = _Sorvanta.PartitionModelBase()
    for m in models:
        pm.addModel(m)
    return pm


def fresh_lnl(tree, pm, matrix, partition=()):
    """What a likelihood that never saw the tree gives for an exact copy of it."""
    copy = exact_copy(tree)
    L = _Sorvanta.TreeLikelihoodBase(pm)
    L.copyDataFromDiscreteMatrix(matrix, list(partition))
    L.prepareForLikelihood(copy)
    return L.calcLnL(copy)


def hky(kappa=3.0, ncat=4, shape=0.5, pinv=None):
    m = _Sorvanta.HKYModelBase()
    m.setKappa(kappa)
    m.setNucleotideFreqs(0.1, 0.2, 0.3, 0.4)
    if ncat > 1:
        m.setNGammaRates(ncat)
        m.setShape(shape)
    if pinv is not None:
        m.setPinvarModel()
        m.setPinvar(pinv)
    return m
