// The node links the library's std::map keeps in its compiled part. The
// maps of a real-mode program hold a drive table at most, so the tree is
// kept a plain search tree: correct, only not balanced. Every node is black
// and the header red, which is how the iterators tell the header apart.

#include <map>

namespace std {

namespace {

_Rb_tree_node_base* leftmost_below(_Rb_tree_node_base* x) {
  while (x->_M_left != nullptr) x = x->_M_left;
  return x;
}

_Rb_tree_node_base* rightmost_below(_Rb_tree_node_base* x) {
  while (x->_M_right != nullptr) x = x->_M_right;
  return x;
}

}  // namespace

_Rb_tree_node_base* _Rb_tree_increment(_Rb_tree_node_base* x) throw() {
  if (x->_M_right != nullptr) return leftmost_below(x->_M_right);
  _Rb_tree_node_base* y = x->_M_parent;
  while (x == y->_M_right) {
    x = y;
    y = y->_M_parent;
  }
  // From the rightmost node of a tree of one, x ends at the header.
  return x->_M_right != y ? y : x;
}

const _Rb_tree_node_base* _Rb_tree_increment(const _Rb_tree_node_base* x) throw() {
  return _Rb_tree_increment(const_cast<_Rb_tree_node_base*>(x));
}

_Rb_tree_node_base* _Rb_tree_decrement(_Rb_tree_node_base* x) throw() {
  if (x->_M_color == _S_red && x->_M_parent->_M_parent == x) return x->_M_right;
  if (x->_M_left != nullptr) return rightmost_below(x->_M_left);
  _Rb_tree_node_base* y = x->_M_parent;
  while (x == y->_M_left) {
    x = y;
    y = y->_M_parent;
  }
  return y;
}

const _Rb_tree_node_base* _Rb_tree_decrement(const _Rb_tree_node_base* x) throw() {
  return _Rb_tree_decrement(const_cast<_Rb_tree_node_base*>(x));
}

void _Rb_tree_insert_and_rebalance(const bool insert_left, _Rb_tree_node_base* x,
                                   _Rb_tree_node_base* p, _Rb_tree_node_base& header) throw() {
  x->_M_parent = p;
  x->_M_left = nullptr;
  x->_M_right = nullptr;
  x->_M_color = _S_black;
  if (insert_left) {
    p->_M_left = x;
    if (p == &header) {
      header._M_parent = x;
      header._M_right = x;
    } else if (p == header._M_left) {
      header._M_left = x;
    }
  } else {
    p->_M_right = x;
    if (p == header._M_right) header._M_right = x;
  }
}

_Rb_tree_node_base* _Rb_tree_rebalance_for_erase(_Rb_tree_node_base* const z,
                                                 _Rb_tree_node_base& header) throw() {
  _Rb_tree_node_base*& root = header._M_parent;
  // The node that takes z's place: its only child, or its successor.
  const auto replace = [&](_Rb_tree_node_base* old, _Rb_tree_node_base* by) {
    if (old == root) {
      root = by;
    } else if (old == old->_M_parent->_M_left) {
      old->_M_parent->_M_left = by;
    } else {
      old->_M_parent->_M_right = by;
    }
    if (by != nullptr) by->_M_parent = old->_M_parent;
  };
  if (z->_M_left == nullptr) {
    replace(z, z->_M_right);
  } else if (z->_M_right == nullptr) {
    replace(z, z->_M_left);
  } else {
    _Rb_tree_node_base* y = leftmost_below(z->_M_right);
    if (y->_M_parent != z) {
      replace(y, y->_M_right);
      y->_M_right = z->_M_right;
      y->_M_right->_M_parent = y;
    }
    replace(z, y);
    y->_M_left = z->_M_left;
    y->_M_left->_M_parent = y;
  }
  if (root == nullptr) {
    header._M_left = &header;
    header._M_right = &header;
  } else {
    header._M_left = leftmost_below(root);
    header._M_right = rightmost_below(root);
  }
  return z;
}

}  // namespace std
