// The component layer and the program on the headless back end: the stored form becomes the
// window and its controls, the button draws the picture, repaints wipe it, errors reach the box.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "carpet/carpet.h"
#include "forms/application.h"
#include "forms/exit_codes.h"
#include "forms/form_loader.h"
#include "formstream/binary_reader.h"
#include "formstream/binary_writer.h"
#include "headless/headless.h"
#include "unit1.h"

namespace {

using platform::ErrorChoice;
using platform::headless::HeadlessDisplay;
using platform::headless::HeadlessWindow;

// Draws the expected picture straight onto a raster, with no form or window in between. Comparing
// it with the window's pixels therefore tests the way from the button to the window, not the
// drawing code itself.
TRaster Reference() {
  TRaster raster(503, 463, kButtonFace);
  TRasterCanvas canvas(raster);
  carpet::DrawPress(canvas);
  return raster;
}

// The paint area (503 x 463 at 9, 9) of a window's client area.
TRaster PaintArea(const HeadlessWindow& window) {
  TRaster area(503, 463, kButtonFace);
  for (std::int32_t y = 0; y < 463; ++y) {
    for (std::int32_t x = 0; x < 503; ++x) {
      // Pixels are stored row by row without gaps, so the index is y * 503 + x. Client pixel (9,
      // 9) goes to index 0, and (511, 471) to 462 * 503 + 502 = 232888, the last of 503 * 463 =
      // 232889.
      area.Pixels()[static_cast<std::size_t>(y) * 503 + x] = window.Client().Pixel(x + 9, y + 9);
    }
  }
  return area;
}

// Sets an environment variable for as long as it lives, then puts back what was there.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may not survive a change to the environment. An empty optional means the variable was not
    // set, which differs from being set to an empty text.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, at the end of its own life, so copying is
  // ruled out.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive this object; a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

// The sizes are compared first because std::equal reads as many pixels from b as a has. It also
// keeps rasters of equal area but different shape from counting as the same.
bool SamePixels(const TRaster& a, const TRaster& b) {
  return a.Width() == b.Width() && a.Height() == b.Height() &&
         std::equal(a.Pixels().begin(), a.Pixels().end(), b.Pixels().begin());
}

// Runs the program's body against a headless display, with messages queued by `script` once
// the window is shown.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    Application = &application_;
    auto display = std::make_unique<HeadlessDisplay>();
    // The plain pointer is taken before the move, which leaves the unique_ptr empty. Tests use it
    // to queue messages and set up failures after ownership has been handed over.
    display_ = display.get();
    application_.Initialize(std::move(display));
    application_.CreateForm(Form1);
  }
  // The global points into this fixture, so it is cleared before the fixture and its application_
  // are destroyed.
  void TearDown() override { Application = nullptr; }

  HeadlessWindow& Window() { return *display_->Windows().at(0); }
  // The checks inside a message hold only if it ran: tests compare `ran_` with what they posted.
  void Post(std::function<void(HeadlessWindow&)> message) {
    // The message is copied into the queued lambda because it runs later, inside Run, when the
    // parameter of Post is gone. The window is likewise looked up at that time. Counting comes
    // first, so a message that an ASSERT leaves early still counts as run.
    display_->Post([this, message] {
      ++ran_;
      message(Window());
    });
  }

  TApplication application_;
  HeadlessDisplay* display_ = nullptr;
  int ran_ = 0;
};

