"""Each module imports alone in a fresh interpreter and in any order with the
others; a call whose types another module registers, made before that module
is imported, is refused with a Python exception instead of crashing."""
import os
import subprocess
import textwrap

import pytest

PYTHON = "/usr/bin/python3"
DATA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data")

MODULES = ["_Kindrel", "_Gaverin", "_Brastel", "_Tovask", "_Hostrum", "_Sorvanta"]


def run(code):
    """Runs code in a fresh interpreter with the same PYTHONPATH; a crash
    shows as a negative return code."""
    proc = subprocess.run([PYTHON, "-c", textwrap.dedent(code)], env=dict(os.environ),
                          capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, "rc=%d\nstdout:\n%s\nstderr:\n%s" % (proc.returncode, proc.stdout, proc.stderr)
    return proc.stdout


@pytest.mark.parametrize("name", MODULES)
def test_module_imports_alone(name):
    out = run("""
        import sys
        import %s as m
        others = sorted(k for k in sys.modules if k.startswith("_") and k in %r and k != %r)
        print(m.__name__, others)
        """ % (name, MODULES, name))
    assert out.split() == [name, "[]"]


ORDERS = [
    MODULES,
    list(reversed(MODULES)),
    ["_Brastel", "_Hostrum", "_Tovask", "_Kindrel", "_Gaverin", "_Sorvanta"],
    ["_Sorvanta", "_Tovask", "_Gaverin", "_Hostrum", "_Kindrel", "_Brastel"],
    ["_Hostrum", "_Sorvanta", "_Brastel", "_Gaverin", "_Tovask", "_Kindrel"],
]


@pytest.mark.parametrize("order", ORDERS, ids=["-".join(o) for o in ORDERS])
def test_modules_import_in_any_order(order):
    # Imports, then uses vectors and matrices across the modules that are there.
    out = run("""
        import warnings
        warnings.simplefilter("error")   # a converter registered twice warns
        for name in %r:
            __import__(name)
        import sys
        if "_Tovask" in sys.modules:
            import _Tovask
            r = _Tovask.NexusReaderBase(-1)
            r.readFile(%r)
            print(r.getTaxLabels())
            print(_Tovask.getLastNexusDiscreteMatrix(r, False).getMatrix(0).getRow(0))
        print("done")
        """ % (order, os.path.join(DATA, "dna_simple.nex")))
    assert out.split()[-1] == "done"
    if "_Tovask" in order:
        assert "('A', 'B', 'C', 'D')" in out


REFUSED_CALLS = {
    "matrix view before _Hostrum": ("""
        import _Brastel, _Tovask
        r = _Tovask.NexusReaderBase(-1)
        r.readFile(%r)
        sm = _Tovask.getLastNexusDiscreteMatrix(r, False)
        call = lambda: sm.getMatrix(0)
        """ % os.path.join(DATA, "dna_simple.nex"), "TypeError"),
    "vector result before _Brastel": ("""
        import _Tovask
        r = _Tovask.NexusReaderBase(-1)
        r.readFile(%r)
        call = r.getTaxLabels
        """ % os.path.join(DATA, "dna_simple.nex"), "TypeError"),
    "matrix rows before _Brastel": ("""
        import _Tovask, _Hostrum
        r = _Tovask.NexusReaderBase(-1)
        r.readFile(%r)
        m = _Tovask.getLastNexusDiscreteMatrix(r, False).getMatrix(0)
        call = lambda: m.getRow(0)
        """ % os.path.join(DATA, "dna_simple.nex"), "TypeError"),
    "tree vector result before _Brastel": ("""
        import _Gaverin
        t = _Gaverin.TreeBase()
        t.buildFromString("(0:1,1:2,2:3)", True)
        call = t.edgeLens
        """, "TypeError"),
    "vector argument before _Brastel": ("""
        import _Kindrel
        s = _Kindrel.SubsetProportionsBase()
        call = lambda: s.setSubsetProportions([0.5, 0.5])
        """, "ArgumentError"),
}


def refused_param(key):
    code, expected = REFUSED_CALLS[key]
    return pytest.param(code, expected, id=key)


@pytest.mark.parametrize("code, expected", [refused_param(k) for k in REFUSED_CALLS])
def test_call_needing_a_module_not_yet_imported_is_refused(code, expected):
    out = run(textwrap.dedent(code) + textwrap.dedent("""
        try:
            call()
            print("accepted")
        except Exception as e:
            print("refused", type(e).__name__)
        """))
    assert out.split() == ["refused", expected]
