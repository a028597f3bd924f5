// Dialog controls that nobody looks at: for runs that drive the update and
// judge only what reached the port.
#pragma once

#include <string>

#include "updater/controls.h"

namespace dov::testing {

struct SilentBar : TProgressBarControl {
  void SetRange(int, int) override {}
  void SetPosition(int) override {}
  void SetStep(int) override {}
  void StepIt() override {}
  void Repaint() override {}
  void SetVisible(bool) override {}
};

struct SilentLabel : TLabelControl {
  void SetText(const std::u16string&) override {}
};

// Keeps the position it is given; starts on the dialog's port, 3.
struct SilentUpDown : TUpDownControl {
  void SetRange(int, int) override {}
  void SetPosition(int p) override { position = p; }
  int Position() const override { return position; }
  int position = 3;
};

struct SilentForm : TFormControl {
  void Close() override {}
};

}  // namespace dov::testing
