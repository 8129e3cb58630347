"""Trees and nodes from Python: navigation, lifetimes, rerooting, edge lengths
and the refusals that keep bad arguments from reaching the tree code."""
import gc

import pytest

import _Brastel  # noqa: F401  (vector conversions)
import _Gaverin


def tree_from(text, rooted=False, zero_based=False):
    t = _Gaverin.TreeBase()
    t.setRootedness(rooted)
    t.buildFromString(text, zero_based)
    return t


def preorder(t):
    nd = t.getFirstPreorder()
    while nd is not None:
        yield nd
        nd = nd.getNextPreorder()


def names_below(nd):
    out, c = [], nd.getLeftChild()
    while c is not None:
        out.append(c.getNodeName())
        c = c.getRightSib()
    return out


def test_new_tree_is_empty():
    t = _Gaverin.TreeBase()
    assert t.getFirstPreorder() is None
    assert t.getFirstPostorder() is None
    assert (t.getNTips(), t.getNInternals(), t.getNNodes(), t.getNObservables()) == (0, 0, 0, 0)
    t.setRootedness(True)
    assert t.getNObservables() == 4294967295


def test_node_keeps_its_tree_alive():
    t = tree_from("(A:1,B:2,(C:3,D:4):5)")
    root = t.getFirstPreorder()
    del t
    gc.collect()
    sub = root.getLeftChild()
    assert names_below(sub) == ["B", ""]
    assert sub.getLeftChild().getNodeName() == "B"
    assert sub.getParent().getNodeName() == "A"
    split = sub.getSplit()
    del root, sub
    gc.collect()
    assert split.getNTaxa() >= 0  # the split keeps its node, which keeps the tree


def test_walks_and_node_predicates():
    t = tree_from("(A,B,(C,D))")
    nodes = list(preorder(t))
    assert [n.getNodeName() for n in nodes] == ["A", "", "B", "", "C", "D"]
    assert [n.getNodeNumber() for n in nodes] == [0, 1001, 1, 1000, 2, 3]
    assert nodes[0].isRoot() and nodes[0].isTip() and not nodes[0].isInternal()
    assert nodes[1].isInternal() and not nodes[1].isRoot()
    assert nodes[0].getNextPostorder() is None
    back, nd = [], t.getFirstPostorder()
    while nd is not None:
        back.append(nd.getNodeName())
        nd = nd.getNextPostorder()
    assert back == ["D", "C", "", "B", "", "A"]
    assert nodes[2].getRightSib().getLeftChild().getNodeName() == "C"
    assert nodes[-1].getLeftChild() is None and nodes[-1].getRightSib() is None


def test_standalone_node():
    nd = _Gaverin.TreeNodeBase()
    assert nd.getNodeNumber() == 4294967295
    assert nd.isTip() and not nd.isRoot()
    nd.setEdgeLen(-2.0)
    assert nd.getEdgeLen() == 1e-12
    nd.setNodeName("x")
    nd.setSupport(0.5)
    nd.setX(1.5)
    nd.setY(2.5)
    nd.selectNode()
    assert (nd.getNodeName(), nd.getSupport(), nd.getX(), nd.getY(), nd.isSelected()) == ("x", 0.5, 1.5, 2.5, True)
    nd.unselectNode()
    assert not nd.isSelected()
    assert nd.getParent() is None


def test_reroot_worked_example():
    # top A -> X; X has B and Y; Y has C and D
    t = tree_from("(A:1,B:2,(C:3,D:4)Y:5)X")
    c = [n for n in preorder(t) if n.getNodeName() == "C"][0]
    t.rerootAtThisTip(c)
    top = t.getFirstPreorder()
    assert top.getNodeName() == "C" and names_below(top) == ["Y"]
    y = top.getLeftChild()
    assert names_below(y) == ["D", "X"]
    assert names_below(y.getLeftChild().getRightSib()) == ["B", "A"]
    assert t.makeNewick(1) == "(C:3.0,D:4.0,(B:2.0,A:1.0)X:5.0)Y"
    t.rerootAtThisInternal(y)
    assert t.getFirstPreorder().getNodeName() == "Y"
    t.rerootAtTip(0)
    assert t.makeNewick(1) == "(A:1.0,B:2.0,(D:4.0,C:3.0)Y:5.0)X"