TEST_F(Program, TheStoredFormMakesTheWindowAndItsControls) {
  // ASSERT ends the test here, since the lines below dereference the pointer.
  ASSERT_NE(Form1, nullptr);
  EXPECT_EQ(application_.MainForm(), Form1);
  EXPECT_EQ(Form1->Name, "Form1");
  EXPECT_EQ(Form1->ClassName(), "TForm1");
  EXPECT_EQ(Form1->Caption, "Form1");
  // TRect serves here as a plain group of four numbers: left, top, width and height, not right and
  // bottom.
  EXPECT_EQ((TRect{Form1->Left, Form1->Top, Form1->Width, Form1->Height}),
            (TRect{309, 186, 601, 483}));
  EXPECT_EQ(Form1->ClientWidth, 601);
  EXPECT_EQ(Form1->ClientHeight, 483);
  EXPECT_EQ(Form1->LCLVersion, "0.9.30");

  ASSERT_NE(Form1->Button1, nullptr);
  ASSERT_NE(Form1->PaintBox1, nullptr);
  EXPECT_EQ(Form1->Button1->Name, "Button1");
  EXPECT_EQ(Form1->Button1->Caption, "Button1");
  // BoundsRect gives right and bottom edges, not sizes: 520 + 75 = 595 and 8 + 25 = 33. For the
  // paint box below, 9 + 503 = 512 and 9 + 463 = 472.
  EXPECT_EQ(Form1->Button1->BoundsRect(), (TRect{520, 8, 595, 33}));
  EXPECT_EQ(Form1->Button1->TabOrder, 0);
  EXPECT_TRUE(Form1->Button1->OnClick);
  EXPECT_EQ(Form1->PaintBox1->BoundsRect(), (TRect{9, 9, 512, 472}));
  EXPECT_EQ(Form1->Button1->Parent(), Form1);
  EXPECT_EQ(Form1->Controls(), (std::vector<TControl*>{Form1->Button1, Form1->PaintBox1}));

  Post([](HeadlessWindow& w) {
    EXPECT_TRUE(w.Shown());
    EXPECT_EQ(w.Params().caption, "Form1");
    EXPECT_EQ(
        (TRect{w.Params().left, w.Params().top, w.Params().client_width, w.Params().client_height}),
        (TRect{309, 186, 601, 483}));
    // Within a message, ASSERT leaves only the lambda; it guards the indexing of the first button
    // below.
    ASSERT_EQ(w.Buttons().size(), 1u);
    const platform::ButtonParams& b = w.Buttons()[0]->params;
    EXPECT_EQ((TRect{b.left, b.top, b.width, b.height}), (TRect{520, 8, 75, 25}));
    EXPECT_EQ(b.caption, "Button1");
  });
  application_.Run();
  EXPECT_EQ(ran_, 1);
}

TEST_F(Program, APressDrawsThePictureAndARepaintWipesIt) {
  const TRaster reference = Reference();
  Post([](HeadlessWindow& w) {
    EXPECT_TRUE(SamePixels(PaintArea(w), TRaster(503, 463, kButtonFace)));
  });
  Post([](HeadlessWindow& w) { w.Click(0); });
  // Capturing by reference is sound because Run is called in this same test body, while the
  // captured locals are still alive.
  Post([&](HeadlessWindow& w) {
    EXPECT_TRUE(SamePixels(PaintArea(w), reference));
    // Nothing outside the paint area was touched.
    EXPECT_EQ(w.Client().Pixel(8, 8), ArgbOf(kButtonFace));
    // Right and bottom edges are exclusive: the area covers x 9 to 511 and y 9 to 471, so (512,
    // 472) is the first pixel diagonally past its last corner, as (8, 8) is just before its first.
    EXPECT_EQ(w.Client().Pixel(512, 472), ArgbOf(kButtonFace));
    EXPECT_EQ(w.DeviceContextsMade(), 1);
    w.Repaint({0, 0, 601, 483});
    EXPECT_TRUE(SamePixels(PaintArea(w), TRaster(503, 463, kButtonFace)));
  });
  Post([](HeadlessWindow& w) { w.Click(0); });
  Post([&](HeadlessWindow& w) {
    EXPECT_TRUE(SamePixels(PaintArea(w), reference));
    EXPECT_EQ(w.DeviceContextsMade(), 2);  // the repaint took the first one away
  });
  application_.Run();
  EXPECT_EQ(ran_, 5);
  // No message asks for an end: the application terminates once the queue has run dry.
  EXPECT_TRUE(application_.Terminated());
}

TEST_F(Program, NoDeviceContextRaisesAnErrorThatOkIgnoresAndCancelEnds) {
  // The answers are used in order, one for each error: the first press gets OK, the second Cancel.
  display_->error_answers = {ErrorChoice::kOk, ErrorChoice::kCancel};
  Post([](HeadlessWindow& w) {
    // Set once and not cleared by a later message, so the second press fails as well.
    w.fail_device_context = true;
    w.Click(0);
  });
  Post([](HeadlessWindow& w) { w.Click(0); });  // the loop went on after OK
  Post([](HeadlessWindow&) { ADD_FAILURE() << "the loop went on after Cancel"; });
  application_.Run();
  EXPECT_EQ(ran_, 2);
  // The parentheses select the count constructor: the same text twice, once for each failed press.
  EXPECT_EQ(display_->errors_shown,
            (std::vector<std::string>(2, "Error creating device context for Form1.TForm1")));
  EXPECT_TRUE(application_.Terminated());
}

