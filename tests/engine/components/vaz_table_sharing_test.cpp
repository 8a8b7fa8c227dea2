// Two processes on one table: a record one of them edits is refused to the
// other through OnEditError, which may abort or retry.
#include "engine/components/vaz_table.h"

#include "engine/components/component_errors.h"
#include "tests/engine/components/component_fixture.h"
#include "tests/support/child_process.h"

namespace vaz::components::testing {
namespace {

using plat::dataset::EDatabaseError;
using plat::dataset::TDataAction;
using plat::dataset::TDataSet;

class TableSharing : public ComponentTest {};

// A database component with edit locks on T and a 10 ms lock wait.
void Connect(TVazDatabase& db, const std::string& location) {
  db.SetDatabaseName("DB");
  db.SetLocation(location);
  db.SetLockingTimeout(10);
  db.TableDefs().AddTableDef("T");
  db.Open();
}

TEST_F(TableSharing, ARecordBeingEditedIsRefusedUntilPosted) {
  CreateT(3);
  const std::string location = temp.path();
  // The lambda copies the path, so the child opens its own database and table and meets the parent
  // only through the files and the channel.
  testsupport::ChildProcess child([location](testsupport::ChildChannel& channel) {
    VazInterfaceInitialize();
    int result = 0;
    {
      TVazDatabase db;
      Connect(db, location);
      TVazTable b;
      b.SetDatabaseName("DB");
      b.SetTableName("T");
      b.Open();
      b.Last();
      std::string message;
      int vaz_error = 0, reason = 0, calls = 0;
      bool retry = false;
      b.OnEditError = [&](TDataSet*, EDatabaseError& e, TDataAction& action) {
        ++calls;
        message = e.Message();
        if (auto* engine = dynamic_cast<EVivedAZError*>(&e)) {
          vaz_error = engine->VazError();
          reason = engine->Reason();
        }
        // The first refusal aborts, which makes Edit throw EAbort. Once retry is set, a refusal
        // signals the parent, waits for its post and returns daRetry.
        if (!retry) {
          action = plat::dataset::daAbort;
          return;
        }
        // Asks the other process to post, then tries again.
        channel.Signal("post");
        channel.Wait();
        // A second refusal would then abort instead of waiting for a message the parent never
        // sends.
        retry = false;
        action = plat::dataset::daRetry;
      };
      channel.Wait();  // A edits the last record
      try {
        b.Edit();
        // Edit got through although the parent holds the record. Later checks overwrite result, so
        // the exit code tells the last one that failed.
        result = 2;
      } catch (const plat::dataset::EAbort&) {
      }
      if (vaz_error != -31 || reason != 105) result = 3;
      if (message != "Entering record: Table access not possible at this time. Record is being edited by another user")
        result = 4;
      if (b.State() != plat::dataset::dsBrowse) result = 5;
      retry = true;
      b.Edit();
      // Only ARA changes here. The parent's MEGNEV survives this post only if the retried Edit
      // read the record again.
      b.FieldByName("ARA")->SetAsFloat(77.5);
      b.Post();
      if (calls != 2) result = 6;
      channel.Signal(message);
    }
    // The inner block has ended, so the table and database are gone before the interface is
    // finalized.
    VazInterfaceFinalize();
    return result;
  });
  TVazDatabase db;
  Connect(db, location);
  TVazTable a;
  a.SetDatabaseName("DB");
  a.SetTableName("T");
  a.Open();
  a.Last();
  a.Edit();
  a.FieldByName("MEGNEV")->SetAsString("A írta");
  child.Send("edit");
  // The record must stay in edit until this signal, which the child sends from its second refusal.
  ASSERT_EQ(child.Expect(), "post");
  a.Post();
  child.Send("posted");
  const std::string message = child.Expect();
  EXPECT_EQ(child.Join(), 0) << message;
  a.Refresh();
  a.Last();
  EXPECT_EQ(a.FieldByName("MEGNEV")->AsString(), "A írta");
  EXPECT_DOUBLE_EQ(a.FieldByName("ARA")->AsFloat(), 77.5);
  a.Close();
  db.Close();
}

}  // namespace
}  // namespace vaz::components::testing
