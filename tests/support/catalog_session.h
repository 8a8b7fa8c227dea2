// A local session over a catalog that its owner opened, for the storage
// code that finds the catalog through the session list (foreign-key
// parents, full-text builds). The tests and the benchmarks register one.
#pragma once

#include "engine/catalog/catalog.h"
#include "engine/foundation/services.h"
#include "engine/storage/catalog_services.h"
#include "engine/storage/session.h"

namespace vaz::testing_support {

class CatalogSession : public TVazSession, public IVazLocalSession {
 public:
  CatalogSession(TVazCatalog& catalog, TVazServices& services) : catalog_(catalog), services_(services) {}
  bool IsOpen() const override { return true; }
  int16_t Initialize(int16_t) override { return 0; }
  void Uninitialize() override {}
  IVazLocalSession* AsLocalSession() override { return this; }
  IVazCatalog* Catalog() override { return &catalog_; }
  TVazServices* Services() override { return &services_; }

 private:
  TVazCatalog& catalog_;
  TVazServices& services_;
};

}  // namespace vaz::testing_support
