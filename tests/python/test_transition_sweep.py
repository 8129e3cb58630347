"""Four-state transition matrices at many edge lengths, not only the round
ones of test_transition_accuracy.py: lengths drawn log-uniformly from 1e-9 to
300 (one seed), so that series of every length and every number of squarings
meet rare states, slow pairs, classes that never meet and kappa below 0.5;
each entry within 1e-10 relative (or 1e-300 absolute) of mpmath's exponential."""
import numpy as np
import pytest

from test_transition_accuracy import SMALL_MODELS, assert_entries, expm_ref

NAMES = ["gtr", "gtr-two-rare", "gtr-three-rare", "gtr-slow-pair", "gtr-two-classes", "hky-rare",
         "hky-tiny-kappa"]
LENGTHS = 10.0 ** np.random.default_rng(2718).uniform(-9.0, np.log10(300.0), size=20)


@pytest.mark.parametrize("name", NAMES)
def test_entries_match_at_lengths_between_the_round_ones(name):
    make, q_of = SMALL_MODELS[name]
    m = make()
    Q = q_of(m)
    for t in LENGTHS:
        assert_entries(m.getPMatrix(float(t)), expm_ref(Q, float(t)), "%s t=%r" % (name, t))
