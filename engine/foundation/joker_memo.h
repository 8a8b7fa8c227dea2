// Shared by the LIKE and mask matchers: trying the rest of a pattern after a
// multi joker at every later text position, without the exponential cost of
// plain backtracking.
//
// Whether the rest of a pattern matches from a text position never changes
// during one match, so once a joker has failed from position t it fails from
// every later one too. Each joker keeps the lowest position it is known to
// fail from; every (joker, position) pair is tried at most once, and the work
// stays linear in the text per joker.
#pragma once

#include <algorithm>
#include <vector>

namespace vaz {

class JokerMemo {
 public:
  // pattern_len: positions a joker can stand at; text_len: the text's length.
  JokerMemo(int pattern_len, int text_len) : fails_from_(static_cast<size_t>(pattern_len), text_len) {}

  // True when rest_matches(k) holds for some k in [t, text_len); rest_matches
  // is the match of the pattern after the joker at joker_pos from k.
  template <typename RestMatches>
  bool AnyFrom(int joker_pos, int t, RestMatches&& rest_matches) {
    int& fails_from = fails_from_[static_cast<size_t>(joker_pos)];
    for (int k = t; k < fails_from; ++k)
      if (rest_matches(k)) return true;
    fails_from = std::min(fails_from, t);
    return false;
  }

 private:
  std::vector<int> fails_from_;
};

}  // namespace vaz
