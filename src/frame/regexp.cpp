// The pattern dialect: a parser into a small tree, a code generator into an instruction program,
// and a backtracking matcher with an explicit stack. Nothing here recurses, so neither a deeply
// nested pattern nor a huge text can exhaust the C++ stack.
//
// Bounded time: without back-references, what can still happen from a point of the search
// depends only on the instruction, the position and which of the enclosing empty-able loops began
// their current iteration at that position. Such a state that failed once fails again, so a memo
// of visited states (shared by all start positions of one search) cuts every repeated path. It is
// switched on once a search does much more work than the text it covers. Back-reference patterns
// cannot use it; a step budget ends them instead, as it ends anything else that runs away.
#include "frame/regexp.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kavix::frame {

namespace {

constexpr size_t kShownPattern = 200;  // longer patterns are cut in failure texts

std::string shown(std::string_view pattern) {
  if (pattern.size() <= kShownPattern) return std::string(pattern);
  return std::string(pattern.substr(0, kShownPattern)) + "...";
}

[[noreturn]] void bad(std::string_view pattern, const char* why) {
  throw BadPattern("ill-formed pattern \"" + shown(pattern) + "\": " + why);
}

struct FoldTable {
  unsigned char f[256];
  constexpr FoldTable() : f() {
    for (int c = 0; c < 256; ++c) f[c] = static_cast<unsigned char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
  }
};
constexpr FoldTable kFold;

inline unsigned char fold(unsigned char c) { return kFold.f[c]; }
inline bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
inline bool is_letter(unsigned char c) { return is_lower(fold(c)); }
inline unsigned char upper(unsigned char c) { return is_lower(c) ? static_cast<unsigned char>(c - 32) : c; }
inline bool is_word(unsigned char c) {
  return (c >= '0' && c <= '9') || is_letter(c) || c == '_';
}

struct Bits {
  uint64_t w[4] = {0, 0, 0, 0};
  void set(unsigned char c) { w[c >> 6] |= uint64_t{1} << (c & 63); }
  bool has(unsigned char c) const { return (w[c >> 6] >> (c & 63)) & 1; }
  void set_all() { w[0] = w[1] = w[2] = w[3] = ~uint64_t{0}; }
  void add(const Bits& o) { for (int i = 0; i < 4; ++i) w[i] |= o.w[i]; }
  bool full() const { return (w[0] & w[1] & w[2] & w[3]) == ~uint64_t{0}; }
};

// ---------------------------------------------------------------- syntax tree

enum class K : uint8_t { Empty, Char, Any, Set, Bol, Eol, WordB, BackRef, Group, Concat, Alt, Repeat };

struct Node {
  explicit Node(K k) : kind(k) {}
  K kind;
  bool nullable = false;
  bool min1 = false;    // Repeat: at least once
  bool inf = false;     // Repeat: unbounded (else at most once)
  int a = 0;            // Char: byte; Set: set index; BackRef/Group: group number (0 = not captured)
  int child = -1;       // Group, Repeat
  std::vector<int> kids;  // Concat, Alt
};

bool single_char(const Node& n) { return n.kind == K::Char || n.kind == K::Any || n.kind == K::Set; }

// ---------------------------------------------------------------- program

// CHARF and STRF compare folded text; RUN repeats one character class; MARK and PROGRESS bound
// loops whose body can match the empty text.
enum Op : uint8_t {
  CHAR, CHARF, STR, STRF, ANY, SET, BOL, EOL, WORDB, BACKREF,
  OPEN, CLOSE, SPLIT, JMP, MARK, PROGRESS, RUN, MATCH
};
enum RunClass : uint8_t { RC_CHAR, RC_CHARF, RC_ANY, RC_SET };

struct Inst {
  explicit Inst(Op o) : op(o) {}
  Op op;
  uint8_t cls = 0;   // RUN: class of the repeated character
  uint8_t min = 0;   // RUN: 0 or 1
  uint8_t inf = 0;   // RUN: unbounded (else at most one)
  int32_t a = 0;     // char, set, pool offset, group, loop, primary target
  int32_t b = 0;     // pool length, alternative target, loop exit
};

enum class Scan { All, Prefix, PrefixFold, Set, Bol };


}  // namespace

class Program {
 public:
  std::string pattern;
  Case mode = Case::Sensitive;
  std::vector<Inst> code;
  std::vector<Bits> sets;
  std::string pool;
  std::vector<int> loop_of;      // per instruction: innermost empty-loop around it, -1 if none
  std::vector<int> loop_parent;  // per loop
  std::vector<int> loop_depth;   // per loop: 0 = outermost
  std::vector<int> memo_base;    // per instruction: first memo slot, -1 if not memoised
  std::vector<int> run_slot;     // per instruction: interval slot of an unbounded run, -1 if none
  size_t run_slots = 0;
  uint64_t memo_slots = 0;
  bool backrefs = false;
  Scan scan = Scan::All;
  std::string prefix;            // Prefix: literal start; PrefixFold: folded literal start
  std::array<bool, 256> first{};  // Set: bytes a match can start with
  std::string required;           // bytes every match contains, folded in Case::Fold
};

namespace {

// ---------------------------------------------------------------- parser

class Parser {
 public:
  Parser(std::string_view pat, Case mode, Program& prog)
      : pat_(pat), fold_(mode == Case::Fold), prog_(prog) {}

