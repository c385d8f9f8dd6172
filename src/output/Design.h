#pragma once
// The design: everything the user composes for a conversion, as one value.
// The layer stack (with its keys), the effect values and the output
// settings. Its file form is the watermark template (WatermarkTemplate.h).
//
// Copies. A Design is a plain value: copying it clones every layer
// (LayerList), so a copy shares nothing that an edit or a render writes.
// There is one live design, which the editors, the effect window and the
// output window change on the main thread; whoever renders takes a copy of
// its own and draws only that: a conversion run when it starts, the preview
// player whenever the user changes the design, stampel-cli the copy it reads
// from a file. The state the effect chain keeps between frames belongs to the
// renderer too (EffectRenderer), never to the design or to the process.
#include "layers/LayerList.h"
#include "output/EffectSettings.h"
#include "output/OutputSettings.h"

namespace output {

struct Design {
    layers::LayerList layers; // index 0 is the top layer
    TEffectSettings effects;
    OutputSettings output;
};

} // namespace output
