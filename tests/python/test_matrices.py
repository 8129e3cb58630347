"""SquareMatrixBase and RectangularMatrixBase against numpy.linalg."""
import math

import numpy as np
import pytest

import _Brastel  # noqa: F401  (vector conversions)
import _Kindrel as K


def square(a):
    a = np.asarray(a, dtype=float)
    m = K.SquareMatrixBase(a.shape[0], 0.0)
    m.setMatrix(a.shape[0], a.ravel().tolist())
    return m


def as_array(m):
    n = m.getDimension()
    return np.array(m.getMatrix()).reshape(n, n)


def random_spd(n, seed):
    rng = np.random.default_rng(seed)
    b = rng.normal(size=(n, n))
    return b @ b.T + n * np.eye(n)


def random_symmetric(n, seed):
    rng = np.random.default_rng(seed)
    b = rng.normal(size=(n, n))
    return (b + b.T) / 2


@pytest.mark.parametrize("n", [1, 2, 3, 6, 10])
def test_inverse_cholesky_logdet_power_against_numpy(n):
    a = random_spd(n, n)
    m = square(a)
    np.testing.assert_allclose(as_array(m.inverse()), np.linalg.inv(a), rtol=1e-10, atol=1e-12)
    np.testing.assert_allclose(as_array(m.CholeskyDecomposition()), np.linalg.cholesky(a), rtol=1e-12, atol=1e-12)
    sign, logdet = np.linalg.slogdet(a)
    assert sign == 1
    assert m.logDeterminant() == pytest.approx(logdet, rel=1e-12, abs=1e-12)
    lam, v = np.linalg.eigh(a)
    for p in (0.5, -1.0, 2.5):
        expected = v @ np.diag(lam ** p) @ v.T
        np.testing.assert_allclose(as_array(m.pow(p)), expected, rtol=1e-9, atol=1e-11)
    np.testing.assert_allclose(as_array(m.pow(-1.0)), as_array(m.inverse()), rtol=1e-9, atol=1e-11)
    assert m.logProdMainDiag() == pytest.approx(np.sum(np.log(np.diag(a))))
    assert m.trace() == pytest.approx(np.trace(a))


@pytest.mark.parametrize("n", [2, 4, 7])
def test_eigen_solver_through_power_and_logdet(n):
    # Indefinite symmetric matrices: pow(1) and pow(3) rebuild A and A^3 from the
    # eigen-decomposition, and logDeterminant is the log of the product of the
    # eigenvalues (NaN when some are negative, as numpy's sorted eigenvalues show).
    a = random_symmetric(n, 100 + n)
    m = square(a)
    np.testing.assert_allclose(as_array(m.pow(1.0)), a, atol=1e-12)
    np.testing.assert_allclose(as_array(m.pow(3.0)), a @ a @ a, rtol=1e-10, atol=1e-10)
    lam = np.sort(np.linalg.eigvalsh(a))
    a2 = a @ a
    assert square(a2).logDeterminant() == pytest.approx(np.sum(np.log(lam ** 2)), rel=1e-10)
    if (lam < 0).any():
        assert math.isnan(m.logDeterminant())


def test_inverse_of_general_matrix_and_products():
    rng = np.random.default_rng(7)
    a = rng.normal(size=(5, 5))
    b = rng.normal(size=(5, 5))
    v = rng.normal(size=5)
    ma, mb = square(a), square(b)
    np.testing.assert_allclose(as_array(ma.inverse()), np.linalg.inv(a), rtol=1e-9, atol=1e-11)
    np.testing.assert_allclose(as_array(ma.rightMultiplyMatrix(mb)), a @ b, rtol=1e-13)
    np.testing.assert_allclose(as_array(ma.leftMultiplyMatrix(mb)), b @ a, rtol=1e-13)
    np.testing.assert_allclose(ma.rightMultiplyVector(v.tolist()), a @ v, rtol=1e-13)
    np.testing.assert_allclose(ma.leftMultiplyVector(v.tolist()), v @ a, rtol=1e-13)


def test_lu_decomposition_rebuilds_rows_of_a():
    a = np.array([[1.0, 2.0, 0.5], [3.0, 4.0, 1.0], [0.0, 5.0, 2.0]])
    lu = as_array(square(a).LUDecomposition())
    low = np.tril(lu, -1) + np.eye(3)
    up = np.triu(lu)
    rebuilt = low @ up
    # The rows come in pivot order: each rebuilt row is a row of A.
    matched = sorted(int(np.argmin(np.abs(a - row).sum(axis=1))) for row in rebuilt)
    assert matched == [0, 1, 2]
    for row in rebuilt:
        assert np.abs(a - row).sum(axis=1).min() < 1e-12