// An error box that cannot be shown is no answer: the loop goes on as after OK, and nothing
// ends the program but the close that follows.
TEST_F(Program, AnErrorBoxThatCannotBeShownLetsTheLoopGoOn) {
  display_->fail_error_box = true;
  int presses = 0;
  Post([&](HeadlessWindow& w) {
    w.fail_device_context = true;
    // Counted before the click, so the press is counted even if the error leaves the lambda at the
    // click.
    ++presses;
    w.Click(0);
  });
  Post([&](HeadlessWindow& w) {
    ++presses;
    w.Click(0);
  });
  // Capturing has to start before Run, because with no box to show it in, the error text is
  // expected on stderr.
  testing::internal::CaptureStderr();
  application_.Run();
  const std::string error = testing::internal::GetCapturedStderr();
  EXPECT_EQ(presses, 2);
  EXPECT_TRUE(display_->errors_shown.empty());
  EXPECT_NE(error.find("Error creating device context for Form1.TForm1"), std::string::npos)
      << error;
  EXPECT_NE(error.find("the error box could not be shown"), std::string::npos) << error;
}

// Destruction order: the owner destroys what it owns in reverse order of creation.
TEST(Components, OwnerDestroysItsComponentsInReverseOrder) {
  // A local class cannot use the automatic variables of the function around it, so the destructor
  // reaches the list through this static pointer. The list is declared outside the inner block and
  // so outlives the components that write to it.
  static std::vector<std::string>* log;
  struct Logged : TComponent {
    explicit Logged(TComponent* owner) : TComponent(owner) {}
    ~Logged() override { log->push_back(Name); }
  };
  std::vector<std::string> destroyed;
  log = &destroyed;
  {
    TComponent root(nullptr);
    root.CreateComponent<Logged>().Name = "a";
    Logged& b = root.CreateComponent<Logged>();
    b.Name = "b";
    b.CreateComponent<Logged>().Name = "b1";
    root.CreateComponent<Logged>().Name = "c";
    // Only direct components count: b1 belongs to b, so root has a, b and c.
    EXPECT_EQ(root.ComponentCount(), 3u);
    EXPECT_EQ(b.Owner(), &root);
  }
  // The body of b's destructor logs its name before the base class destructor destroys what b
  // owns, so "b" comes before "b1". The owned b1 still goes before "a", the next component of
  // root.
  EXPECT_EQ(destroyed, (std::vector<std::string>{"c", "b", "b1", "a"}));
}

// A stored form with one change applied to the real one.
std::vector<std::uint8_t> Variant(const std::function<void(formstream::Object&)>& change) {
  std::span<const std::uint8_t> real = *platform::LoadResourceData("RCDATA", "TFORM1");
  // The change is made on the decoded tree, which is then encoded again. The stream itself stays
  // well formed, and the error comes from what the form says.
  formstream::Object root = formstream::ReadBinary(real);
  change(root);
  return formstream::WriteBinary(root);
}

formstream::Value Str(const std::string& text) {
  formstream::Value v;
  v.kind = formstream::Value::Kind::kString;
  v.text = text;
  return v;
}
// The kind is left as a new Value has it, so this helper relies on that default being an integer.
formstream::Value Int(std::int64_t integer) {
  formstream::Value v;
  v.integer = integer;
  return v;
}

