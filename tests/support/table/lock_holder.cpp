/*
 * Holds a table's write lock in a child process and shortens the lock wait in this one. The child
 * reports "locked" and then blocks until Release sends "go", so a test calls Holding before it
 * tries the table.
 */
#include "tests/support/table/lock_holder.h"

#include "engine/storage/base_table.h"
#include "engine/storage/lock_file.h"
#include "tests/support/table/table_fixture.h"

namespace vaz::testing_support {

TWriteLockHolder::TWriteLockHolder(const std::string& dir, const std::u16string& name)
    : child_([dir, name](testsupport::ChildChannel& channel) {
        TTableSession other(dir, 2, 4712);
        int16_t r = 0;
        auto table = other.Open(name, kAccessRights, &r);
        // Exit code 1 comes without a signal, so "locked" is sent only with the lock held.
        if (table == nullptr || table->WaitWrite() < 0) return 1;
        channel.Signal("locked");
        channel.Wait();
        table->EndWrite();
        return 0;
      }) {}

bool TWriteLockHolder::Holding() { return child_.Expect() == "locked"; }

int TWriteLockHolder::Release() {
  child_.Send("go");
  return child_.Join();
}

TShortLockWait::TShortLockWait() : saved_(LockWaitTries) { LockWaitTries = 3; }

TShortLockWait::~TShortLockWait() { LockWaitTries = saved_; }

}  // namespace vaz::testing_support
