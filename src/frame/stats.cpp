/*
 * Accumulates processor time in a tree of labelled nodes and prints it as an indented table. A
 * static stack holds the path of open nodes: constructing a scope enters or creates a child of the
 * top node, and leaving it adds the elapsed time and pops. Scopes must therefore close in reverse
 * order of opening.
 */
#include "frame/stats.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

namespace kavix::stats {

namespace {

struct Node {
  std::string label;
  double time = 0;
  std::vector<std::unique_ptr<Node>> children;  // most recently created first
};

struct Tree {
  Node root{"TOTAL"};
  // Holds the address of this object's own root, so a Tree must not be copied or moved.
  std::vector<Node*> stack{&root};  // innermost last
};

Tree& tree() {
  static Tree t;
  return t;
}

double clock_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

void sort_tree(Node& n) {
  std::stable_sort(n.children.begin(), n.children.end(),
                   [](const auto& a, const auto& b) { return a->time > b->time; });
  for (auto& c : n.children) sort_tree(*c);
}

void write_node(util::Output& out, const Node& n, int depth) {
  std::string label(2 * depth, ' ');
  label += n.label;
  out.printf("%-30s          %6.3f s\n", label.c_str(), n.time);
  for (const auto& c : n.children) write_node(out, *c, depth + 1);
}

}  // namespace

Scope::Scope(const std::string& label) {
  Node* parent = tree().stack.back();
  Node* node = nullptr;
  for (auto& c : parent->children)
    if (c->label == label) node = c.get();
  if (!node) {
    parent->children.insert(parent->children.begin(), std::make_unique<Node>());
    node = parent->children.front().get();
    node->label = label;
  }
  tree().stack.push_back(node);
  node_ = node;
  started_ = clock_seconds();
}

void Scope::leave() {
  if (done_) return;
  done_ = true;
  static_cast<Node*>(node_)->time += clock_seconds() - started_;
  tree().stack.pop_back();
}

Scope::~Scope() {
  if (!done_) tree().stack.pop_back();
}

void write_timing_table(util::Output& out, const std::string& heading) {
  Node& root = tree().root;
  root.time = 0;
  // A scope's time spans that of the scopes nested in it, so adding deeper levels would count
  // twice.
  for (const auto& c : root.children) root.time += c->time;
  sort_tree(root);
  out.write(heading);
  write_node(out, root, 0);
}

// No Scope may be open here: its node would be freed under it.
void reset() {
  Tree& t = tree();
  t.root.children.clear();
  t.root.time = 0;
  t.stack.assign(1, &t.root);
}

}  // namespace kavix::stats
