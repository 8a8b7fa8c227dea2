// Stub calculations and conditions for tests of the layers below the
// languages: they remember their language and text, compute nothing, and
// compare by both. StubExpressionFactory installs itself as the services'
// factories and records every text it was asked for.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/calculation.h"
#include "engine/foundation/services.h"

namespace testsupport {

class StubCalculation : public vaz::TVazCalculation {
 public:
  StubCalculation(vaz::TVazExpressionSyntax kind, std::u16string source)
      : TVazCalculation(std::move(source)), kind_(kind) {}
  StubCalculation(const StubCalculation& other) = default;

  vaz::TVazExpressionSyntax GetKind() const override { return kind_; }
  vaz::TVazCalculation* Clone() const override { return new StubCalculation(*this); }
  void Prepare(vaz::TVazRltnIdx, vaz::TVazPrepareOptions) override {}
  void Unprepare() override {}
  bool IsSame(const vaz::TVazCalculation* other) const override {
    return other != nullptr && other->Kind() == kind_ && other->Source() == Source();
  }
  void Calculate(vaz::TVazDataValue&) override {}
  void Calculate(vaz::TVazRltnIdx, const void*, vaz::TVazDataValue&) override {}

 private:
  vaz::TVazExpressionSyntax kind_;
};

class StubCondition : public vaz::TVazCondition {
 public:
  StubCondition(vaz::TVazExpressionSyntax kind, std::u16string source)
      : TVazCondition(std::move(source)), kind_(kind) {}
  StubCondition(const StubCondition& other) = default;

  vaz::TVazExpressionSyntax GetSyntax() const override { return kind_; }
  vaz::TVazCondition* Clone() const override { return new StubCondition(*this); }
  void Prepare(const vaz::TVazRltnIdxSet&, vaz::TVazRltnIdx, vaz::TVazPrepareOptions) override {}
  void Unprepare() override {}
  bool Evaluate(vaz::TVazRltnIdxSet&) override { return true; }
  bool Evaluate(vaz::TVazRltnIdx, const void*) override { return true; }
  vaz::TVazIndexNo FindBestIndexAndBounds(vaz::TVazRltnIdx, vaz::TVazLongIndexInfo*,
                                          vaz::TVazLongIndexInfo*) override {
    return vaz::kNoIndexNo;
  }

 private:
  vaz::TVazExpressionSyntax kind_;
};

struct StubRequest {
  vaz::TVazExpressionSyntax kind;
  std::u16string source;
  bool operator==(const StubRequest&) const = default;
};

// Installs stub factories in `services`; the object must outlive their use.
class StubExpressionFactory {
 public:
  explicit StubExpressionFactory(vaz::TVazServices& services);

  std::vector<StubRequest> calculations;
  std::vector<StubRequest> conditions;
};

}  // namespace testsupport