  // Returns the root node; nodes_ holds the tree, children always before their parents.
  int parse() {
    open_frame(-1);
    size_t i = 0, n = pat_.size();
    while (i < n) {
      unsigned char c = static_cast<unsigned char>(pat_[i]);
      switch (c) {
        case '.': atom(leaf(K::Any)); ++i; break;
        case '^': atom(leaf(K::Bol)); ++i; break;
        case '$': atom(leaf(K::Eol)); ++i; break;
        case '*': case '+': case '?': {
          std::vector<int>& seq = frames_.back().alts.back();
          if (seq.empty()) {
            atom(char_node(c));  // nothing to repeat: the character itself
          } else if (Node& last = nodes_[seq.back()];
                     last.kind == K::Repeat && single_char(nodes_[last.child])) {
            // A repeated single character repeated again tries its lengths in the same order
            // as one repetition does, so fold the two into one run.
            last.min1 = last.min1 && c == '+';
            last.inf = last.inf || c != '?';
            last.nullable = !last.min1;
          } else {
            int r = make(Node{K::Repeat});
            Node& rn = nodes_[r];
            rn.child = seq.back();
            rn.min1 = c == '+';
            rn.inf = c != '?';
            rn.nullable = !rn.min1 || nodes_[rn.child].nullable;
            seq.back() = r;
          }
          ++i;
          break;
        }
        case '[': i = set(i); break;
        case '\\': {
          if (i + 1 >= n) bad(pat_, "trailing backslash");
          unsigned char d = static_cast<unsigned char>(pat_[i + 1]);
          i += 2;
          if (d == '(') {
            int g = 0;
            if (groups_ < 9) g = ++groups_;
            open_frame(g);
          } else if (d == ')') {
            if (frames_.size() < 2) bad(pat_, "unbalanced \\)");
            int body = close_frame();
            int g = frames_.back().group;
            frames_.pop_back();
            int gn = make(Node{K::Group});
            nodes_[gn].a = g;
            nodes_[gn].child = body;
            nodes_[gn].nullable = nodes_[body].nullable;
            atom(gn);
          } else if (d == '|') {
            frames_.back().alts.emplace_back();
          } else if (d >= '1' && d <= '9') {
            int b = leaf(K::BackRef);
            nodes_[b].a = d - '0';
            nodes_[b].nullable = true;
            min_backref_ = std::min(min_backref_, d - '0');
            atom(b);
          } else if (d == 'b') {
            atom(leaf(K::WordB));
          } else {
            atom(char_node(d));
          }
          break;
        }
        default: atom(char_node(c)); ++i; break;
      }
    }
    if (frames_.size() > 1) bad(pat_, "unbalanced \\(");
    // A reference to a group that does not exist just fails and leaves the memo usable.
    prog_.backrefs = min_backref_ <= groups_;
    int root = close_frame();
    frames_.clear();
    return root;
  }

  std::vector<Node> nodes_;

 private:
  struct Frame {
    int group = -1;                       // -1 for the whole pattern
    std::vector<std::vector<int>> alts;   // alternatives, each a sequence
  };

  void open_frame(int group) {
    frames_.emplace_back();
    frames_.back().group = group;
    frames_.back().alts.emplace_back();
  }
  int make(Node n) {
    nodes_.push_back(std::move(n));
    return static_cast<int>(nodes_.size() - 1);
  }
  int leaf(K k) {
    int id = make(Node{k});
    nodes_[id].nullable = k == K::Bol || k == K::Eol || k == K::WordB || k == K::Empty;
    return id;
  }
  int char_node(unsigned char c) {
    int id = leaf(K::Char);
    nodes_[id].a = fold_ ? fold(c) : c;
    return id;
  }
  void atom(int id) { frames_.back().alts.back().push_back(id); }

  int seq_node(std::vector<int>& seq) {
    if (seq.empty()) return leaf(K::Empty);
    if (seq.size() == 1) return seq[0];
    bool nullable = true;
    for (int k : seq) nullable = nullable && nodes_[k].nullable;
    int id = make(Node{K::Concat});
    nodes_[id].kids = std::move(seq);
    nodes_[id].nullable = nullable;
    return id;
  }

  int close_frame() {
    Frame& f = frames_.back();
    if (f.alts.size() == 1) return seq_node(f.alts[0]);
    std::vector<int> kids;
    kids.reserve(f.alts.size());
    bool nullable = false;
    for (auto& seq : f.alts) {
      int k = seq_node(seq);
      nullable = nullable || nodes_[k].nullable;
      kids.push_back(k);
    }
    int id = make(Node{K::Alt});
    nodes_[id].kids = std::move(kids);
    nodes_[id].nullable = nullable;
    return id;
  }

  // A "[...]" starting at i; returns the index after it.
  size_t set(size_t i) {
    size_t n = pat_.size();
    ++i;
    bool negate = false;
    if (i < n && pat_[i] == '^') { negate = true; ++i; }
    Bits base;
    bool first = true;
    for (;;) {
      if (i >= n) bad(pat_, "unterminated [");
      unsigned char c = static_cast<unsigned char>(pat_[i]);
      if (c == ']' && !first) { ++i; break; }
      first = false;
      if (i + 2 < n && pat_[i + 1] == '-' && pat_[i + 2] != ']') {
        unsigned char hi = static_cast<unsigned char>(pat_[i + 2]);
        for (int x = c; x <= hi; ++x) base.set(static_cast<unsigned char>(x));
        i += 3;
      } else {
        base.set(c);
        ++i;
      }
    }
    Bits final;
    for (int x = 0; x < 256; ++x) {
      unsigned char ch = static_cast<unsigned char>(x);
      bool in = base.has(ch) || (fold_ && (base.has(fold(ch)) || base.has(upper(ch))));
      if (in != negate) final.set(ch);
    }
    int id = leaf(K::Set);
    nodes_[id].a = static_cast<int>(prog_.sets.size());
    prog_.sets.push_back(final);
    atom(id);
    return i;
  }

  std::string_view pat_;
  bool fold_;
  Program& prog_;
  std::vector<Frame> frames_;
  int groups_ = 0;
  int min_backref_ = 10;
};

// ---------------------------------------------------------------- code generation

class Generator {
 public:
  Generator(const std::vector<Node>& nodes, bool fold, Program& prog)
      : nodes_(nodes), fold_(fold), p_(prog) {}

