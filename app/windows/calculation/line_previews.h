// The line previews: while the user moves through a master grid of
// materials, other self-cost components or income components, the line
// windows that are showing take over the component's name (and, in the
// windows that change a line, its value or income mode). The data module's
// scroll handlers of Anyag_Alk, E_Onkolts and Jov_ossz run them through the
// hooks InstallLinePreviews adds.
//
// Every line window takes a place in the order of its master's handler; the
// windows of a stored calculation join the same lists at their own places.
#pragma once

namespace app {

class TDataModule2;

enum class TPreviewMaster { Materials, OtherCosts, Income };

class TLinePreview {
 public:
  virtual ~TLinePreview() = default;
  // Whether the window is on screen (or being shown).
  virtual bool PreviewShowing() const = 0;
  // Fills the window's line boxes from the master's current row.
  virtual void PreviewLine() = 0;
};

// Adds a window at place `order` of its master's handler (lower first).
void RegisterLinePreview(TPreviewMaster master, int order, TLinePreview* preview);
void UnregisterLinePreview(TLinePreview* preview);

// One handler's walk: the materials and other costs preview every showing
// window in order (an exception, the conversion error of an empty
// quantity, ends the walk); the income components preview only the first
// showing window.
void RunLinePreviews(TPreviewMaster master);

// Adds the three walks to the data module's scroll hooks.
void InstallLinePreviews(TDataModule2& module);

}  // namespace app
