/*
 * Hooks both expression factories of the services with lambdas that log each request, then return
 * a new stub; they capture this, so the object must stay in place.
 */
#include "tests/support/fakes/fake_expressions.h"

namespace testsupport {

StubExpressionFactory::StubExpressionFactory(vaz::TVazServices& services) {
  services.OnCreateCalculation = [this](vaz::TVazExpressionSyntax kind, const std::u16string& source) {
    calculations.push_back({kind, source});
    return new StubCalculation(kind, source);
  };
  services.OnCreateCondition = [this](vaz::TVazExpressionSyntax kind, const std::u16string& source) {
    conditions.push_back({kind, source});
    return new StubCondition(kind, source);
  };
}

}  // namespace testsupport