  void run(int root) {
    struct Work {
      explicit Work(int n) : node(n) {}
      int node;
      int phase = 0;
      size_t i = 0;
      int x = 0, y = 0;
      std::vector<int> jumps;
    };
    std::vector<Work> stack;
    stack.push_back(Work{root});
    while (!stack.empty()) {
      Work& w = stack.back();
      const Node& nd = nodes_[w.node];
      int push = -1;
      bool done = false;
      switch (nd.kind) {
        case K::Empty: done = true; break;
        case K::Char: emit_char(static_cast<unsigned char>(nd.a)); done = true; break;
        case K::Any: emit(Inst{ANY}); done = true; break;
        case K::Set: { Inst in{SET}; in.a = nd.a; emit(in); done = true; break; }
        case K::Bol: emit(Inst{BOL}); done = true; break;
        case K::Eol: emit(Inst{EOL}); done = true; break;
        case K::WordB: emit(Inst{WORDB}); done = true; break;
        case K::BackRef: { Inst in{BACKREF}; in.a = nd.a; emit(in); done = true; break; }
        case K::Concat: {
          // Runs of plain characters become one string comparison.
          while (w.i < nd.kids.size() && nodes_[nd.kids[w.i]].kind == K::Char) {
            size_t j = w.i;
            while (j < nd.kids.size() && nodes_[nd.kids[j]].kind == K::Char) ++j;
            if (j - w.i == 1) {
              emit_char(static_cast<unsigned char>(nodes_[nd.kids[w.i]].a));
            } else {
              std::string s;
              for (size_t k = w.i; k < j; ++k) s.push_back(static_cast<char>(nodes_[nd.kids[k]].a));
              emit_str(s);
            }
            w.i = j;
          }
          if (w.i < nd.kids.size()) push = nd.kids[w.i++];
          else done = true;
          break;
        }
        case K::Alt: {
          size_t m = nd.kids.size();
          if (w.phase == 1) {  // alternative w.i - 1 just finished
            if (w.i < m) {
              w.jumps.push_back(emit(Inst{JMP}));
              p_.code[w.x].b = pc();
            } else {
              for (int j : w.jumps) p_.code[j].a = pc();
              done = true;
              break;
            }
          }
          if (w.i + 1 < m) {
            Inst in{SPLIT};
            in.a = pc() + 1;
            w.x = emit(in);
          }
          w.phase = 1;
          push = nd.kids[w.i++];
          break;
        }
        case K::Group:
          if (w.phase == 0) {
            if (nd.a > 0) { Inst in{OPEN}; in.a = nd.a; emit(in); }
            w.phase = 1;
            push = nd.child;
          } else {
            if (nd.a > 0) { Inst in{CLOSE}; in.a = nd.a; emit(in); }
            done = true;
          }
          break;
        case K::Repeat: {
          const Node& ch = nodes_[nd.child];
          if (single_char(ch)) {
            Inst in{RUN};
            in.min = nd.min1;
            in.inf = nd.inf;
            if (ch.kind == K::Any) {
              in.cls = RC_ANY;
            } else if (ch.kind == K::Set) {
              in.cls = RC_SET;
              in.a = ch.a;
            } else {
              in.cls = (fold_ && is_letter(static_cast<unsigned char>(ch.a))) ? RC_CHARF : RC_CHAR;
              in.a = ch.a;
            }
            emit(in);
            done = true;
            break;
          }
          bool loop = nd.inf && ch.nullable;  // needs a progress check to stop
          if (w.phase == 0) {
            if (!nd.min1) {
              Inst in{SPLIT};
              in.a = pc() + 1;
              w.x = emit(in);  // alternative target patched at the end
            }
            if (loop) {
              int k = static_cast<int>(p_.loop_parent.size());
              p_.loop_parent.push_back(loops_.empty() ? -1 : loops_.back());
              p_.loop_depth.push_back(static_cast<int>(loops_.size()));
              Inst in{MARK};
              in.a = k;
              int mk = emit(in);
              if (nd.min1) w.x = mk;
              loops_.push_back(k);
              w.y = k;
            } else if (nd.min1) {
              w.x = pc();
            }
            w.phase = 1;
            push = nd.child;
            break;
          }
          int progress = -1;
          if (loop) {
            Inst in{PROGRESS};
            in.a = w.y;
            progress = emit(in);
            loops_.pop_back();
          }
          int back = -1;
          if (nd.inf) {
            if (nd.min1) {
              Inst in{SPLIT};
              in.a = w.x;
              back = emit(in);
            } else {
              Inst in{JMP};
              in.a = w.x;
              emit(in);
            }
          }
          int exit = pc();
          if (!nd.min1) p_.code[w.x].b = exit;
          if (back >= 0) p_.code[back].b = exit;
          if (progress >= 0) p_.code[progress].b = exit;
          done = true;
          break;
        }
      }
      if (done) stack.pop_back();
      else if (push >= 0) stack.push_back(Work{push});
    }
    emit(Inst{MATCH});
  }

 private:
  int pc() const { return static_cast<int>(p_.code.size()); }
  int emit(Inst in) {
    p_.code.push_back(in);
    p_.loop_of.push_back(loops_.empty() ? -1 : loops_.back());
    return pc() - 1;
  }
  void emit_char(unsigned char c) {
    Inst in{fold_ && is_letter(c) ? CHARF : CHAR};
    in.a = c;
    emit(in);
  }
  void emit_str(const std::string& s) {
    bool letters = false;
    for (unsigned char c : s) letters = letters || is_letter(c);
    Inst in{fold_ && letters ? STRF : STR};
    in.a = static_cast<int32_t>(p_.pool.size());
    in.b = static_cast<int32_t>(s.size());
    p_.pool += s;
    emit(in);
  }

