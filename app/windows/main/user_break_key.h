// The program's user-break key: Ctrl+U pressed while a long engine
// operation (an export, an import, a search and replace, a restructuring)
// runs on the UI thread stops it at the next record.
#pragma once

namespace app {

// Lets the engine's local sessions ask the UI event loop for Ctrl+U.
void InstallUserBreakKey();
// The engine asks nothing any more.
void RemoveUserBreakKey();

}  // namespace app
