# Writes the stored form's text with captions far longer than any window system carries: the
# window's is "Form1 " and then U+1D11E (four bytes of UTF-8) 100,000 times, the button's is
# "Button1 " and then 400,000 letters W.
# Usage: cmake -DINPUT=unit1.form -DOUTPUT=out.form -P long_captions.cmake
file(READ "${INPUT}" form)
string(REPEAT "𝄞" 100000 clef)
string(REPEAT "W" 400000 letters)
string(REPLACE "Caption = 'Form1'" "Caption = 'Form1 ${clef}'" form "${form}")
string(REPLACE "Caption = 'Button1'" "Caption = 'Button1 ${letters}'" form "${form}")
file(WRITE "${OUTPUT}" "${form}")
