// The main window: a button that draws a Sierpinski carpet onto the paint box beside it.
#pragma once

#include <cstdint>

#include "forms/controls.h"
#include "forms/published.h"

class TForm1 : public TForm {
 public:
  explicit TForm1(TComponent* AOwner) : TForm(AOwner) {}

  // Published: filled in and bound by name from the stored form.
  TButton* Button1 = nullptr;
  TPaintBox* PaintBox1 = nullptr;
  void Button1Click(TObject* Sender);

  static const TPublishedTable Published;

 private:
  void DrawCarpet(std::int32_t depth, double x1, double y1, double x2, double y2);
};

extern TForm1* Form1;
