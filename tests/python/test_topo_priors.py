import functools
import itertools
import math

import pytest

import _Sorvanta

import _Brastel


# ---------------------------------------------------------------- references

@functools.lru_cache(maxsize=None)
def brute_force_counts(n):
    """Unrooted trees on n labelled taxa by number of internal nodes, found by
    enumerating every set of pairwise compatible non-trivial splits (a tree with
    k such splits has k + 1 internal nodes)."""
    taxa = range(1, n)  # each split written as the side without taxon 0
    splits = [frozenset(c) for r in range(2, n - 1) for c in itertools.combinations(taxa, r)]

    def compatible(a, b):
        return not (a & b) or a <= b or b <= a

    counts = [0] * (n - 1)  # counts[m] for m internal nodes

    def extend(chosen, start):
        counts[len(chosen) + 1] += 1
        for i in range(start, len(splits)):
            s = splits[i]
            if all(compatible(s, c) for c in chosen):
                chosen.append(s)
                extend(chosen, i + 1)
                chosen.pop()

    extend([], 0)
    return counts[1:]  # m = 1 .. n - 2


def exact_counts(n):
    """Exact integers from leaf removal: deleting taxon n either leaves its
    neighbour in place (one of m internal nodes) or suppresses it (one of the
    n + m - 3 edges of the smaller tree)."""
    t = {3: [1]}
    for k in range(4, n + 1):
        prev = t[k - 1]
        cur = []
        for m in range(1, k - 1):
            a = m * prev[m - 1] if m - 1 < len(prev) else 0
            b = (k + m - 3) * prev[m - 2] if m >= 2 else 0
            cur.append(a + b)
        t[k] = cur
        del t[k - 1]
    return t[n]


def ln_int(x):
    """Natural log of a (possibly huge) positive integer without overflow."""
    b = x.bit_length()
    if b < 1000:
        return math.log(x)
    shift = b - 60
    return math.log(x >> shift) + shift * math.log(2.0)


def odd_double_factorial(k):
    return math.prod(range(1, k + 1, 2))


@pytest.mark.parametrize("n", [4, 5, 6, 7, 8])
def test_leaf_removal_reference_agrees_with_brute_force(n):
    assert exact_counts(n) == brute_force_counts(n)


# ---------------------------------------------------------------- counts

@pytest.mark.parametrize("n", [3, 4, 5, 6, 7, 8])
def test_small_counts_match_enumeration(n):
    ref = brute_force_counts(n)
    p = _Sorvanta.PolytomyTopoPriorCalculatorBase()
    for m, c in enumerate(ref, start=1):
        assert p.getLnCount(n, m) == pytest.approx(math.log(c), abs=1e-12)
    assert p.getLnTotalCount(n) == pytest.approx(math.log(sum(ref)), abs=1e-12)
    assert p.getLnSaturatedCount(n) == pytest.approx(math.log(odd_double_factorial(2 * n - 5)), abs=1e-12)
    lc = p.getLnCounts()
    assert len(lc) == n - 1
    assert lc[0] == pytest.approx(math.log(sum(ref)), abs=1e-12)


@pytest.mark.parametrize("n", [4, 6])
def test_rooted_counts_are_unrooted_counts_with_one_more_taxon(n):
    p = _Sorvanta.PolytomyTopoPriorCalculatorBase()
    p.chooseRooted()
    p.setNTax(n)
    assert p.isRooted()
    ref = brute_force_counts(n + 1)
    assert p.getLnCounts() == pytest.approx([math.log(sum(ref))] + [math.log(c) for c in ref], abs=1e-12)


