"""Sequence simulation for the reference data sets and the example data.

Independent of the library on purpose: random unrooted trees by stepwise
addition, GTR (with JC69 and HKY as special cases) plus discrete gamma with
category means, transition probabilities from the eigen-decomposition of the
symmetrised rate matrix.
"""
import numpy as np
from scipy import special

BASES = "ACGT"


class Tree:
    """Unrooted binary tree: tips 0..n-1, internal nodes n..2n-3."""

    def __init__(self, names, edges, lengths):
        self.names = list(names)
        self.edges = list(edges)          # (a, b) pairs
        self.lengths = list(lengths)      # one per edge
        self.adj = {}
        for i, (a, b) in enumerate(self.edges):
            self.adj.setdefault(a, []).append((b, i))
            self.adj.setdefault(b, []).append((a, i))

    @property
    def ntax(self):
        return len(self.names)

    def root(self):
        # The internal node next to the first taxon, so that the Newick
        # string starts with a basal trifurcation that holds t1.
        return self.adj[0][0][0]

    def preorder_edges(self):
        """(parent, child, length) in preorder from root()."""
        out = []
        stack = [(self.root(), None)]
        while stack:
            node, parent = stack.pop()
            for nb, e in sorted(self.adj[node], reverse=True):
                if nb != parent:
                    out.append((node, nb, self.lengths[e]))
                    stack.append((nb, node))
        return out

    def newick(self, digits=6):
        def rec(node, parent):
            kids = [(nb, e) for nb, e in sorted(self.adj[node]) if nb != parent]
            if not kids:
                return self.names[node]
            parts = []
            for nb, e in kids:
                parts.append("%s:%.*f" % (rec(nb, node), digits, self.lengths[e]))
            return "(" + ",".join(parts) + ")"
        return rec(self.root(), None) + ";"

    def splits(self):
        """Non-trivial splits, each as the frozenset of names on the side
        without the first taxon."""
        full = frozenset(range(self.ntax))
        out = set()

        def below(node, parent):
            kids = [nb for nb, _ in self.adj[node] if nb != parent]
            if not kids:
                return frozenset([node])
            s = frozenset().union(*[below(k, node) for k in kids])
            side = s if 0 not in s else full - s
            if 1 < len(side) < self.ntax - 1:
                out.add(frozenset(self.names[i] for i in side))
            return s

        below(self.root(), None)
        return out

    def tree_length(self):
        return float(sum(self.lengths))


def random_tree(rng, names, internal_mean, external_mean=None):
    """Uniform labelled unrooted binary topology by stepwise addition, with
    exponential edge lengths (their own mean for tip edges, if given)."""
    n = len(names)
    if n < 3:
        raise ValueError("need at least three taxa")
    edges = [(n, 0), (n, 1), (n, 2)]
    nxt = n + 1
    for k in range(3, n):
        i = int(rng.integers(len(edges)))
        a, b = edges[i]
        m = nxt
        nxt += 1
        edges[i] = (a, m)
        edges.append((m, b))
        edges.append((m, k))
    if external_mean is None:
        external_mean = internal_mean
    lengths = []
    for a, b in edges:
        tip = a < n or b < n
        lengths.append(float(rng.exponential(external_mean if tip else internal_mean)))
    return Tree(names, edges, lengths)


def gtr_eigen(exch, freqs):
    """Eigen-decomposition of the GTR rate matrix scaled to one expected
    substitution per unit time; exch in the order AC AG AT CG CT GT."""
    pi = np.asarray(freqs, dtype=float)
    r = np.asarray(exch, dtype=float)
    R = np.zeros((4, 4))
    iu = [(0, 1), (0, 2), (0, 3), (1, 2), (1, 3), (2, 3)]
    for (i, j), v in zip(iu, r):
        R[i, j] = R[j, i] = v
    Q = R * pi[None, :]
    np.fill_diagonal(Q, 0.0)
    np.fill_diagonal(Q, -Q.sum(axis=1))
    Q /= -np.dot(pi, np.diag(Q))
    sq = np.sqrt(pi)
    S = (sq[:, None] * Q) / sq[None, :]
    S = 0.5 * (S + S.T)
    w, V = np.linalg.eigh(S)
    left = V / sq[:, None]          # P = left diag(exp(w t)) right
    right = V.T * sq[None, :]
    return w, left, right


def transition_matrix(eig, t):
    w, left, right = eig
    P = (left * np.exp(w * t)[None, :]) @ right
    P = np.clip(P, 0.0, None)
    return P / P.sum(axis=1, keepdims=True)


def gamma_category_means(shape, ncat):
    """Mean rate of each of ncat equiprobable categories of a mean-one gamma."""
    if ncat == 1:
        return np.array([1.0])
    p = np.arange(1, ncat) / ncat
    cuts = special.gammaincinv(shape, p) / shape        # quantiles of Gamma(shape, 1/shape)
    upper = np.concatenate([special.gammainc(shape + 1.0, cuts * shape), [1.0]])
    lower = np.concatenate([[0.0], upper[:-1]])
    means = (upper - lower) * ncat
    return means / means.mean()


def simulate(rng, tree, nsites, exch=(1, 1, 1, 1, 1, 1), freqs=(0.25,) * 4,
             shape=None, ncat=4):
    """Simulated alignment as a list of strings in the order of tree.names."""
    eig = gtr_eigen(exch, freqs)
    if shape is None:
        rates = np.ones(1)
    else:
        rates = gamma_category_means(shape, ncat)
    cat = rng.integers(len(rates), size=nsites)
    nnodes = 2 * tree.ntax - 2
    states = np.full((nnodes, nsites), -1, dtype=np.int64)
    cum_root = np.cumsum(freqs)
    states[tree.root()] = np.minimum(np.searchsorted(cum_root, rng.random(nsites), side="right"), 3)
    for parent, child, length in tree.preorder_edges():
        cum = np.stack([np.cumsum(transition_matrix(eig, length * r), axis=1) for r in rates])
        rows = cum[cat, states[parent]]                   # (nsites, 4)
        u = rng.random(nsites)[:, None]
        states[child] = np.minimum((u >= rows).sum(axis=1), 3)
    return ["".join(BASES[s] for s in states[i]) for i in range(tree.ntax)]


def nexus_text(names, seqs, comment_lines=()):
    width = max(len(n) for n in names) + 2
    out = ["#NEXUS", ""]
    if comment_lines:
        out.append("[")
        out.extend("  " + line if line else "" for line in comment_lines)
        out.append("]")
        out.append("")
    out += [
        "begin data;",
        "  dimensions ntax=%d nchar=%d;" % (len(names), len(seqs[0])),
        "  format datatype=dna missing=? gap=-;",
        "  matrix",
    ]
    for n, s in zip(names, seqs):
        out.append("    " + n.ljust(width) + s)
    out += ["  ;", "end;", ""]
    return "\n".join(out)
