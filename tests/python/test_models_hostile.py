"""Model values at the edges of their range: transition probabilities entry
by entry against exp(Qt) in high precision (mpmath)."""
import mpmath
import pytest

import _Brastel  # noqa: F401
import _Sorvanta as S

from test_transition_accuracy import assert_entries, expm_ref, mp_q


@pytest.mark.parametrize("kappa", [0.1, 0.4])
@pytest.mark.parametrize("freqs", [(1e-200, 1e-200, 0.5, 0.5), (0.5, 1e-160, 0.5, 1e-180)])
def test_hky_between_two_rare_states(kappa, freqs):
    """Below kappa 0.5 the rate of the direct path between two rare states
    was taken as the square root of the product of the two rates, which
    underflowed: that path was lost, and the entries between them came out
    up to seven orders of magnitude too small."""
    m = S.HKYModelBase()
    m.setKappa(kappa)
    m.setNucleotideFreqs(*freqs)
    pi = list(m.getStateFreqs())
    rates = [[0.0 if i == j else (kappa if i % 2 == j % 2 else 1.0) for j in range(4)] for i in range(4)]
    # Digits enough for entries near 1e-206 beside entries near 1.
    with mpmath.workdps(240):
        Q = mp_q(rates, pi)
        for t in (1e-6, 0.1, 5.0):
            assert_entries(m.getPMatrix(t), expm_ref(Q, t), "HKY kappa %g t %g" % (kappa, t))