  const std::vector<Node>& nodes_;
  bool fold_;
  Program& p_;
  std::vector<int> loops_;
};

// ---------------------------------------------------------------- analysis

constexpr uint64_t kMaxMemoSlots = uint64_t{1} << 24;  // beyond, states fall back to the step budget

void assign_memo_slots(Program& p) {
  p.memo_base.assign(p.code.size(), -1);
  p.run_slot.assign(p.code.size(), -1);
  for (size_t pc = 0; pc < p.code.size(); ++pc) {
    const Inst& in = p.code[pc];
    // Outside empty loops a run's states are plain positions, so the positions one search has
    // been through form an interval that later starts can skip.
    if (in.op == RUN && in.inf && !p.backrefs && p.loop_of[pc] < 0)
      p.run_slot[pc] = static_cast<int>(p.run_slots++);
    if (in.op != SPLIT && !(in.op == RUN && in.inf)) continue;
    int k = p.loop_of[pc];
    uint64_t levels = static_cast<uint64_t>(k < 0 ? 0 : p.loop_depth[k] + 1) + 1;
    if (p.memo_slots + levels > kMaxMemoSlots) continue;
    p.memo_base[pc] = static_cast<int>(p.memo_slots);
    p.memo_slots += levels;
  }
}

void add_char(Bits& b, unsigned char c, bool fold_case) {
  b.set(c);
  if (fold_case) b.set(upper(c));
}

// Picks how a search finds its candidate start positions.
void choose_scan(Program& p) {
  const std::vector<Inst>& code = p.code;
  size_t pc = 0;
  while (code[pc].op == OPEN) ++pc;
  if (code[pc].op == BOL) { p.scan = Scan::Bol; return; }

  // Bytes a match can begin with, following every zero-width path from the start.
  Bits first;
  bool nullable = false;
  std::vector<char> seen(code.size(), 0);
  std::vector<size_t> todo{0};
  while (!todo.empty() && !nullable) {
    size_t at = todo.back();
    todo.pop_back();
    if (seen[at]) continue;
    seen[at] = 1;
    const Inst& in = code[at];
    switch (in.op) {
      case CHAR: first.set(static_cast<unsigned char>(in.a)); break;
      case CHARF: add_char(first, static_cast<unsigned char>(in.a), true); break;
      case STR: first.set(static_cast<unsigned char>(p.pool[in.a])); break;
      case STRF: add_char(first, static_cast<unsigned char>(p.pool[in.a]), true); break;
      case ANY: { Bits b; b.set_all(); first.add(b); break; }
      case SET: first.add(p.sets[in.a]); break;
      case RUN:
        switch (in.cls) {
          case RC_CHAR: first.set(static_cast<unsigned char>(in.a)); break;
          case RC_CHARF: add_char(first, static_cast<unsigned char>(in.a), true); break;
          case RC_ANY: { Bits b; b.set_all(); first.add(b); break; }
          default: first.add(p.sets[in.a]); break;
        }
        if (!in.min) todo.push_back(at + 1);
        break;
      case BACKREF: first.set_all(); todo.push_back(at + 1); break;
      case BOL: case EOL: case WORDB: case OPEN: case CLOSE: case MARK: todo.push_back(at + 1); break;
      case PROGRESS: todo.push_back(at + 1); todo.push_back(static_cast<size_t>(in.b)); break;
      case SPLIT: todo.push_back(static_cast<size_t>(in.a)); todo.push_back(static_cast<size_t>(in.b)); break;
      case JMP: todo.push_back(static_cast<size_t>(in.a)); break;
      case MATCH: nullable = true; break;
    }
  }
  if (nullable || first.full()) { p.scan = Scan::All; return; }

  // A literal start, possibly spread over several groups' openings and closings.
  std::string lit;
  bool folded = false;
  for (size_t at = 0; at < code.size(); ++at) {
    const Inst& in = code[at];
    if (in.op == OPEN || in.op == CLOSE) continue;
    if (in.op == CHAR || in.op == CHARF) {
      lit.push_back(static_cast<char>(in.a));
      folded = folded || in.op == CHARF;
    } else if (in.op == STR || in.op == STRF) {
      lit.append(p.pool, static_cast<size_t>(in.a), static_cast<size_t>(in.b));
      folded = folded || in.op == STRF;
    } else {
      break;
    }
  }
  if (!lit.empty()) {
    p.prefix = lit;
    p.scan = folded ? Scan::PrefixFold : Scan::Prefix;
    return;
  }
  for (int c = 0; c < 256; ++c) p.first[c] = first.has(static_cast<unsigned char>(c));
  p.scan = Scan::Set;
}

// ---------------------------------------------------------------- matcher

// Failed states (slot, position) of one search, as 512-position bitmap pages in a hash table.
class VisitSet {
 public:
  void clear() {
    if (keys_.size() > (size_t{1} << 16)) {
      std::vector<uint64_t>().swap(keys_);
      std::vector<uint32_t>().swap(page_);
      std::vector<uint64_t>().swap(bits_);
    } else {
      std::fill(keys_.begin(), keys_.end(), 0);
      bits_.clear();
    }
    used_ = 0;
    last_key_ = 0;
  }

  // True when (slot, pos) was already there; sets it otherwise. Once full it forgets nothing
  // and learns nothing new, which is still correct, only slower.
  bool test_and_set(uint64_t slot, uint64_t pos) {
    uint64_t key = ((slot << 40) | (pos >> 9)) + 1;
    uint32_t page;
    if (key == last_key_) {
      page = last_page_;
    } else {
      if (!find_or_insert(key, page)) return false;
      last_key_ = key;
      last_page_ = page;
    }
    uint64_t& w = bits_[size_t{page} * 8 + ((pos >> 6) & 7)];
    uint64_t bit = uint64_t{1} << (pos & 63);
    if (w & bit) return true;
    w |= bit;
    return false;
  }

 private:
  static constexpr size_t kMaxPages = size_t{1} << 20;

  static size_t hash(uint64_t key) {
    key ^= key >> 31;
    key *= 0x9E3779B97F4A7C15ull;
    key ^= key >> 29;
    key *= 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(key ^ (key >> 32));
  }

  bool find_or_insert(uint64_t key, uint32_t& page) {
    if (keys_.empty()) grow(1024);
    size_t mask = keys_.size() - 1;
    size_t h = hash(key) & mask;
    while (keys_[h] != 0) {
      if (keys_[h] == key) { page = page_[h]; return true; }
      h = (h + 1) & mask;
    }
    if (used_ >= kMaxPages) return false;
    if ((used_ + 1) * 2 > keys_.size()) {
      grow(keys_.size() * 2);
      mask = keys_.size() - 1;
      h = hash(key) & mask;
      while (keys_[h] != 0) h = (h + 1) & mask;
    }
    keys_[h] = key;
    page = static_cast<uint32_t>(used_++);
    page_[h] = page;
    bits_.resize(bits_.size() + 8, 0);
    return true;
  }

  void grow(size_t size) {
    std::vector<uint64_t> old_keys(size, 0);
    std::vector<uint32_t> old_pages(size, 0);
    old_keys.swap(keys_);
    old_pages.swap(page_);
    size_t mask = size - 1;
    for (size_t i = 0; i < old_keys.size(); ++i) {
      if (old_keys[i] == 0) continue;
      size_t h = hash(old_keys[i]) & mask;
      while (keys_[h] != 0) h = (h + 1) & mask;
      keys_[h] = old_keys[i];
      page_[h] = old_pages[i];
    }
  }