@pytest.mark.parametrize("n", [100, 250, 500])
def test_counts_for_hundreds_of_taxa(n):
    p = _Sorvanta.PolytomyTopoPriorCalculatorBase()
    M = n - 2
    sat = ln_int(odd_double_factorial(2 * n - 5))
    assert p.getLnSaturatedCount(n) == pytest.approx(sat, rel=1e-12)
    assert p.getLnCount(n, M) == pytest.approx(sat, rel=1e-12)
    # One degree-4 node: each such tree contracts one internal edge of 3 binary trees.
    assert p.getLnCount(n, M - 1) == pytest.approx(ln_int(odd_double_factorial(2 * n - 5) * (n - 3) // 3), rel=1e-12)
    # Two internal nodes: one split with two or more taxa on each side.
    assert p.getLnCount(n, 2) == pytest.approx(ln_int(2 ** (n - 1) - n - 1), rel=1e-12)
    assert p.getLnCount(n, 1) == 0.0
    exact = exact_counts(n)
    lc = p.getLnCounts()
    for m in range(1, M + 1, max(1, M // 25)):
        assert lc[m] == pytest.approx(ln_int(exact[m - 1]), rel=1e-11, abs=1e-11)
    assert lc[0] == pytest.approx(ln_int(sum(exact)), rel=1e-12)
    # Every stored count is a finite mantissa times e^(k L).
    L = p.getLnScalingFactor()
    for c, k, m in zip(p.getCountsVect(), p.getNFactorsVect(), range(1, M + 1)):
        assert math.isfinite(c) and c > 0.0
        assert math.log(c) + k * L == pytest.approx(lc[m], rel=1e-12, abs=1e-12)


# ---------------------------------------------------------------- priors

def test_four_taxa_polytomy_prior():
    p = _Sorvanta.PolytomyTopoPriorCalculatorBase()
    p.choosePolytomyPrior()
    assert p.isPolytomyPrior() and not p.isResolutionClassPrior()
    assert p.getTopoPriorVect() == pytest.approx([math.log(2.0), 0.0, 0.0], abs=1e-15)


@pytest.mark.parametrize("C", [1.0, 0.5, 3.0])
def test_priors_against_counts(C):
    n = 8
    ref = brute_force_counts(n)
    M = n - 2
    p = _Sorvanta.PolytomyTopoPriorCalculatorBase()
    p.setNTax(n)
    p.setC(C)
    # Polytomy prior: every tree with m internal nodes has weight C^(M - m).
    p.choosePolytomyPrior()
    v = [(M - m) * math.log(C) for m in range(1, M + 1)]
    norm = math.log(sum(c * C ** (M - m) for m, c in enumerate(ref, start=1)))
    assert p.getTopoPriorVect()[1:] == pytest.approx(v, abs=1e-12)
    w = p.getRealizedResClassPriorsVect()
    assert w[0] == pytest.approx(norm, abs=1e-12)
    for m in range(1, M + 1):
        assert w[m] == pytest.approx(math.log(ref[m - 1]) + v[m - 1], abs=1e-12)
    # Resolution-class prior: class m has total weight C^(M - m), shared equally.
    p.chooseResolutionClassPrior()
    for m in range(1, M + 1):
        assert p.getLnTopologyPrior(m) == pytest.approx(v[m - 1] - math.log(ref[m - 1]), abs=1e-12)
    w = p.getRealizedResClassPriorsVect()
    total = math.log(sum(C ** (M - m) for m in range(1, M + 1)))
    assert w[0] == pytest.approx(total, abs=1e-12)
    for m in range(1, M + 1):
        assert p.getLnNormalizedTopologyPrior(m) == pytest.approx(p.getLnTopologyPrior(m) - p.GetLnNormConstant())


def test_sample_follows_realized_class_priors():
    import _Kindrel
    p = _Sorvanta.PolytomyTopoPriorCalculatorBase()
    p.setNTax(6)
    p.setC(2.0)
    w = p.getRealizedResClassPriorsVect()
    probs = [math.exp(x - w[0]) for x in w[1:]]
    lot = _Kindrel.LotBase(4321)
    N = 20000
    freq = [0] * len(probs)
    for _ in range(N):
        freq[p.sample(lot) - 1] += 1
    for f, pr in zip(freq, probs):
        assert abs(f / N - pr) < 5 * math.sqrt(pr * (1 - pr) / N) + 1e-9


def test_setters_and_flags():
    p = _Sorvanta.PolytomyTopoPriorCalculatorBase()
    assert p.getNTax() == 4 and p.isUnrooted() and p.isResolutionClassPrior()
    assert p.getC() == 1.0 and p.getLnScalingFactor() == 10.0
    p.setLnScalingFactor(3.0)
    assert p.getLnSaturatedCount(60) == pytest.approx(ln_int(odd_double_factorial(115)), rel=1e-12)
    assert max(p.getNFactorsVect()) > 0


@pytest.mark.parametrize("call", [
    lambda p: p.getLnCount(5, 0),
    lambda p: p.getLnCount(5, 4),
    lambda p: p.getLnTopologyPrior(3),
    lambda p: p.getLnNormalizedTopologyPrior(100),
    lambda p: p.getLnTotalCount(2),
    lambda p: p.getLnSaturatedCount(0),
    lambda p: p.getLnTotalCount(4000000000),
    lambda p: p.setLnScalingFactor(0.0),
    lambda p: p.setLnScalingFactor(float("nan")),
    lambda p: p.setC(-0.5),
    lambda p: p.setC(float("inf")),  # every class infinite: NaN normalised priors
    lambda p: p.setLnScalingFactor(1e-300),  # exponents ln(count) / L overflow an int
    lambda p: p.getLnTotalCount(100000),  # quadratic count: minutes per query
])
def test_bad_arguments_raise(call):
    p = _Sorvanta.PolytomyTopoPriorCalculatorBase()
    with pytest.raises(Exception) as e:
        call(p)
    assert type(e.value) is Exception


# ---------------------------------------------------------------- trees

@pytest.fixture
def tree_of():
    import _Gaverin

    def make(newick):
        t = _Gaverin.TreeBase()
        t.buildFromString(newick, False)
        return t
    return make


def test_uniform_prior_of_resolved_trees(tree_of):
    u = _Sorvanta.TopoProbCalculatorBase()
    assert u.GetLnTopoProb(tree_of("(1,2,(3,(4,5)))")) == pytest.approx(-math.log(15.0))
    assert u.GetLnTopoProb(tree_of("(1,2,(3,(4,(5,(6,7)))))")) == pytest.approx(-math.log(945.0))
    assert u.GetLnTopoProb(tree_of("(1,2,3)")) == 0.0


def test_polytomy_calculator_follows_tree(tree_of):
    p = _Sorvanta.PolytomyTopoPriorCalculatorBase()
    assert isinstance(p, _Sorvanta.TopoProbCalculatorBase)
    star = tree_of("(1,2,3,4,5,6)")
    resolved = tree_of("(1,2,(3,(4,(5,6))))")
    assert p.GetLnTopoProb(star) == pytest.approx(-0.0)
    assert p.getNTax() == 6
    ref = brute_force_counts(6)
    assert p.GetLnTopoProb(resolved) == pytest.approx(-math.log(ref[-1]))
    # Through the base class's method, the virtual operation of the derived class runs.
    assert _Sorvanta.TopoProbCalculatorBase.GetLnTopoProb(p, resolved) == pytest.approx(-math.log(105.0))
