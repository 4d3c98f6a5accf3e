#include "frame/stats.h"

#include <algorithm>
#include <ctime>


namespace kavix::frame {

namespace {

double clock_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

template <class Node>
void sort_tree(Node& n) {
  std::stable_sort(n.children.begin(), n.children.end(),
                   [](const auto& a, const auto& b) { return a->time > b->time; });
  for (auto& c : n.children) sort_tree(*c);
}

template <class Node>
void write_node(frame::Output& out, const Node& n, int depth) {
  std::string label(2 * depth, ' ');
  label += n.label;
  out.printf("%-30s          %6.3f s\n", label.c_str(), n.time);
  for (const auto& c : n.children) write_node(out, *c, depth + 1);
}

}  // namespace

Timings::Timings() : stack_{&root_} {}

Scope::Scope(Timings& t, const std::string& label) : timings_(t) {
  Timings::Node* parent = t.stack_.back();
  Timings::Node* node = nullptr;
  for (auto& c : parent->children)
    if (c->label == label) node = c.get();
  if (!node) {
    parent->children.insert(parent->children.begin(), std::make_unique<Timings::Node>());
    node = parent->children.front().get();
    node->label = label;
  }
  t.stack_.push_back(node);
  node_ = node;
  started_ = clock_seconds();
}

void Scope::leave() {
  if (done_) return;
  done_ = true;
  node_->time += clock_seconds() - started_;
  timings_.stack_.pop_back();
}

Scope::~Scope() {
  if (!done_) timings_.stack_.pop_back();
}

void Timings::write_table(frame::Output& out, const std::string& heading) {
  root_.time = 0;
  for (const auto& c : root_.children) root_.time += c->time;
  sort_tree(root_);
  out.write(heading);
  write_node(out, root_, 0);
}

}  // namespace kavix::frame