// The pointer leads into the object's own property list and is good only until that list changes.
// The cases below dereference it unchecked, so they must name properties that the real form has.
formstream::Property* Find(formstream::Object& object, const std::string& name) {
  for (auto& p : object.properties) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

TEST(FormReader, MalformedFormsAreErrorsThatNameWhatWasWrong) {
  using Kind = formstream::Value::Kind;
  struct Case {
    const char* expected;
    std::function<void(formstream::Object&)> change;
  };
  // In the stored form, child 0 is Button1 and child 1 is PaintBox1. Each case breaks one thing
  // and leaves the rest valid: the second, for instance, changes only the kind of the OnClick
  // value, whose text still names a real method.
  const Case cases[] = {
      {"object Button1, property \"OnClick\": the form has no published method \"Nope\"",
       [](auto& r) { Find(r.children[0], "OnClick")->value.text = "Nope"; }},
      {"object Button1, property \"OnClick\": a method name was expected",
       [](auto& r) { Find(r.children[0], "OnClick")->value.kind = Kind::kString; }},
      {"object Button1, property \"Left\": an integer was expected",
       [](auto& r) { Find(r.children[0], "Left")->value = Str("x"); }},
      {"object Form1, property \"Caption\": a string was expected",
       [](auto& r) { Find(r, "Caption")->value = Int(5); }},
      {"object PaintBox1, property \"Caption\": no such property",
       [](auto& r) {
         r.children[1].properties.push_back({"Caption", Str("x")});
       }},
      {"object PaintBox1: unknown class TLabel",
       [](auto& r) { r.children[1].class_name = "TLabel"; }},
      {"object Button1: the field Button1 of TForm1 is not of class TPaintBox",
       [](auto& r) { r.children[0].class_name = "TPaintBox"; }},
      {"object Form1: the stored form is of class TForm2, not TForm1",
       [](auto& r) { r.class_name = "TForm2"; }},
      {"object Form1: no component PaintBox1", [](auto& r) { r.children.pop_back(); }},
      {"object Button1: a TButton holds no controls",
       [](auto& r) { r.children[0].children.push_back(r.children[1]); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::vector<std::uint8_t> stream = Variant(c.change);
    TComponent owner(nullptr);
    // Each case gets a new form, destroyed with its owner at the end of the round, so a form left
    // half filled by an error cannot affect the next case.
    TForm1& form = owner.CreateComponent<TForm1>();
    try {
      ReadState(form, TForm1::Published, stream);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
      // The offset is checked apart from the expected text, so the table does not depend on exact
      // positions in the stream.
      EXPECT_NE(std::string(e.what()).find(" at offset "), std::string::npos) << e.what();
    }
  }
}

// A tree given to ReadState directly has had no reader's checks: names in it reach the messages
// escaped all the same, control bytes and all.
TEST(FormReader, MessagesEscapeTheNamesOfTheTree) {
  formstream::Object root = formstream::ReadBinary(*platform::LoadResourceData("RCDATA", "TFORM1"));
  struct Case {
    const char* expected;
    std::function<void(formstream::Object&)> change;
  };
  // The doubled backslashes make the expected text hold the visible escape, such as \x1b, while
  // the changes put the raw byte in. The cases reach properties by position, so properties 0 and 5
  // of Button1 must stay Left and OnClick.
  const Case cases[] = {
      {"object P\\x1b]0;X\\x07: unknown class T\\x00\\x9b",
       [](auto& r) {
         r.children[1].name = "P\x1b]0;X\x07";
         // The length is given because the name contains a zero byte, at which a plain literal
         // would be cut off after "T".
         r.children[1].class_name = std::string("T\0\x9b", 3);
       }},
      {"the stored form is of class T\\x1b[2J, not TForm1",
       [](auto& r) { r.class_name = "T\x1b[2J"; }},
      {"property \"Left\\x07\": no such property",
       [](auto& r) { r.children[0].properties[0].name = "Left\x07"; }},
      {"the form has no published method \"B\\x1b\"",
       [](auto& r) { r.children[0].properties[5].value.text = "B\x1b"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The resource is decoded once, and each case changes its own copy of the tree.
    formstream::Object tree = root;
    c.change(tree);
    TComponent owner(nullptr);
    TForm1& form = owner.CreateComponent<TForm1>();
    try {
      ReadState(form, TForm1::Published, tree);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.expected), std::string::npos) << message;
      for (char ch : message) {
        // Where char is signed, byte 0x9b would read as -101; the cast makes it 155, for the range
        // check and the report alike. Only printable ASCII, 0x20 to 0x7E, may pass.
        const auto byte = static_cast<unsigned char>(ch);
        EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "raw byte " << int{byte} << " in " << message;
      }
    }
  }
}

TEST(RunApplication, AStartUpErrorExitsWith217AndANormalRunWith0) {
  // No display has been set up at this point, so there is no box to answer, and the error decides
  // the exit code.
  EXPECT_EQ(RunApplication([] { throw Exception("broken"); }), kExitStartupError);
  EXPECT_EQ(RunApplication([] {}), kExitOk);
  // The error box at start-up: Cancel gives 0.
  EXPECT_EQ(RunApplication([] {
              auto display = std::make_unique<HeadlessDisplay>();
              display->error_answers = {ErrorChoice::kCancel};
              Application->Initialize(std::move(display));
              throw Exception("broken");
            }),
            kExitOk);
  // A box that cannot be shown at start-up is no Cancel: the start-up error stands.
  EXPECT_EQ(RunApplication([] {
              auto display = std::make_unique<HeadlessDisplay>();
              display->fail_error_box = true;
              Application->Initialize(std::move(display));
              throw Exception("broken");
            }),
            kExitStartupError);
  // The whole program, start to end: the headless window closes when no message is left.
  const ScopedVariable backend("CARPET_BACKEND", "headless");
  EXPECT_EQ(RunApplication([] {
              Application->Initialize();
              Application->CreateForm(Form1);
              Application->Run();
            }),
            kExitOk);
}

}  // namespace