  std::vector<uint64_t> keys_;
  std::vector<uint32_t> page_;
  std::vector<uint64_t> bits_;
  size_t used_ = 0;
  uint64_t last_key_ = 0;
  uint32_t last_page_ = 0;
};

enum FrameKind : uint32_t { F_BRANCH, F_RUN, F_PEND, F_START, F_END, F_MARK };

struct Frame {
  uint32_t tag;    // kind in the low 3 bits, instruction / group / loop above
  uint32_t count;  // F_RUN: positions left below v
  int64_t v;       // position or saved value
};

constexpr size_t kMaxFrames = size_t{1} << 24;

struct Scratch {
  std::vector<Frame> stack;
  std::vector<int64_t> marks;   // per loop: where its current iteration began
  std::vector<uint32_t> outer;  // per loop: the outermost enclosing loop whose iteration began there too
  std::vector<std::pair<size_t, size_t>> runs;  // per run slot: positions visited, lo..hi
  VisitSet memo;
};

Scratch& scratch() {
  // Working memory reused between matches; it holds nothing from one match to the next.
  static thread_local Scratch s;
  return s;
}

class Engine {
 public:
  Engine(const Program& p, detail::Memo memo, std::string_view text, size_t base, Budget& budget)
      : p_(p), t_(reinterpret_cast<const unsigned char*>(text.data())), n_(text.size()), base_(base),
        maxpos_(base), s_(scratch()), budget_(budget) {
    memo_allowed_ = !p.backrefs && p.memo_slots > 0 && memo != detail::Memo::Never;
    if (s_.marks.size() < p.loop_parent.size()) {
      s_.marks.resize(p.loop_parent.size());
      s_.outer.resize(p.loop_parent.size());
    }
    s_.runs.assign(p.run_slots, {1, 0});
    if (memo_allowed_ && memo == detail::Memo::Always) start_memo();
    // Many short searches may each stay under one checkpoint interval: check them sooner when
    // the shared budget is nearly spent.
    const uint64_t allowed = fixed_allowance() + budget_.earned + allowance(n_ - base_ + 1);
    if (budget_.spent >= allowed) too_complex();
    next_check_ = std::min<uint64_t>(next_check_, allowed - budget_.spent);
  }
  ~Engine() {
    // The bytes this search could cover earn their allowance for the searches that follow.
    budget_.spent += steps_;
    budget_.earned += allowance(n_ - base_ + 1);
    // A hostile search may have grown these a lot; do not keep that for the rest of the run.
    if (s_.stack.capacity() > (size_t{1} << 20)) std::vector<Frame>().swap(s_.stack);
    if (memo_on_) s_.memo.clear();
  }

  bool attempt(size_t start, Match* m);

 private:
  void start_memo() {
    memo_on_ = true;
    s_.memo.clear();
  }
  void checkpoint(size_t pos);
  uint64_t allowance(uint64_t span) const { return 16 * p_.code.size() * span; }
  uint64_t fixed_allowance() const { return memo_allowed_ ? 20'000'000 : 4'000'000; }
  [[noreturn]] void too_complex() const {
    throw TooComplex("pattern too complex: \"" + shown(p_.pattern) + "\"");
  }
  void push(uint32_t kind, uint32_t idx, int64_t v, uint32_t count = 0) {
    if (s_.stack.size() >= kMaxFrames) too_complex();
    s_.stack.push_back(Frame{kind | (idx << 3), count, v});
  }
  // Positions lo..hi to try, highest first.
  void push_run(uint32_t pc, size_t lo, size_t hi) {
    constexpr size_t kChunk = std::numeric_limits<uint32_t>::max();
    for (size_t s = lo; s <= hi;) {
      size_t e = (hi - s > kChunk) ? s + kChunk : hi;
      push(F_RUN, pc, static_cast<int64_t>(e), static_cast<uint32_t>(e - s));
      s = e + 1;
    }
  }
  uint64_t level(size_t pc, size_t pos) const {
    int k = p_.loop_of[pc];
    if (k < 0 || s_.marks[k] != static_cast<int64_t>(pos)) return 0;
    return static_cast<uint64_t>(p_.loop_depth[s_.outer[k]]) + 1;
  }
  // The highest position in lo..hi where the instruction after a run can succeed, as far as its
  // first character tells; npos if none.
  size_t next_candidate(const Inst& next, size_t lo, size_t hi) const {
    int c;
    bool folded;
    switch (next.op) {
      case CHAR: c = next.a; folded = false; break;
      case STR: c = static_cast<unsigned char>(p_.pool[next.a]); folded = false; break;
      case CHARF: c = next.a; folded = true; break;
      case STRF: c = static_cast<unsigned char>(p_.pool[next.a]); folded = true; break;
      default: return hi;
    }
    if (!folded) {
#if defined(__GLIBC__)
      const void* hit = memrchr(t_ + lo, c, hi - lo + 1);
      return hit ? static_cast<size_t>(static_cast<const unsigned char*>(hit) - t_) : std::string_view::npos;
#endif
    }
    for (size_t p = hi + 1; p-- > lo;)
      if ((folded ? fold(t_[p]) : t_[p]) == c) return p;
    return std::string_view::npos;
  }
  bool visited(size_t slot, size_t pos) { return s_.memo.test_and_set(slot, pos - base_); }
  bool in_class(const Inst& in, unsigned char c) const {
    switch (in.cls) {
      case RC_CHAR: return c == static_cast<unsigned char>(in.a);
      case RC_CHARF: return fold(c) == static_cast<unsigned char>(in.a);
      case RC_ANY: return c != '\n';
      default: return p_.sets[in.a].has(c);
    }
  }
  size_t run_end(const Inst& in, size_t from, size_t lim) const {
    size_t e = from;
    switch (in.cls) {
      case RC_CHAR: {
        unsigned char c = static_cast<unsigned char>(in.a);
        while (e < lim && t_[e] == c) ++e;
        break;
      }
      case RC_CHARF: {
        unsigned char c = static_cast<unsigned char>(in.a);
        while (e < lim && fold(t_[e]) == c) ++e;
        break;
      }
      case RC_ANY: {
        const void* nl = e < lim ? std::memchr(t_ + e, '\n', lim - e) : nullptr;
        e = nl ? static_cast<size_t>(static_cast<const unsigned char*>(nl) - t_) : lim;
        break;
      }
      default: { const Bits& b = p_.sets[in.a]; while (e < lim && b.has(t_[e])) ++e; break; }
    }
    return e;
  }

