/*
 * A click draws a rectangle and then the carpet within the same corners; the tables tie the
 * handler and both controls to the names they are looked up by.
 */
#include "unit1.h"

#include "carpet/carpet.h"

TForm1* Form1 = nullptr;

namespace {
const TPublishedField kFields[] = {
    PublishedField<&TForm1::Button1>("Button1"),
    PublishedField<&TForm1::PaintBox1>("PaintBox1"),
};
const TPublishedMethod kMethods[] = {
    PublishedMethod<&TForm1::Button1Click>("Button1Click"),
};
}  // namespace

const TPublishedTable TForm1::Published = {"TForm1", kFields, kMethods};

void TForm1::Button1Click(TObject* /*Sender*/) {
  // Drawn first, so that the carpet goes on top.
  PaintBox1->Canvas->Rectangle(20, 20, 460, 460);
  DrawCarpet(carpet::kDepth, 20.0, 20.0, 460.0, 460.0);
}

void TForm1::DrawCarpet(std::int32_t depth, double x1, double y1, double x2, double y2) {
  carpet::DrawCarpet(*PaintBox1->Canvas, depth, x1, y1, x2, y2);
}
