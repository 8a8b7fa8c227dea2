// The database component's RuzurAZ jobs: running a procedure and loading a
// program.
#include <vector>

#include "engine/components/component_errors.h"
#include "engine/components/job_operations.h"
#include "engine/components/vaz_database.h"
#include "engine/components/vaz_dataset.h"
#include "platform/dataset/text.h"

namespace vaz::components {

void TVazDatabase::ExecuteProcedure(const std::string& procedure_name, const std::vector<plat::dataset::Variant>&,
                                    std::vector<plat::dataset::Variant>& out_params) {
  out_params.clear();
  // The procedure reads the records the open datasets stand on, and is
  // looked up in every module of the session's program.
  std::vector<int16_t> table_hdls;
  for (int i = 0; i < DataSetCount(); ++i) {
    auto* dataset = dynamic_cast<TVazDataSet*>(DataSets(i));
    if (dataset == nullptr || !dataset->Active() || dataset->Handle() <= 0) continue;
    dataset->BeginStoredProcedure();
    table_hdls.push_back(dataset->Handle());
  }
  CheckEngineResult(RunProcedure(session_hdl_, 0, table_hdls, ProgramModuleNames(session_hdl_), plat::dataset::Utf8ToUtf16(procedure_name), 0),
                    session_hdl_, "Executing procedure \"%s\"", procedure_name);
}

void TVazDatabase::LoadProgram(const std::string& program_name) {
  LoadProgramFile(session_hdl_, plat::dataset::Utf8ToUtf16(program_name));
  LoadProgramUnit(session_hdl_, u"StoredProcs");
  CheckEngineResult(session_hdl_ < 0 ? session_hdl_ : 0, session_hdl_, "Loading program \"%s\"", program_name);
}

}  // namespace vaz::components
