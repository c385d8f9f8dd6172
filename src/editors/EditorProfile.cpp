/*
 * Holds the constant table behind the three editor profiles and the conversion of the time-line
 * cursor to microseconds. The accessors return references into that static table, so a shell may
 * keep one for its whole life.
 */
#include "editors/EditorProfile.h"
#include "editors/EditorState.h"

#include "layers/Layer.h"

#include <cmath>

namespace editors {

// The cursor may stand at a fraction of a tick; the product is rounded to a whole microsecond, not
// cut off.
int64_t EditorState::cursorTimeUs() const { return int64_t(std::nearbyint(cursorTicks * double(kTickUs))); }

namespace {

// clang-format off
const EditorProfile kProfiles[] = {
    // text
    {layers::TLayer::KindText, "Text Watermark", "TEXT_DISPLAY", {0, 24, 481, 361},
     "ADD_TEXT_BUTTON", "PlumeButton10", "text_x", "text_y", {559, 262}, {559, 286}, true, true,
     155, 190, {679, 169}, {762, 54, 126, 351}, true, true, true, true, false},
    // picture
    {layers::TLayer::KindImage, "Image Watermark", "IMAGE_DISPLAY", {0, 24, 481, 361},
     "ADD_TEXT_BUTTON", "PlumeButton11", "IMAGE_x", "IMAGE_y", {564, 323}, {564, 347}, true, true,
     204, 243, {679, 222}, {762, 80, 126, 325}, true, false, true, true, true},
    // shape
    {layers::TLayer::KindSign, "Shape", "SIGN_DISPLAY", {1, 24, 481, 361},
     "ADD_Sign_BUTTON", "PlumeButton11", "sign_x", "sign_y", {559, 262}, {559, 286}, false, false,
     326, 373, {679, 350}, {762, 54, 126, 351}, false, false, false, false, false},
};
// clang-format on

} // namespace

// The accessors pick rows by position, so the order of the table must stay text, picture, shape.
const EditorProfile &textEditorProfile() { return kProfiles[0]; }
const EditorProfile &imageEditorProfile() { return kProfiles[1]; }
const EditorProfile &shapeEditorProfile() { return kProfiles[2]; }

} // namespace editors