  const Program& p_;
  const unsigned char* t_;
  size_t n_;
  size_t base_;
  size_t maxpos_;
  Scratch& s_;
  bool memo_allowed_ = false;
  bool memo_on_ = false;
  Budget& budget_;
  uint64_t steps_ = 0;
  uint64_t next_check_ = 4096;
};

void Engine::checkpoint(size_t pos) {
  maxpos_ = std::max(maxpos_, pos);
  uint64_t span = maxpos_ - base_ + 1;
  uint64_t len = p_.code.size();
  // A normal search tries each instruction about once per position; far more means repeated
  // paths. Huge patterns get the memo sooner, as their repeated paths are costly.
  if (memo_allowed_ && !memo_on_ && steps_ > 2048 + 4 * std::min<uint64_t>(len, 256) * span) start_memo();
  // Far above what any search that is not running away needs: with the memo each state is
  // visited once, and the memo starts after 4 * len * span steps at the latest. The fixed part
  // is granted once for all the searches that share a budget.
  uint64_t allowed = fixed_allowance() + budget_.earned + allowance(span);
  if (budget_.spent + steps_ > allowed) too_complex();
  next_check_ = steps_ + 4096;
}

bool Engine::attempt(size_t start, Match* m) {
  int64_t cs[10], ce[10], pend[10];
  for (int g = 0; g < 10; ++g) cs[g] = ce[g] = pend[g] = -1;
  std::vector<Frame>& st = s_.stack;
  st.clear();
  const Inst* code = p_.code.data();
  const unsigned char* t = t_;
  const size_t n = n_;
  size_t pc = 0, pos = start;

  for (;;) {
    if (++steps_ >= next_check_) checkpoint(pos);
    const Inst& in = code[pc];
    switch (in.op) {
      case CHAR:
        if (pos < n && t[pos] == static_cast<unsigned char>(in.a)) { ++pos; ++pc; continue; }
        goto fail;
      case CHARF:
        if (pos < n && fold(t[pos]) == static_cast<unsigned char>(in.a)) { ++pos; ++pc; continue; }
        goto fail;
      case STR: {
        size_t len = static_cast<size_t>(in.b);
        if (n - pos < len || std::memcmp(t + pos, p_.pool.data() + in.a, len) != 0) goto fail;
        pos += len;
        ++pc;
        continue;
      }
      case STRF: {
        size_t len = static_cast<size_t>(in.b);
        if (n - pos < len) goto fail;
        const unsigned char* q = reinterpret_cast<const unsigned char*>(p_.pool.data()) + in.a;
        for (size_t i = 0; i < len; ++i)
          if (fold(t[pos + i]) != q[i]) goto fail;
        pos += len;
        ++pc;
        continue;
      }
      case ANY:
        if (pos < n && t[pos] != '\n') { ++pos; ++pc; continue; }
        goto fail;
      case SET:
        if (pos < n && p_.sets[in.a].has(t[pos])) { ++pos; ++pc; continue; }
        goto fail;
      case BOL:
        if (pos == 0 || t[pos - 1] == '\n') { ++pc; continue; }
        goto fail;
      case EOL:
        if (pos == n || t[pos] == '\n') { ++pc; continue; }
        goto fail;
      case WORDB: {
        bool before = pos > 0 && is_word(t[pos - 1]);
        bool after = pos < n && is_word(t[pos]);
        if (before != after) { ++pc; continue; }
        goto fail;
      }
      case BACKREF: {
        int g = in.a;
        if (cs[g] < 0) goto fail;
        size_t len = static_cast<size_t>(ce[g] - cs[g]);
        if (n - pos < len) goto fail;
        const unsigned char* q = t + cs[g];
        if (p_.mode == Case::Fold) {
          for (size_t i = 0; i < len; ++i)
            if (fold(t[pos + i]) != fold(q[i])) goto fail;
        } else if (len > 0 && std::memcmp(t + pos, q, len) != 0) {
          goto fail;
        }
        pos += len;
        ++pc;
        continue;
      }
      case OPEN:
        push(F_PEND, static_cast<uint32_t>(in.a), pend[in.a]);
        pend[in.a] = static_cast<int64_t>(pos);
        ++pc;
        continue;
      case CLOSE:
        push(F_START, static_cast<uint32_t>(in.a), cs[in.a]);
        push(F_END, static_cast<uint32_t>(in.a), ce[in.a]);
        cs[in.a] = pend[in.a];
        ce[in.a] = static_cast<int64_t>(pos);
        ++pc;
        continue;
      case SPLIT:
        if (memo_on_) {
          int b = p_.memo_base[pc];
          if (b >= 0 && visited(static_cast<size_t>(b) + level(pc, pos), pos)) goto fail;
        }
        push(F_BRANCH, static_cast<uint32_t>(in.b), static_cast<int64_t>(pos));
        pc = static_cast<size_t>(in.a);
        continue;
      case JMP:
        pc = static_cast<size_t>(in.a);
        continue;
      case MARK: {
        int k = in.a, up = p_.loop_parent[k];
        push(F_MARK, static_cast<uint32_t>(k), s_.marks[k], s_.outer[k]);
        s_.marks[k] = static_cast<int64_t>(pos);
        // Enclosing iterations begin no later than this one; those that began here too are
        // the outermost ones, so one look at the parent keeps the answer current.
        bool same = up >= 0 && s_.marks[up] == static_cast<int64_t>(pos);
        s_.outer[k] = same ? s_.outer[up] : static_cast<uint32_t>(k);
        ++pc;
        continue;
      }
      case PROGRESS:
        pc = s_.marks[in.a] == static_cast<int64_t>(pos) ? static_cast<size_t>(in.b) : pc + 1;
        continue;
      case RUN: {
        size_t lo = pos;
        if (in.min) {
          if (pos >= n || !in_class(in, t[pos])) goto fail;
          ++lo;
        }
        size_t e = lo;
        int b = p_.memo_base[pc];
        int rs = p_.run_slot[pc];
        if (memo_on_ && in.inf && b >= 0) {
          // Each position inside the run is a state of its own; stop where an earlier search
          // has been before, since everything from there on has failed already.
          if (visited(static_cast<size_t>(b) + (lo == pos ? level(pc, pos) : 0), lo)) goto fail;
          while (e < n && in_class(in, t[e]) && !visited(static_cast<size_t>(b), e + 1)) ++e;
        } else if (rs >= 0) {
          std::pair<size_t, size_t>& seen = s_.runs[static_cast<size_t>(rs)];
          if (lo >= seen.first && lo <= seen.second) goto fail;
          size_t lim = (seen.first > lo && seen.first <= seen.second) ? std::min(n, seen.first - 1) : n;
          e = run_end(in, lo, lim);
          if (seen.first <= seen.second && e + 1 == seen.first) seen.first = lo;
          else seen = {lo, e};
        } else {
          e = run_end(in, lo, in.inf ? n : std::min(n, lo + 1));
        }
        if (e > lo) push_run(static_cast<uint32_t>(pc + 1), lo, e - 1);
        pos = e;
        ++pc;
        continue;
      }
      case MATCH:
        if (m) {
          m->start[0] = static_cast<long>(start);
          m->end[0] = static_cast<long>(pos);
          for (int g = 1; g < 10; ++g) {
            m->start[g] = cs[g] >= 0 ? static_cast<long>(cs[g]) : -1;
            m->end[g] = cs[g] >= 0 ? static_cast<long>(ce[g]) : -1;
          }
        }
        maxpos_ = std::max(maxpos_, pos);
        return true;
    }
  fail:
    maxpos_ = std::max(maxpos_, pos);
    for (;;) {
      if (st.empty()) return false;
      Frame& f = st.back();
      uint32_t idx = f.tag >> 3;
      switch (f.tag & 7) {
        case F_BRANCH:
          pc = idx;
          pos = static_cast<size_t>(f.v);
          st.pop_back();
          goto resume;
        case F_RUN: {
          size_t hi = static_cast<size_t>(f.v), lo = hi - f.count;
          size_t at = next_candidate(code[idx], lo, hi);
          if (at == std::string_view::npos) break;
          pc = idx;
          pos = at;
          if (at == lo) st.pop_back();
          else { f.count = static_cast<uint32_t>(at - 1 - lo); f.v = static_cast<int64_t>(at - 1); }
          goto resume;
        }
        case F_PEND: pend[idx] = f.v; break;
        case F_START: cs[idx] = f.v; break;
        case F_END: ce[idx] = f.v; break;
        case F_MARK: s_.marks[idx] = f.v; s_.outer[idx] = f.count; break;
      }
      st.pop_back();
    }
  resume:;
  }
}

// The longest run of characters that every match of node n contains, back to back: literal
// characters next to each other in a sequence (through groups), or what a repetition's body or
// a group needs. Deep nesting just needs nothing, which is never wrong.
std::string required_text(const std::vector<Node>& nodes, int n, int depth = 0) {
  const Node& node = nodes[static_cast<size_t>(n)];
  if (depth > 64) return std::string();
  switch (node.kind) {
    case K::Char: return std::string(1, static_cast<char>(node.a));
    case K::Group: return required_text(nodes, node.child, depth + 1);
    case K::Repeat: return node.min1 ? required_text(nodes, node.child, depth + 1) : std::string();
    case K::Concat: {
      std::string best, run;
      auto keep = [&](const std::string& t) {
        if (t.size() > best.size()) best = t;
      };
      for (int kid : node.kids) {
        const Node* k = &nodes[static_cast<size_t>(kid)];
        while (k->kind == K::Group && nodes[static_cast<size_t>(k->child)].kind == K::Char)
          k = &nodes[static_cast<size_t>(k->child)];
        if (k->kind == K::Char) {
          run.push_back(static_cast<char>(k->a));
          continue;
        }
        keep(run);
        run.clear();
        keep(required_text(nodes, kid, depth + 1));
      }
      keep(run);
      return best;
    }
    default: return std::string();
  }
}

size_t find_byte(const unsigned char* t, size_t from, size_t to, unsigned char c) {
  if (from >= to) return std::string_view::npos;
  const void* hit = std::memchr(t + from, c, to - from);
  return hit ? static_cast<size_t>(static_cast<const unsigned char*>(hit) - t) : std::string_view::npos;
}

std::shared_ptr<Program> build(std::string_view pattern, Case mode) {
  auto prog = std::make_shared<Program>();
  prog->pattern = std::string(pattern);
  prog->mode = mode;
  int root;
  std::vector<Node> nodes;
  {
    Parser parser(pattern, mode, *prog);
    root = parser.parse();
    nodes = std::move(parser.nodes_);
  }
  Generator(nodes, mode == Case::Fold, *prog).run(root);
  assign_memo_slots(*prog);
  choose_scan(*prog);
  // A search with back-references may run away on any text and must draw on its budget there.
  if (!prog->backrefs) prog->required = required_text(nodes, root);
  return prog;
}

void expand(std::string& out, std::string_view templ, const Match& m, std::string_view text) {
  for (size_t i = 0; i < templ.size(); ++i) {
    char c = templ[i];
    if (c == '\\' && i + 1 < templ.size()) {
      char d = templ[i + 1];
      if (d >= '0' && d <= '9') {
        int g = d - '0';
        if (m.took_part(g))
          out.append(text, static_cast<size_t>(m.start[g]), static_cast<size_t>(m.end[g] - m.start[g]));
        ++i;
        continue;
      }
      if (d == '\\') {
        out.push_back('\\');
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
}

std::string replace(const Regex& re, std::string_view templ, std::string_view text, bool all) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0, from = 0;
  Match m;
  while (from <= text.size()) {
    std::optional<size_t> at = search_forward(re, text, from, &m);
    if (!at) break;
    size_t end = static_cast<size_t>(m.end[0]);
    out.append(text, copied, *at - copied);
    expand(out, templ, m, text);
    copied = end;
    from = end == *at ? end + 1 : end;  // an empty match moves the scan on by one character
    if (!all) break;
  }
  out.append(text, copied, std::string_view::npos);
  return out;
}

}  // namespace

// ---------------------------------------------------------------- interface

Regex Regex::compile(std::string_view pattern, Case mode) { return Regex(build(pattern, mode)); }

Regex Regex::literal(std::string_view text, Case mode) { return compile(quote(text), mode); }

const std::string& Regex::pattern() const { return prog_->pattern; }

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (std::strchr("$^.*+?[]\\", c) && c != '\0') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

const std::string& required_text(const Regex& re) { return re.prog_->required; }

size_t find_required(const Regex& re, std::string_view text, size_t from) {
  const Program& p = *re.prog_;
  const auto* need = reinterpret_cast<const unsigned char*>(p.required.data());
  const size_t len = p.required.size(), n = text.size();
  if (from > n) return std::string_view::npos;
  if (len == 0) return from;
  if (n - from < len) return std::string_view::npos;
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const bool folded = p.mode == Case::Fold;
  auto same = [&](unsigned char c, unsigned char want) { return (folded ? fold(c) : c) == want; };
  if (len == 1) {
    size_t lo = find_byte(t, from, n, need[0]);
    if (!folded || upper(need[0]) == need[0]) return lo;
    return std::min(lo, find_byte(t, from, lo == std::string_view::npos ? n : lo, upper(need[0])));
  }
  // Horspool on folded bytes: the shift of the byte under the needle's last place.
  std::array<size_t, 256> shift;
  shift.fill(len);
  for (size_t i = 0; i + 1 < len; ++i) {
    shift[need[i]] = len - 1 - i;
    if (folded) shift[upper(need[i])] = len - 1 - i;
  }
  for (size_t at = from; at + len <= n; at += shift[t[at + len - 1]]) {
    size_t i = len;
    while (i > 0 && same(t[at + i - 1], need[i - 1])) --i;
    if (i == 0) return at;
  }
  return std::string_view::npos;
}

bool match_at(const Regex& re, std::string_view text, size_t pos, Match* m, Budget* budget) {
  if (pos > text.size()) return false;
  Budget own;
  Engine e(*re.prog_, re.memo_, text, pos, budget ? *budget : own);
  return e.attempt(pos, m);
}

std::optional<size_t> search_forward(const Regex& re, std::string_view text, size_t start, Match* m,
                                     Budget* budget) {
  const Program& p = *re.prog_;
  const size_t n = text.size();
  if (start > n) return std::nullopt;
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text.data());
  Budget own;
  Engine e(p, re.memo_, text, start, budget ? *budget : own);
  switch (p.scan) {
    case Scan::All:
      for (size_t s = start; s <= n; ++s)
        if (e.attempt(s, m)) return s;
      return std::nullopt;
    case Scan::Bol: {
      size_t s = start;
      if (s == 0 || t[s - 1] == '\n') {
        if (e.attempt(s, m)) return s;
      }
      for (;;) {
        size_t nl = find_byte(t, s, n, '\n');
        if (nl == std::string_view::npos) return std::nullopt;
        s = nl + 1;
        if (e.attempt(s, m)) return s;
      }
    }
    case Scan::Set:
      for (size_t s = start; s < n; ++s)
        if (p.first[t[s]] && e.attempt(s, m)) return s;
      return std::nullopt;
    case Scan::Prefix: {
      const std::string& pf = p.prefix;
      size_t len = pf.size();
      if (n - start < len) return std::nullopt;
      size_t last = n - len;  // the last start that leaves room for the prefix
      for (size_t s = start;;) {
        size_t at = find_byte(t, s, last + 1, static_cast<unsigned char>(pf[0]));
        if (at == std::string_view::npos) return std::nullopt;
        if (std::memcmp(t + at + 1, pf.data() + 1, len - 1) == 0 && e.attempt(at, m)) return at;
        s = at + 1;
      }
    }
    case Scan::PrefixFold: {
      const unsigned char* pf = reinterpret_cast<const unsigned char*>(p.prefix.data());
      size_t len = p.prefix.size();
      if (n - start < len) return std::nullopt;
      size_t stop = n - len + 1;
      unsigned char lo = pf[0], up = upper(pf[0]);
      size_t next_lo = find_byte(t, start, stop, lo);
      size_t next_up = lo == up ? std::string_view::npos : find_byte(t, start, stop, up);
      for (;;) {
        size_t at = std::min(next_lo, next_up);
        if (at == std::string_view::npos) return std::nullopt;
        size_t i = 1;
        while (i < len && fold(t[at + i]) == pf[i]) ++i;
        if (i == len && e.attempt(at, m)) return at;
        if (next_lo == at) next_lo = find_byte(t, at + 1, stop, lo);
        if (next_up == at) next_up = find_byte(t, at + 1, stop, up);
      }
    }
  }
  return std::nullopt;
}

std::string matched_group(const Match& m, int group, std::string_view text) {
  if (!m.took_part(group) || static_cast<size_t>(m.end[group]) > text.size())
    throw NotFound("group " + std::to_string(group) + " did not take part in the match");
  return std::string(text.substr(static_cast<size_t>(m.start[group]),
                                 static_cast<size_t>(m.end[group] - m.start[group])));
}

std::string replace_all(const Regex& re, std::string_view templ, std::string_view text) {
  return replace(re, templ, text, true);
}

std::string replace_first(const Regex& re, std::string_view templ, std::string_view text) {
  return replace(re, templ, text, false);
}

std::vector<std::string> split(const Regex& sep, std::string_view text) {
  std::vector<std::string> fields;
  Match m;
  size_t start = 0;
  if (match_at(sep, text, 0, &m)) start = static_cast<size_t>(m.end[0]);
  while (start < text.size()) {
    // The next separator that ends after start, so that an empty one cannot stall the split.
    std::optional<size_t> at = search_forward(sep, text, start, &m);
    if (at && static_cast<size_t>(m.end[0]) == start) at = search_forward(sep, text, start + 1, &m);
    if (!at) {
      fields.emplace_back(text.substr(start));
      break;
    }
    fields.emplace_back(text.substr(start, *at - start));
    start = static_cast<size_t>(m.end[0]);
  }
  return fields;
}

Regex detail::with_memo(const Regex& re, Memo policy) {
  Regex r = re;
  r.memo_ = policy;
  return r;
}

}  // namespace kavix::frame
