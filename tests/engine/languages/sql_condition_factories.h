// Factories that make the SQL conditions and calculations, installed in a
// test's services the way a session installs its own.
#pragma once

#include <string>

#include "engine/foundation/services.h"
#include "engine/languages/sql_conditions.h"

namespace vaz::testing_support {

// SQL texts become TVazSqlCondition / TVazSqlCalculation over the
// environment and context; other languages give nil.
inline void InstallSqlFactories(TVazServices& services, TRazDbEnvironment* environment, TRazContext* context) {
  services.OnCreateCondition = [environment, context](TVazExpressionSyntax kind,
                                                      const std::u16string& source) -> TVazCondition* {
    return kind == tesVivedSQL ? new TVazSqlCondition(source, environment, context) : nullptr;
  };
  services.OnCreateCalculation = [environment, context](TVazExpressionSyntax kind,
                                                        const std::u16string& source) -> TVazCalculation* {
    return kind == tesVivedSQL ? new TVazSqlCalculation(source, environment, context) : nullptr;
  };
}

}  // namespace vaz::testing_support
