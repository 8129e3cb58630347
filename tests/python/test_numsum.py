import math
import sys

import numpy as np
import pytest
from scipy.special import logsumexp

import _Sorvanta

NEG_DBL_MAX = -sys.float_info.max


def summed(values):
    s = _Sorvanta.NumSumBase()
    for v in values:
        s.addValueToSum(float(v))
    return s


@pytest.mark.parametrize("seed", range(5))
def test_log_sums_match_logsumexp_across_wide_range(seed):
    rng = np.random.default_rng(seed)
    x = rng.uniform(-1000.0, 1000.0, size=200)
    s = summed(x)
    assert s.getLogSum() == pytest.approx(logsumexp(x), rel=1e-13, abs=1e-12)
    assert s.getLogSumOfSquares() == pytest.approx(logsumexp(2.0 * x), rel=1e-13, abs=1e-12)
    assert s.getMaxLogValue() == x.max()
    assert s.getNSummed() == 200


@pytest.mark.parametrize("x", [
    [-1000.0, -1001.0],
    [1000.0, 999.0, -1000.0],
    [-1000.0] * 50,
    [-745.5, -1000.0, 700.0],
])
def test_extreme_values_neither_overflow_nor_vanish(x):
    s = summed(x)
    assert math.isfinite(s.getLogSum())
    assert s.getLogSum() == pytest.approx(logsumexp(x), rel=1e-14)
    assert s.getLogSumOfSquares() == pytest.approx(logsumexp(2.0 * np.array(x)), rel=1e-14)


def test_empty_single_and_clear():
    s = _Sorvanta.NumSumBase()
    assert s.getLogSum() == NEG_DBL_MAX
    assert s.getLogSumOfSquares() == NEG_DBL_MAX
    assert s.getNSummed() == 0
    assert s.getMaxLogValue() == 0.0
    s.addValueToSum(-3.25)
    assert s.getLogSum() == -3.25
    assert s.getLogSumOfSquares() == -6.5
    s.clear()
    assert s.getLogSum() == NEG_DBL_MAX
    assert s.getNSummed() == 0
    assert s.getMaxLogValue() == 0.0


def test_zero_terms_leave_sum_intact():
    s = summed([-math.inf, -math.inf, 1.5, -math.inf])
    assert s.getLogSum() == 1.5
    assert s.getLogSumOfSquares() == 3.0
    assert s.getNSummed() == 4


@pytest.mark.parametrize("x,log_sum,log_sum_sq", [
    # An infinite term, or two at the maximum: inf - inf must not turn the sums into NaN.
    ([1.0, math.inf], math.inf, math.inf),
    ([math.inf, math.inf], math.inf, math.inf),
    ([-math.inf, 2.0], 2.0, 4.0),
    # Doubled logarithms beyond the double range: the squares overflow, nothing is NaN.
    ([1e308, 1e308], 1e308, math.inf),
    ([-1e308, -1e308], -1e308, -math.inf),
    ([-1e308, 1e308], 1e308, math.inf),
])
def test_infinite_and_overflowing_terms_give_no_nan(x, log_sum, log_sum_sq):
    s = summed(x)
    assert s.getLogSum() == pytest.approx(log_sum)
    assert s.getLogSumOfSquares() == pytest.approx(log_sum_sq)


def test_nan_is_refused_and_leaves_the_sum_intact():
    s = summed([0.0, 1.0])
    with pytest.raises(Exception, match="NaN"):
        s.addValueToSum(math.nan)
    assert s.getNSummed() == 2
    assert s.getLogSum() == pytest.approx(math.log(1.0 + math.e))