def test_part_cases():
    m = K.SquareMatrixBase(2, 1.5)
    assert m.getMatrix() == (1.5, 1.5, 1.5, 1.5)
    i2 = K.SquareMatrixBase(2, 0.0)
    i2.identity()
    assert repr(i2) == "\t1\t0\n\t0\t1\n"
    np.testing.assert_allclose(square([[4, 7], [2, 6]]).inverse().getMatrix(), [0.6, -0.7, -0.2, 0.4], atol=1e-15)
    assert square([[0, 0], [1, 1]]).inverse() is None
    assert square([[1, 2], [2, 1]]).CholeskyDecomposition() is None
    np.testing.assert_allclose(square([[4, 0], [0, 9]]).pow(0.5).getMatrix(), [2, 0, 0, 3], atol=1e-14)
    s = square([[2, 1], [1, 2]])
    assert s.logDeterminant() == pytest.approx(math.log(3))
    assert s.logProdMainDiag() == pytest.approx(2 * math.log(2))
    p = square([[1, 2], [3, 4]])
    assert p.leftMultiplyVector([1, 0]) == (1, 2)
    assert p.rightMultiplyVector([1, 0]) == (1, 3)
    d = p.duplicate()
    d.setElement(0, 0, 9.0)
    assert p.getElement(0, 0) == 1.0
    c = K.SquareMatrixBase(p)
    assert c.getMatrix() == p.getMatrix()


def test_square_matrix_refuses_bad_indices_and_lengths():
    m = K.SquareMatrixBase(2, 0.0)
    for call in (lambda: m.getElement(2, 0), lambda: m.setElement(0, 2, 1.0), lambda: m.addToElement(9, 9, 1.0),
                 lambda: m.rightMultiplyVector([1.0]), lambda: m.leftMultiplyVector([1.0, 2.0, 3.0]),
                 lambda: m.rightMultiplyMatrix(K.SquareMatrixBase(3, 0.0)),
                 lambda: m.setMatrix(1, [1.0, 2.0])):
        with pytest.raises(Exception) as e:
            call()
        assert type(e.value) is Exception
    with pytest.raises(OverflowError):
        m.getElement(-1, 0)
    assert m.getMatrix() == (0.0, 0.0, 0.0, 0.0)


def test_empty_square_matrix():
    e = K.SquareMatrixBase(0, 1.0)
    assert e.getDimension() == 0
    assert e.getMatrix() == ()
    assert repr(e) == ""
    assert e.trace() == 0.0 and e.logProdMainDiag() == 0.0 and e.logDeterminant() == 0.0
    assert e.inverse().getDimension() == 0
    assert e.pow(2.0).getDimension() == 0
    assert e.rightMultiplyVector([]) == ()
    with pytest.raises(Exception):
        e.getElement(0, 0)


def test_rectangular_means_and_varcov_against_numpy():
    rng = np.random.default_rng(3)
    data = rng.normal(size=(40, 4))
    m = K.RectangularMatrixBase(1, 1, 0.0)
    m.setMatrix(40, 4, data.ravel().tolist())
    assert m.getDimensions() == (40, 4)
    np.testing.assert_allclose(m.getMean(), data.mean(axis=0), rtol=1e-13)
    v = m.getVarCovMatrix()
    np.testing.assert_allclose(as_array(v), np.cov(data, rowvar=False), rtol=1e-12)
    m.setRow(0, [100.0, 0.0])
    data[0, :2] = [100.0, 0.0]
    np.testing.assert_allclose(m.getMean(), data.mean(axis=0), rtol=1e-13)
    np.testing.assert_allclose(as_array(m.getVarCovMatrix()), np.cov(data, rowvar=False), rtol=1e-12)
    assert m.getRow(0)[:2] == (100.0, 0.0)


def test_rectangular_part_cases_and_checks():
    m = K.RectangularMatrixBase(3, 2, 0.0)
    for i, row in enumerate([(1, 2), (3, 4), (5, 9)]):
        m.setRow(i, row)
    assert m.getMean() == (3, 5)
    assert as_array(m.getVarCovMatrix()).tolist() == [[4, 7], [7, 13]]
    m.setElement(2, 1, 6)
    assert m.getMean() == (3, 4)
    assert as_array(m.getVarCovMatrix()).tolist() == [[4, 4], [4, 4]]
    assert repr(m) == "\t1\t2\n\t3\t4\n\t5\t6\n"
    assert K.RectangularMatrixBase(1, 3, 2.0).getVarCovMatrix().getMatrix() == (0.0,) * 9
    assert K.RectangularMatrixBase(0, 3, 2.0).getVarCovMatrix().getDimension() == 0
    assert K.RectangularMatrixBase(0, 3, 2.0).getMean() == ()
    for call in (lambda: m.getElement(3, 0), lambda: m.setElement(0, 2, 1.0), lambda: m.getRow(3),
                 lambda: m.setRow(3, [1.0]), lambda: m.setRow(0, [1.0, 2.0, 3.0]),
                 lambda: m.setMatrix(1, 1, [1.0, 2.0])):
        with pytest.raises(Exception):
            call()
    c = K.RectangularMatrixBase(m)
    assert c.getMatrix() == m.getMatrix()
    assert (c.getNRows(), c.getNCols()) == (3, 2)
