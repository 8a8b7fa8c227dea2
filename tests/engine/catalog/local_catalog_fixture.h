// A catalog registered as the local session of its services, so that the
// storage finds it (calculated columns, full-text indexes), with the stub
// expression factories of the test fakes installed.
#pragma once

#include "engine/storage/session.h"
#include "tests/engine/catalog/catalog_fixture.h"
#include "tests/support/fakes/fake_expressions.h"

namespace vaz::testing_support {

class LocalCatalogTest : public CatalogTest {
 protected:
  LocalCatalogTest() : stubs_(Services()) {
    InitSessionList();
    handle_ = SessionList()->AddSession(new CatalogSession(*catalog_, Services()));
  }
  ~LocalCatalogTest() override {
    catalog_->Close();
    SessionList()->DeleteSession(handle_);
    FinalizeSessionList();
  }

  testsupport::StubExpressionFactory stubs_;
  int16_t handle_ = 0;
};

}  // namespace vaz::testing_support
