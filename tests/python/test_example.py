"""The example analysis runs from start to end and writes files that tree
summarisers and trace viewers read (checked with dendropy and a plain
tab-separated parse)."""
import os
import subprocess
import sys

import dendropy

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def test_example_analysis_writes_readable_samples(tmp_path):
    env = dict(os.environ, PYTHONPATH=os.path.join(ROOT, "build", "modules"))
    run = subprocess.run(
        [sys.executable, os.path.join(ROOT, "examples", "analysis.py"), "--cycles", "40", "--sample-every", "5",
         "--print-every", "20", "--out", str(tmp_path)],
        env=env, capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    assert "summary of 6 samples after a burn-in of 2" in run.stdout
    assert "seconds per 1000 cycles" in run.stdout

    with open(tmp_path / "analysis.p") as f:
        lines = f.read().splitlines()
    assert lines[0].startswith("[ID: ")
    header = lines[1].split("\t")
    assert header[:4] == ["Gen", "LnL", "LnPr", "TL"] and header[-1] == "alpha"
    rows = [[float(x) for x in line.split("\t")] for line in lines[2:]]
    assert [r[0] for r in rows] == [5 * k for k in range(1, 9)]
    assert all(len(r) == len(header) and r[1] < 0 and r[3] > 0 for r in rows)

    trees = dendropy.TreeList.get(path=str(tmp_path / "analysis.t"), schema="nexus")
    assert len(trees) == len(rows)
    for t in trees:
        assert sorted(leaf.taxon.label for leaf in t.leaf_node_iter()) == sorted("t%d" % i for i in range(1, 37))
    # The tree length column is the length of the tree sampled with it.
    assert abs(trees[-1].length() - rows[-1][3]) < 1e-4
