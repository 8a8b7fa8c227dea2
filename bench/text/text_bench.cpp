// Costs of the engine's text work that index keys and filters pay per
// record: collation compares, LIKE matching and code-page conversion.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/foundation/collation.h"
#include "engine/foundation/text_conversion.h"

namespace {

using namespace vaz;

// The texts share their accented words, then differ in case, in ß against ss and in the last
// digit. The ß makes the first text one unit shorter than the second, so each length is passed on
// its own.
void BM_EngineCollationCompare(benchmark::State& state) {
  const std::u16string a = u"Árvíztűrő tükörfúrógép Straße 12";
  const std::u16string b = u"Árvíztűrő tükörfúrógép strasse 13";
  const TStrCmpOptions options = {scoLigatureSensitive, scoAccentSensitive};
  for (auto _ : state)
    benchmark::DoNotOptimize(VazCollateCompareW(a.data(), b.data(), static_cast<int>(a.size()), options,
                                                static_cast<int>(b.size())));
}
BENCHMARK(BM_EngineCollationCompare);

// Equal lengths and a difference in the last digit alone: a compare has to take in the whole text
// to tell the two apart.
void BM_SystemCollationCompare(benchmark::State& state) {
  const std::u16string a = u"Árvíztűrő tükörfúrógép 12";
  const std::u16string b = u"Árvíztűrő tükörfúrógép 13";
  for (auto _ : state)
    benchmark::DoNotOptimize(LocaleCompareW(a.data(), b.data(), static_cast<int>(a.size()), {scoAccentSensitive},
                                            1038, static_cast<int>(b.size())));
}
BENCHMARK(BM_SystemCollationCompare);

// Many jokers against a long text that does not match.
void BM_LikeManyJokers(benchmark::State& state) {
  // The text holds nothing but the letter a, so the b that ends the pattern can never match. The
  // 30 pairs of joker and letter make a pattern of 61 units, and each joker offers many places to
  // try before the match can be given up.
  const std::u16string text(static_cast<size_t>(state.range(0)), u'a');
  std::u16string pattern;
  for (int i = 0; i < 30; ++i) pattern += u"%a";
  pattern += u"b";
  for (auto _ : state)
    benchmark::DoNotOptimize(CollationLikeW(text.data(), pattern.data(), static_cast<int>(text.size()), 0, u'%', u'_',
                                            {}, EngineLocaleId, static_cast<int>(pattern.size())));
  // Hands the text length to the library, which Complexity() needs to fit the growth of the time.
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LikeManyJokers)->Range(1000, 16000)->Complexity();

void BM_WideToAnsi(benchmark::State& state) {
  const std::u16string text = u"Árvíztűrő tükörfúrógép, ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP";
  for (auto _ : state) benchmark::DoNotOptimize(WideToAnsi(text));
}
BENCHMARK(BM_WideToAnsi);

}  // namespace
