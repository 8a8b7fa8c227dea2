// Hands the batch move to the dataset components, whose SaveToFile and
// BatchMove run through it.
#pragma once

namespace vaz {

// Installs the runner (once per process is enough; again does no harm).
void InstallBatchMoveRunner();

}  // namespace vaz