def test_reroot_refuses_wrong_nodes():
    t = tree_from("(A,B,(C,D))")
    other = tree_from("(A,B,(C,D))")
    before = t.makeNewick(3)
    internal = t.getFirstPreorder().getLeftChild()
    cases = [
        (t.rerootAtThisTip, None, "rerootAtThisTip: no node was given"),
        (t.rerootAtThisTip, internal, "rerootAtThisTip: the node given is an internal node, not a tip"),
        (t.rerootAtThisTip, other.getFirstPreorder(), "rerootAtThisTip: the node given does not belong to this tree"),
        (t.rerootAtThisTip, _Gaverin.TreeNodeBase(), "rerootAtThisTip: the node given does not belong to this tree"),
        (t.rerootAtThisInternal, None, "rerootAtThisInternal: no node was given"),
        (t.rerootAtThisInternal, t.getFirstPreorder(),
         "rerootAtThisInternal: the node given is the root tip, not an internal node"),
        (t.refreshPreorder, other.getFirstPreorder(), "refreshPreorder: the node given does not belong to this tree"),
    ]
    for f, arg, msg in cases:
        with pytest.raises(Exception) as e:
            f(arg)
        assert type(e.value) is Exception and str(e.value) == msg
    with pytest.raises(Exception, match="there is no tip node having number 9"):
        t.rerootAtTip(9)
    assert t.makeNewick(3) == before
    with pytest.raises(TypeError):
        t.rerootAtThisTip("A")


def test_edge_length_operations():
    t = tree_from("(A:1,B:2,(C:3,D:4):5)")
    assert t.edgeLens() == (1.0, 2.0, 5.0, 3.0, 4.0)
    assert t.edgeLenSum() == 15.0
    assert t.calcTotalHeight() == 9.0
    t.replaceEdgeLens([0.5, 1, 2, 3, 0])
    assert t.edgeLens() == (0.5, 1.0, 2.0, 3.0, 1e-12)
    for wrong in ([], [1.0] * 4, [1.0] * 6):
        with pytest.raises(Exception, match="edge lengths given, but the tree has 5 edges"):
            t.replaceEdgeLens(wrong)
    t.setAllEdgeLens(2)
    assert t.edgeLenSum() == 10.0
    u = tree_from("(A,B,C)")
    with pytest.raises(Exception, match="^no edge lengths were specified for this tree$"):
        u.edgeLens()
    with pytest.raises(Exception, match="total height"):
        u.calcTotalHeight()


@pytest.mark.parametrize("value", [float("nan"), float("inf"), -float("inf")])
def test_edge_lengths_must_be_finite(value):
    t = tree_from("(A:1,B:2,(C:3,D:4):5)")
    node = t.getFirstPreorder().getLeftChild()
    for f, arg in ((node.setEdgeLen, value), (t.setAllEdgeLens, value), (t.replaceEdgeLens, [1, 1, value, 1, 1])):
        with pytest.raises(Exception) as e:
            f(arg)
        assert type(e.value) is Exception and "an edge length must be a finite number" in str(e.value)
    assert t.edgeLens() == (1.0, 2.0, 5.0, 3.0, 4.0)


def test_names_numbers_and_counts():
    t = tree_from("(1,2,(3,4))")
    assert t.tipNumbersSetUsingNames()
    t.rectifyNames(["w", "x", "y", "z"])
    assert t.makeNewick(3) == "(w,x,(y,z))"
    assert t.findTipByName("y") == 2
    assert t.findTipByName("nobody") == 4294967295
    with pytest.raises(Exception, match=r"number of names \(3\) not equal to the number of tips \(4\)"):
        t.rectifyNames(("a", "b", "c"))
    t.rectifyNumbers(["z", "y", "x", "w"])
    assert t.makeNumberedNewick(3) == "(4,3,(2,1))"
    t.stripNodeNames()
    assert t.makeNewick(3) == "(4,3,(2,1))"
    assert not t.isPolytomous()
    assert t.GetNInternalsAllocated() == 2
    t.clear()
    assert t.getFirstPreorder() is None and t.getNTips() == 0
    assert t.GetNInternalsAllocated() == 2


def test_ladderize_deroot_and_key():
    t = tree_from("(R,((A,B),C),D,(E,F))")
    t.ladderize(True)
    assert t.makeNewick(3) == "(R,D,(E,F),(C,(A,B)))"
    u = tree_from("(((A:1,B:2):3,C:4):5,D:6)")
    assert u.deroot() == 1
    assert u.makeNewick(0) == "(A:1,B:2,(C:4,D:6):3)"
    assert u.keyToEdges() == "edge\tbipartition\n1\t-***\n2\t-*--\n3\t--**\n4\t--*-\n5\t---*\n"


def test_splits_from_python():
    t = tree_from("((1,2),3,(4,5))")
    t.buildTreeID()
    patterns = [n.getSplit().createPatternRepresentation() for n in preorder(t)]
    assert patterns == ["*****", "-****", "-*---", "--***", "--*--", "---**", "---*-", "----*"]
    with pytest.raises(Exception, match=r"tip node number \(4\) is not below"):
        t.recalcAllSplits(4)


def test_debug_texts():
    t = tree_from("(A,B,(C,D))")
    assert t.debugWalkTree(True, 0) == "A -> [1001] -> B -> [1000] -> C -> D"
    assert t.debugCheckTree(False, False, 1)
    t.debugMode(True)
    t.here("x")
    t.debugListTree()
